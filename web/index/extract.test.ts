import { describe, expect, it } from 'vitest';
import { extractMetadata, maskText, noteTitle, parseNote, searchTerms } from './extract';
import { cssClasses, parseFrontMatter } from '../markdown/frontmatter';
import { tokenise } from './tokenise';

const links = (text: string) => extractMetadata(text).links.map((l) => [l.link, l.linkPath, l.displayText]);

describe('links and embeds', () => {
  it.each([
    ['[[Folder/Note#Heading|Shown]]', ['Folder/Note#Heading', 'Folder/Note', 'Shown']],
    ['[[Folder/Note#Part]]', ['Folder/Note#Part', 'Folder/Note', 'Note > Part']],
    ['[[Folder/Note.md#Part]]', ['Folder/Note.md#Part', 'Folder/Note.md', 'Note']],
    ['[[Dr. Smith]]', ['Dr. Smith', 'Dr. Smith', 'Dr. Smith']],
    ['[[v1.2 notes]]', ['v1.2 notes', 'v1.2 notes', 'v1.2 notes']],
    ['[[a\\|b]]', ['a', 'a', 'b']],
    ['[[ Target \\| x\\|y ]]', ['Target', 'Target', 'x|y']],
    ['[[|lead]]', ['|lead', '|lead', '|lead']],
    ['[Other](Other%20Note.md)', ['Other Note.md', 'Other Note.md', 'Other']],
    ['[Other](<Other Note.md>)', ['Other Note.md', 'Other Note.md', 'Other']],
    ['[t](<a (1).md> "Title")', ['a (1).md', 'a (1).md', 't']],
    ['[t](Note.md \'Title\')', ['Note.md', 'Note.md', 't']],
    ['[p](a(b).md)', ['a(b).md', 'a(b).md', 'p']],
    ['[e](a\\_b.md)', ['a_b.md', 'a_b.md', 'e']],
    ['[x](50%.md)', ['50%.md', '50%.md', 'x']],
    ['[d](C:notes.md)', ['C:notes.md', 'C:notes.md', 'd']],
    ['[x](Cafe\u0301.md#top)', ['Cafe\u0301.md#top', 'Caf\u00e9.md', 'x']],
  ])('%s', (text, expected) => {
    expect(links(text)).toEqual([expected]);
  });

  it.each([
    '[web](https://example.com)', '[web](<https://example.com/a b>)', '[web](<HTTP://x.y>)', '[mail](MAILTO:a@b.c)', '[pic](photo.PNG)', '[anchor](#top)',
    '[run](velk-action:help.manual)', '[open](VELK://open?path=a.md)', '[f](file:///tmp/a.md)',
    '[root](/abs.md)', '[doc](file.pdf)', '`[[code]]`', '<!-- [[hidden]] -->', '%% [[c]] %%',
    '```\n[[fenced]]\n```', '%%\n[[block comment]]\nstill %%', '\\[[escaped]]', '[[a [[b]]',
  ])('reads no link from %j', (text) => {
    expect(extractMetadata(text).links).toEqual([]);
  });

  it('keeps the rest of a note after an undecodable target', () => {
    const meta = extractMetadata('[x](50%.md) #tag [[Other]]\n');
    expect(meta.links.map((l) => l.linkPath)).toEqual(['Other', '50%.md']);
    expect(meta.tags.map((t) => t.tag)).toEqual(['tag']);
  });

  it('masks an unclosed comment over later lines but leaves following text readable', () => {
    const text = 'a <!-- start\n[[in comment]]\nend --> [[after]]\n```\n[[x]]\n```\n[[last]]';
    const masked = maskText(text);
    expect(masked.length).toBe(text.length);
    expect(masked.split('\n').length).toBe(text.split('\n').length);
    expect(extractMetadata(text).links.map((l) => [l.link, l.line])).toEqual([['after', 2], ['last', 6]]);
  });

  it('sorts embeds apart and records lines and capped contexts', () => {
    const long = 'x'.repeat(200);
    const meta = extractMetadata(`intro\n![[Pic.png]] and [[Note]] ${long}`);
    expect(meta.embeds.map((e) => [e.link, e.displayText, e.line])).toEqual([['Pic.png', 'Pic', 1]]);
    expect(meta.links[0].original).toBe('[[Note]]');
    expect(meta.links[0].context).toHaveLength(180);
    expect(meta.links[0].context.endsWith('…')).toBe(true);
  });

  it('caps wiki matches at 10,000 and all matches at 20,000', () => {
    const meta = extractMetadata('[[a]]'.repeat(10_005) + '\n' + '[t](b.md)'.repeat(10_005));
    expect(meta.links.length).toBe(20_000);
    expect(meta.links.filter((l) => l.link === 'a').length).toBe(10_000);
  });

  it('reads front-matter links from values only, never from aliases or comments', () => {
    const text = '---\naliases:\n  - "[[Alias]]"\nup: "[[Parent]]"\nrel: x # [[Commented]]\n---\n[[Body]]';
    const meta = extractMetadata(text);
    expect(meta.frontmatterLinks.map((l) => [l.link, l.line])).toEqual([['Parent', 3]]);
    expect(meta.links.map((l) => l.link)).toEqual(['Body']);
  });

  it('reads comments where YAML does: not in block scalars, also in flow lists', () => {
    const text = '---\nnote: |\n  #1 see [[InScalar]]\nrel: [\n  "[[A]]", # [[Commented]]\n  "[[B]]"]\nurl: x#[[Hash]]\n---\n';
    expect(extractMetadata(text).frontmatterLinks.map((l) => [l.link, l.line])).toEqual([['InScalar', 2], ['A', 4], ['B', 5], ['Hash', 6]]);
  });
});

describe('tags', () => {
  const tags = (text: string) => extractMetadata(text).tags;

  it.each([
    ['#123 #2024/01 #- #_', []],
    ['plain #Tag and #tag and #TAG', ['Tag']],
    ['中文#标签', ['标签']],
    ['a{color: #fff}', []],
    ['p { color: #abc; }', []],
    ['text color: #abcdef here', []],
    ['#abcdef', []],
    ['see #cafe, then', []],
    ['and #cafe too', ['cafe']],
    ['# Heading #not', []],
    ['<div>\n#inhtml\n</div>\n\n#after', ['after']],
    ['<style>\n#x { a: b }\n.y #z\n</style>\n#kept', ['kept']],
    ['`#code` [[#heading]] [t](#anchor) #real', ['real']],
  ])('%j', (text, expected) => {
    expect(tags(text).map((t) => t.tag)).toEqual(expected);
  });

  it('merges front matter and inline tags keeping the first spelling', () => {
    expect(tags('---\ntags: [Alpha, beta]\n---\n#alpha #Gamma')).toEqual([
      { tag: 'Alpha', sources: ['frontmatter', 'inline'] },
      { tag: 'beta', sources: ['frontmatter'] },
      { tag: 'Gamma', sources: ['inline'] },
    ]);
    expect(tags('---\ntag: one, two three\n---\n').map((t) => t.tag)).toEqual(['one', 'two', 'three']);
  });
});

describe('front matter', () => {
  it('reads the subset: scalars, bracket lists, block lists and objects', () => {
    const text = [
      '---', 'title: "Quoted"', 'count: -3.5', 'flag: TRUE', 'list: [a, , 2]', '# comment', '',
      'items:', '  - one', '  - 2', 'obj:', '  k: v', '  empty:', 'nothing:', 'Key with-dash: x   ', '---', 'body',
    ].join('\n');
    expect(parseFrontMatter(text)).toEqual({
      title: 'Quoted', count: -3.5, flag: true, list: ['a', 2], items: ['one', 2],
      obj: { k: 'v', empty: null }, nothing: null, 'Key with-dash': 'x',
    });
  });

  it.each([
    ['no front matter', 'body\n---\n'],
    ['unclosed', '---\na: 1\n'],
  ])('is absent when %s', (_name, text) => {
    expect(parseFrontMatter(text)).toBeUndefined();
    expect(extractMetadata(text).frontmatter).toBeUndefined();
  });

  it.each([
    ['closed by "..."', '---\ntitle: Dots\ntags: [a]\n...\n# Body\n#b', { title: 'Dots', tags: ['a'] }, ['a', 'b']],
    ['a "----" line inside it', '---\ntitle: Rule\n----\ntags: [a]\n---\n#b', { title: 'Rule', tags: ['a'] }, ['a', 'b']],
    ['delimiters with trailing spaces', '--- \ntitle: Spaces\n---\t\n#b', { title: 'Spaces' }, ['b']],
  ])('closes where the editor closes it: %s', (_name, text, front, tags) => {
    const meta = extractMetadata(text);
    expect(meta.frontmatter).toEqual(front);
    expect(meta.tags.map((t) => t.tag).sort()).toEqual(tags);
    expect(noteTitle(text, 'n.md')).toBe(front.title);
  });

  it('ignores a byte-order mark', () => {
    expect(parseFrontMatter('\uFEFF---\na: b\n---\n')).toEqual({ a: 'b' });
  });

  it('cleans CSS classes', () => {
    expect(cssClasses({ cssclasses: ['.wide', 'wide', 'bad class', '', 'x'.repeat(65), 'ok_1'] })).toEqual(['wide', 'ok_1']);
    expect(cssClasses({ cssclasses: 'a, .b' })).toEqual(['a', 'b']);
  });
});

describe('headings and blocks', () => {
  it('collects plain heading text with positions, skipping code and front matter', () => {
    const meta = extractMetadata('---\nt: 1\n---\n# **Bold** [[T|Shown]] ^id\n```\n# no\n```\nSetext\n---\n## Second #');
    expect(meta.headings.map((h) => [h.heading, h.level, h.position.start.line, h.position.start.offset]))
      .toEqual([['Bold Shown', 1, 3, 13], ['Setext', 2, 7, 53], ['Second', 2, 9, 64]]);
    expect(meta.heading).toBe('**Bold** [[T|Shown]] ^id');
  });

  it.each([
    ['paragraph upwards to a blank line', 'x\n\nfirst\nsecond ^p', { id: 'p', text: 'first second', line: 3, fromLine: 2, toLine: 3 }],
    ['heading section without trailing blanks', '## H ^h\ntext\n### Sub\nmore\n\n## Next', { id: 'h', text: 'H text Sub more', line: 0, fromLine: 0, toLine: 3 }],
    ['list item with deeper continuation', '- item ^li\n  cont\n\n  after blank\n- next', { id: 'li', text: 'item cont after blank', line: 0, fromLine: 0, toLine: 3 }],
    ['list item stopping at a sibling', '- a ^s\n- b', { id: 's', text: 'a', line: 0, fromLine: 0, toLine: 0 }],
  ])('%s', (_name, text, block) => {
    expect(extractMetadata(text).blocks).toEqual([block]);
  });

  it('ignores ids in fences and ids not after whitespace', () => {
    expect(extractMetadata('```\nx ^a\n```\nword^b').blocks).toEqual([]);
  });
});

describe('tasks, lists and inline fields', () => {
  it('reads task states, metadata and list kinds', () => {
    const text = [
      '- [ ] open [priority:: A]', '  - [x] done', '* DOING work', '    SCHEDULED: <2024-05-01>',
      '- CANCELED gone', '+ plus', '1. first', '```', '- [ ] fenced', '```',
    ].join('\n');
    const meta = extractMetadata(text);
    expect(meta.tasks).toEqual([
      { line: 0, text: 'open', state: 'open', checked: false, priority: 'A', indent: 0 },
      { line: 1, text: 'done', state: 'done', checked: true, indent: 1 },
      { line: 2, text: 'work', state: 'doing', checked: false, scheduled: '2024-05-01', indent: 0 },
      { line: 4, text: 'gone', state: 'done', checked: true, indent: 0 },
    ]);
    expect(meta.lists.map((l) => [l.line, l.kind])).toEqual([
      [0, 'task'], [1, 'task'], [2, 'task'], [4, 'task'], [5, 'bullet'], [6, 'ordered'],
    ]);
  });

  it('reads inline fields, converting values and cutting at "]"', () => {
    const meta = extractMetadata('up:: [[Parent]]\n**Rating**:: 5\n(kind:: draft) x\nempty::\nrating:: 6\n`code:: no`');
    expect(meta.inlineFields).toEqual({ up: '[[Parent', Rating: 5, kind: 'draft) x', rating: 6 });
  });
});

describe('worker extras', () => {
  it.each([
    ['front matter title', '---\ntitle: "  A   title "\n---\n# H', 'A title'],
    ['front matter list title', '---\ntitle: ["", second]\n---\n', 'second'],
    ['numeric title', '---\ntitle: 42\n---\n', '42'],
    ['first heading of any level', 'text\n### Deep ###\n# Top', 'Deep'],
    ['file name', 'no heading', 'name.v2'],
  ])('title from %s', (_name, text, title) => {
    expect(noteTitle(text, 'dir/name.v2.md')).toBe(title);
  });

  it.each([
    ['hello World-wide it’s x_y', ['hello', 'world-wide', 'it’s', 'x_y']],
    ['Ünïcode добрый день ١٢٣', ['ünïcode', 'добрый', 'день', '١٢٣']],
    ['中文标签 a 字', ['中文', '文标', '标签', 'a', '字']],
    ['カタカナ한국', ['カタ', 'タカ', 'カナ', 'ナ한', '한국']],
  ])('tokenises %j', (text, tokens) => {
    expect(tokenise(text)).toEqual(tokens);
  });

  it('builds search terms from readable text only', () => {
    const terms = searchTerms('```\nsecret\n```\n`code` [[Target|alias]] ![alt](img.png) https://x.org/path **bold** bold');
    expect(terms).toEqual(['target', 'alt', 'bold']);
  });

  it('returns the worker result for a note', () => {
    const result = parseNote('a/Note.md', '# Title\n[[x]]');
    expect(result.title).toBe('Title');
    expect(result.size).toBe(13);
    expect(result.terms).toEqual(['title', 'x']);
    expect(result.cache.links).toHaveLength(1);
  });
});
