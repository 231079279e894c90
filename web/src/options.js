// The conversion's options as the page's controls set them. Solo is said to
// the converter as muting: with any voice soloed, every voice not soloed is
// left out, and a muted voice stays out.

import { RENDERING, waveNameOf } from './core.js';

const $ = (id) => document.getElementById(id);

function voiceMask(fieldset) {
  let mask = 0;
  fieldset.querySelectorAll('input').forEach((box, k) => { if (box.checked) mask |= 1 << k; });
  return mask;
}

export function options(scoreName) {
  const solo = voiceMask($('solo'));
  const muted = voiceMask($('mute')) | (solo ? ~solo & 0x3f : 0);
  const bandLimited = $('band-limited').checked;
  return {
    rate: Math.round(Number($('rate').value)), tempoAdjust: $('tempo-adjust').checked,
    mutedVoices: muted, extraWarnings: true,
    rendering: bandLimited ? RENDERING.bandLimited : RENDERING.exact,
    bits: bandLimited ? Number($('bits').value) : 8,
    phase: bandLimited && $('phase').value !== 'rate' ? $('phase').value : undefined,
    waveName: waveNameOf(scoreName),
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
