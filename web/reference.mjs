// The page's command reference, read from docs/score-language.md when the
// page is built, so that the page and the document never differ. The
// markdown the document uses (headings, paragraphs, lists, tables, fenced and
// indented code, `code` and **strong** within a line) becomes blocks of plain
// text the page puts together as elements. The editor's hover takes each
// command's meaning from the language's table instead (language.js).

// A line's text as pieces: [{ text, code?, strong? }].
export function inline(text) {
  const pieces = [];
  const pattern = /`([^`]*)`|\*\*([^*]+)\*\*/g;
  let at = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m.index > at) pieces.push({ text: text.slice(at, m.index) });
    pieces.push(m[1] !== undefined ? { text: m[1], code: true } : { text: m[2], strong: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}

const cells = (line) => line.trim().replace(/^\||\|$/g, '').split('|').map((c) => c.trim());

// { sections: [{ title, level, blocks }] }
export function readReference(markdown) {
  const lines = markdown.split('\n');
  const sections = [];
  let section = { title: '', level: 1, blocks: [] };
  sections.push(section);
  for (let i = 0; i < lines.length;) {
    const line = lines[i];
    const heading = /^(#{1,3}) (.*)$/.exec(line);
    if (heading) {
      section = { title: heading[2], level: heading[1].length, blocks: [] };
      sections.push(section);
      ++i;
    } else if (line.startsWith('```')) {
      const code = [];
      for (++i; i < lines.length && !lines[i].startsWith('```'); ++i) code.push(lines[i]);
      // A score, which the page offers to put in the editor.
      const score = line.slice(3).trim() === 'mml';
      section.blocks.push({ type: 'code', text: code.join('\n'), ...(score ? { score } : {}) });
      ++i;
    } else if (line.startsWith('    ')) {
      const code = [];
      for (; i < lines.length && (lines[i].startsWith('    ') || lines[i] === ''); ++i) code.push(lines[i].slice(4));
      section.blocks.push({ type: 'code', text: code.join('\n').trimEnd() });
    } else if (line.startsWith('|')) {
      const rows = [];
      for (; i < lines.length && lines[i].startsWith('|'); ++i) {
        if (!/^\|[-| :]+\|$/.test(lines[i].trim())) rows.push(cells(lines[i]));
      }
      section.blocks.push({ type: 'table', head: rows[0].map(inline), rows: rows.slice(1).map((r) => r.map(inline)) });
    } else if (line.startsWith('- ')) {
      const items = [];
      for (; i < lines.length && (lines[i].startsWith('- ') || lines[i].startsWith('  ')); ++i) {
        if (lines[i].startsWith('- ')) items.push(lines[i].slice(2));
        else items[items.length - 1] += ` ${lines[i].trim()}`;
      }
      section.blocks.push({ type: 'list', items: items.map(inline) });
    } else if (line.trim() === '') {
      ++i;
    } else {
      const text = [];
      for (; i < lines.length && lines[i].trim() !== '' && !/^(#|```|\||- |    )/.test(lines[i]); ++i) text.push(lines[i]);
      section.blocks.push({ type: 'paragraph', text: inline(text.join(' ')) });
    }
  }
  return { sections: sections.filter((s) => s.title || s.blocks.length) };
}
