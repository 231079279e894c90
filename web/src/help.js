// The command reference on the page, from the blocks the build read out of
// the score language's document (reference.json), put together as elements
// with the text as textContent.

function pieces(parent, parts) {
  for (const part of parts) {
    const el = document.createElement(part.code ? 'code' : part.strong ? 'strong' : 'span');
    el.textContent = part.text;
    parent.append(el);
  }
  return parent;
}

function element(tag, parts) {
  return pieces(document.createElement(tag), parts);
}

// `load(text)` puts an example score into the editor; false when the person
// would rather keep the work there.
export function fillReference(container, reference, load) {
  const nodes = [];
  for (const section of reference.sections) {
    if (section.title) {
      const h = document.createElement(section.level === 1 ? 'h2' : section.level === 2 ? 'h3' : 'h4');
      h.textContent = section.title;
      nodes.push(h);
    }
    for (const block of section.blocks) {
      if (block.type === 'paragraph') nodes.push(element('p', block.text));
      else if (block.type === 'code') {
        const pre = document.createElement('pre');
        pre.textContent = block.text;
        nodes.push(pre);
        if (block.score) {
          const button = document.createElement('button');
          button.type = 'button';
          button.className = 'load-example';
          button.textContent = 'Put in the editor';
          button.addEventListener('click', () => {
            if (load(`${block.text}\n`)) container.closest('dialog')?.close();
          });
          nodes.push(button);
        }
      } else if (block.type === 'list') {
        const ul = document.createElement('ul');
        for (const item of block.items) ul.append(element('li', item));
        nodes.push(ul);
      } else if (block.type === 'table') {
        const table = document.createElement('table');
        const head = document.createElement('tr');
        for (const cell of block.head) head.append(element('th', cell));
        table.append(head);
        for (const row of block.rows) {
          const tr = document.createElement('tr');
          for (const cell of row) tr.append(element('td', cell));
          table.append(tr);
        }
        nodes.push(table);
      }
    }
  }
  container.replaceChildren(...nodes);
}

// The help opens from its button and from F1; Escape and Close shut it.
export function setUpHelp(button, dialog, close) {
  const open = () => { if (!dialog.open) dialog.showModal(); };
  button.addEventListener('click', open);
  close.addEventListener('click', () => dialog.close());
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'F1') return;
    event.preventDefault();
    open();
  });
}
