// The conversion's options as the page's controls set them, named as the
// program's options: each control's id is its option's name, and its range,
// default and choices come from the library's list of options (the
// worker's optionTable). With any voice soloed, every voice not soloed is
// left out, and a muted voice stays out.

const $ = (id) => document.getElementById(id);

// The library's entry of each option, by name; filled once the converter
// is loaded.
const table = new Map();

export function optionInfo(name) {
  return table.get(name);
}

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

// The controls of options that go with the band-limited rendering only.
function bandLimitedOnly() {
  return [...table.values()].filter((o) => o.needs.includes('band-limited') && $(o.name)).map((o) => $(o.name));
}

// A choice's words as the options of its <select>, `first` (a [value,
// label] pair) before them; the table's default chosen, or else `first`.
function fillChoices(select, info, first = null) {
  const items = [...(first ? [first] : []), ...info.choices.map((w) => [w, w])];
  select.replaceChildren(...items.map(([value, label]) => new Option(label, value)));
  select.value = info.defaultValue || items[0][0];
}

// An option's help as a control's title: the program's --help line, as a
// sentence.
export function helpTitle(info) {
  return info.help.charAt(0).toUpperCase() + info.help.slice(1);
}

// Gives the controls the titles, ranges, defaults and choices of `list`
// (the library's options). A control's title stands on its label, or on
// the control itself when it has none (a set of voices).
export function showOptionTable(list) {
  table.clear();
  for (const o of list) table.set(o.name, o);
  for (const control of document.querySelectorAll('.controls [id]')) {
    const info = table.get(control.id);
    if (info) (control.closest('label') ?? control).title = helpTitle(info);
  }
  const rate = table.get('rate');
  Object.assign($('rate'), { min: rate.lowest, max: rate.highest, value: rate.defaultValue });
  const pan = table.get('pan');
  for (const place of $('pan').querySelectorAll('input')) Object.assign(place, { min: pan.lowest, max: pan.highest });
  fillChoices($('bits'), table.get('bits'));
  fillChoices($('phase'), table.get('phase'), ['rate', 'by rate']);
  for (const control of bandLimitedOnly()) control.disabled = !$('band-limited').checked;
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
    for (const control of bandLimitedOnly()) control.disabled = !$('band-limited').checked;
    // The places go with the band-limited rendering: shown with it.
    $('pan').hidden = !$('band-limited').checked;
    changed(0);
  });
  $('bits').addEventListener('change', () => changed(0));
  $('phase').addEventListener('change', () => changed(0));
}
