// The list of the converter's messages, whatever records it returns: each one
// a focusable item that the arrow keys move between and Enter or a click
// takes to its place in the score.

const LISTED_MESSAGES = 500;

function item(className, text) {
  const li = document.createElement('li');
  li.className = className;
  li.textContent = text;
  return li;
}

// Fills `list`; `go(message)` goes to a message's place. Returns how many
// messages there are to see.
export function listMessages(list, messages, dropped, go) {
  const items = [];
  let shown = 0;
  for (const m of messages.slice(0, LISTED_MESSAGES)) {
    if (m.kind === 'notice') continue;
    const li = item(m.kind, m.text);
    li.tabIndex = shown === 0 ? 0 : -1;
    ++shown;
    if (m.line > 0) {
      li.classList.add('place');
      li.addEventListener('click', () => go(m));
      li.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          go(m);
        }
      });
    }
    items.push(li);
  }
  if (items.length === 0) items.push(item('more', 'No messages.'));
  const more = messages.length - LISTED_MESSAGES + dropped;
  if (more > 0) items.push(item('more', `… and ${more} more`));
  list.replaceChildren(...items);
  if (!list.dataset.keys) {
    list.dataset.keys = '1';
    list.addEventListener('keydown', (event) => {
      const all = [...list.querySelectorAll('li[tabindex]')];
      const at = all.indexOf(document.activeElement);
      const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1 }[event.key];
      if (to === undefined || at < 0 || !all[to]) return;
      event.preventDefault();
      all[at].tabIndex = -1;
      all[to].tabIndex = 0;
      all[to].focus();
    });
  }
  return shown + Math.max(more, 0);
}
