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

// Each voice's place, -100 (left) to 100 (right), when any is off the
// middle: the band-limited rendering then makes two channels.
function placesOf(fieldset) {
  const places = [...fieldset.querySelectorAll('input')].map((box) => Math.round(Number(box.value) || 0));
  return places.some((place) => place !== 0) ? places : undefined;
}

export function options() {
  const bandLimited = $('band-limited').checked;
  return {
    rate: Math.round(Number($('rate').value)), tempoAdjust: $('tempo-adjust').checked,
    mute: voicesOf($('mute')), solo: voicesOf($('solo')), extraWarnings: true, bandLimited,
    bits: bandLimited ? Number($('bits').value) : 8,
    phase: bandLimited && $('phase').value !== 'rate' ? $('phase').value : undefined,
    pan: bandLimited ? placesOf($('pan')) : undefined,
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
  for (let k = 0; k < voices; ++k) {
    const label = document.createElement('label');
    label.className = `voice-${k + 1}`;
    const place = document.createElement('input');
    Object.assign(place, { type: 'number', min: -100, max: 100, step: 5, value: 0 });
    place.setAttribute('aria-label', `Pan voice ${k + 1} (-100 left to 100 right)`);
    place.addEventListener('change', () => changed(0));
    label.append(place, ` ${k + 1}`);
    $('pan').append(label);
  }
  $('rate').addEventListener('input', () => changed());
  $('tempo-adjust').addEventListener('change', () => changed(0));
  $('band-limited').addEventListener('change', () => {
    $('bits').disabled = !$('band-limited').checked;
    $('phase').disabled = !$('band-limited').checked;
    // The places go with the band-limited rendering: shown with it.
    $('pan').hidden = !$('band-limited').checked;
    changed(0);
  });
  $('bits').addEventListener('change', () => changed(0));
  $('phase').addEventListener('change', () => changed(0));
}
