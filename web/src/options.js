// The conversion's options as the page's controls set them, named as the
// program's options: with any voice soloed, every voice not soloed is left
// out, and a muted voice stays out.

const $ = (id) => document.getElementById(id);

// The voices (1 to 6) whose boxes are ticked.
function voicesOf(fieldset) {
  const voices = [];
  fieldset.querySelectorAll('input').forEach((box, k) => { if (box.checked) voices.push(k + 1); });
  return voices;
}

export function options() {
  const bandLimited = $('band-limited').checked;
  return {
    rate: Math.round(Number($('rate').value)), tempoAdjust: $('tempo-adjust').checked,
    mute: voicesOf($('mute')), solo: voicesOf($('solo')), extraWarnings: true, bandLimited,
    bits: bandLimited ? Number($('bits').value) : 8,
    phase: bandLimited && $('phase').value !== 'rate' ? $('phase').value : undefined,
  };
}

// Builds the voice boxes and calls `changed(delay)` when an option changes.
export function setUpOptions(voices, changed) {
  for (const id of ['mute', 'solo']) {
    for (let k = 0; k < voices; ++k) {
      const label = document.createElement('label');
      label.className = `voice-${k + 1}`;
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.setAttribute('aria-label', `${id === 'mute' ? 'Mute' : 'Solo'} voice ${k + 1}`);
      box.addEventListener('change', () => changed(0));
      label.append(box, ` ${k + 1}`);
      $(id).append(label);
    }
  }
  $('rate').addEventListener('input', () => changed());
  $('tempo-adjust').addEventListener('change', () => changed(0));
  $('band-limited').addEventListener('change', () => {
    $('bits').disabled = !$('band-limited').checked;
    $('phase').disabled = !$('band-limited').checked;
    changed(0);
  });
  $('bits').addEventListener('change', () => changed(0));
  $('phase').addEventListener('change', () => changed(0));
}
