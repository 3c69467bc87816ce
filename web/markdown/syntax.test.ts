import { describe, expect, it } from 'vitest';
import {
  blankStrayFenceOpeners, calloutKind, calloutLine, codePointAt, codePointBefore, detectDiagramKind, emphasisSides, fenceLanguageName, formatCodeInfo,
  findTags, headingOutline, headingSlug, parseCodeInfo, plainHeadingText, SlugCounter,
} from './syntax';
import {
  captionText, formatCaptionComment, formatGalleryComment, formatImageAltFields, galleryImageLine, parseCaptionComment,
  parseGalleryComment, parseImageAlt, scanGalleries, showsCaption,
} from '../editor/image-layout';
import { parseTaskLine, readTaskMetaLines, setTaskState, writeTaskFields, writeTaskMeta, nextTaskState } from './tasks';
import { calloutKinds, highlightColors, leadingHighlightColor, markdownTexts } from './vocabulary';

describe('emphasis next to CJK text', () => {
  it.each([
    ['要', '的', '*', true, true],
    ['。', '的', '*', true, true],
    ['文', '。', '*', true, true],
    ['a', ' ', '*', false, true],
    ['中', '文', '_', true, true],
    ['a', 'b', '_', false, false],
    ['(', '中', '*', true, true],
    [' ', '。', '*', true, false],
  ])('%s*%s (%s)', (before, after, marker, canOpen, canClose) => {
    expect(emphasisSides(before, after, marker as '*' | '_')).toEqual({ canOpen, canClose });
  });
});

describe('code points around a position', () => {
  // 😀 is a surrogate pair; lone halves stay single units.
  it.each([
    ['a😀b', [['', 'a'], ['a', '😀'], ['\ud83d', '\ude00'], ['😀', 'b'], ['b', '']]],
    ['\ude00\ud83d', [['', '\ude00'], ['\ude00', '\ud83d'], ['\ud83d', '']]],
    ['', [['', '']]],
  ] as const)('%j', (text, expected) => {
    const found = Array.from({ length: text.length + 1 }, (_, pos) => [codePointBefore(text, pos), codePointAt(text, pos)]);
    expect(found).toEqual(expected);
    expect([codePointBefore(text, text.length + 3), codePointAt(text, text.length + 3)]).toEqual(['', '']);
  });
});

describe('callouts', () => {
  it.each([
    ['tip', 'tip', 'Tip', '#00bfa5', 'tip'],
    [' FAQ ', 'question', 'Question', '#64dd17', 'faq'],
    ['custom thing', 'custom-thing', 'Custom thing', '#8a8f98', 'custom-thing'],
    ['!!!', 'callout', '!!!', '#8a8f98', 'callout'],
  ])('kind of %j', (name, kind, label, color, slug) => {
    expect(calloutKind(name)).toMatchObject({ kind, label, color, nameSlug: slug });
  });

  it('has no kind for a blank name and keeps the kinds in menu order', () => {
    expect(calloutKind('  ')).toBeNull();
    expect(calloutKinds.map((k) => k.kind).slice(0, 4)).toEqual(['note', 'abstract', 'info', 'todo']);
    expect(calloutKind('important')?.icon).toBe('tip');
    expect(calloutKind('caution')?.icon).toBe('warning');
  });

  it.each([
    ['> [!tip]- Title ', { name: 'tip', fold: '-', title: 'Title' }],
    ['> > [!NOTE]+', { name: 'NOTE', fold: '+', title: '' }],
    ['> [!]', null],
    ['[!tip] no quote', null],
  ])('line %j', (line, expected) => {
    expect(calloutLine(line)).toEqual(expected);
  });
});

describe('code fences', () => {
  it.each([
    ['js title="a \\"b\\".js" {linenos}', { language: 'js', title: 'a "b".js', extra: '{linenos}' }],
    ["python TITLE='x y' {} extra", { language: 'python', title: 'x y', extra: 'extra' }],
    ['rust title=main.rs', { language: 'rust', title: 'main.rs', extra: '' }],
    ['', { language: '', title: '', extra: '' }],
  ])('info %j', (info, expected) => {
    expect(parseCodeInfo(info)).toEqual(expected);
  });

  it('writes an info string back', () => {
    expect(formatCodeInfo('js', 'a "b"\\c', 'x')).toBe('js x title="a \\"b\\"\\\\c"');
    expect(parseCodeInfo(formatCodeInfo('js', 'a "b"\\c', 'x'))).toEqual({ language: 'js', title: 'a "b"\\c', extra: 'x' });
  });

  it.each([['JS{x}', 'javascript'], ['c++', 'cpp'], ['golang', 'go'], ['Haskell', 'haskell']])('language %s', (info, name) => {
    expect(fenceLanguageName(info)).toBe(name);
  });

  it.each([
    ['mermaid', 'x', 'mermaid'],
    ['flow', 'st=>start', 'flow'],
    ['', '\n\ngraph TD\nA-->B', 'mermaid'],
    ['text', '---\ntitle: t\n---\nsequenceDiagram', 'mermaid'],
    ['', 'graphic design', null],
    ['js', 'graph TD', null],
  ])('diagram %j %j', (language, source, kind) => {
    expect(detectDiagramKind(language, source)).toBe(kind);
  });
});

describe('unclosed fences', () => {
  it('blanks only openers whose next fence line has an info string', () => {
    expect(blankStrayFenceOpeners('```\na\n```js\nb\n```')).toBe('   \na\n```js\nb\n```');
    expect(blankStrayFenceOpeners('> ~~~~\na\n~~~~py\nb\n~~~~')).toBe('>     \na\n~~~~py\nb\n~~~~');
    expect(blankStrayFenceOpeners('```\na\n```\n```js\nb')).toBe('```\na\n```\n```js\nb');
    expect(blankStrayFenceOpeners('````\na\n```js\nb\n```')).toBe('````\na\n```js\nb\n```');
  });
});

describe('heading slugs', () => {
  it.each([['  Hello World ', 'hello-world'], ['<b>Big</b> 中文 title_1', 'big-中文-title_1'], ['!!!', 'heading']])('%j', (text, slug) => {
    expect(headingSlug(text)).toBe(slug);
  });

  it('numbers repeats', () => {
    const slugs = new SlugCounter();
    expect(['A', 'a', 'B', 'A'].map((t) => slugs.next(t))).toEqual(['a', 'a-1', 'b', 'a-2']);
  });
});

describe('image layout fields', () => {
  it.each([
    ['cat|center|300x200', { caption: 'cat', align: 'center', width: 300, height: 200, hideCaption: false, forceCaption: false }],
    ['a|b', { caption: 'a|b', align: null, width: null, height: null }],
    ['x|20', { caption: 'x', width: 40 }],
    ['x|99999', { width: 10000 }],
    ['x|300X200', { caption: 'x|300X200', width: null }],
    [' | NOCAP | Cap | Left ', { caption: '', align: 'left', hideCaption: true, forceCaption: true }],
  ])('%j', (alt, expected) => {
    expect(parseImageAlt(alt)).toMatchObject(expected);
  });

  it('writes fields in order and shows captions by the rule', () => {
    expect(formatImageAltFields(parseImageAlt('nocap|300x200|cap|cat|right'))).toEqual(['cat', 'right', '300x200', 'cap', 'nocap']);
    expect(showsCaption(parseImageAlt('a|b'), false)).toBe(false);
    expect(showsCaption(parseImageAlt('a|b'), true)).toBe(true);
    expect(showsCaption(parseImageAlt('a|300'), false)).toBe(true);
    expect(showsCaption(parseImageAlt('a|300|nocap'), false)).toBe(false);
  });
});

describe('caption numbering', () => {
  it.each([
    ['no comment', { enabled: false, start: 1, prefix: '图', separator: '·' }],
    ['<!-- velk-caption -->', { enabled: true, start: 1, prefix: '图', separator: '·' }],
    ['x\n<!-- velk-caption number=off start=12.6 prefix="Fig." sep=\'-\' -->', { enabled: false, start: 13, prefix: 'Fig.', separator: '-' }],
    ['<!-- velk-caption start=abc prefix=空 sep="" -->', { enabled: true, start: 1, prefix: '', separator: '' }],
    ['<!-- velk-caption start=-5 -->', { start: 0 }],
  ])('%j', (text, expected) => {
    expect(parseCaptionComment(text)).toMatchObject(expected);
  });

  it('composes labels and writes the comment', () => {
    const on = parseCaptionComment('<!-- velk-caption -->');
    expect(captionText(on, 0, 'A cat')).toBe('图 1 · A cat');
    expect(captionText(on, 2, '')).toBe('图 3');
    expect(captionText({ ...on, prefix: '', enabled: false }, 0, 'A cat')).toBe('A cat');
    expect(formatCaptionComment({ enabled: true, start: 2, prefix: 'a"b', separator: ':' })).toBe('<!-- velk-caption number=on start=2 prefix="a\'b" sep=":" -->');
  });
});

describe('galleries', () => {
  it('reads settings with clamping and writes the opening line', () => {
    expect(parseGalleryComment('columns=9 gap="-3" height=1000 fit=cover align=bottom')).toEqual({ columns: 6, gap: 0, height: 400, fit: 'cover', align: 'end' });
    expect(parseGalleryComment('')).toEqual({ columns: 2, gap: 8, height: 180, fit: 'contain', align: 'start' });
    expect(formatGalleryComment(3, 4, 'contain', 180, 'start')).toBe('<!-- velk-gallery columns=3 gap=4 -->');
    expect(formatGalleryComment(3, 4, 'cover', 200, 'center')).toBe('<!-- velk-gallery columns=3 gap=4 fit=cover height=200 align=center -->');
    expect(galleryImageLine('https://x/a.png')).toBe('![](https://x/a.png)');
    expect(galleryImageLine('pics/a.png')).toBe('![[pics/a.png]]');
  });

  it('finds valid and broken galleries', () => {
    const text = [
      '<!-- velk-gallery columns=3 -->', '![a|300x200](<a b.png> "t")', '', '![[c.png|cap c]]', '<!-- /velk-gallery -->',
      '<!-- /velk-gallery -->',
      '<!-- velk-gallery -->', 'not an image', '<!-- /velk-gallery -->',
      '```', '<!-- velk-gallery -->', '```',
      '<!-- velk-gallery -->', '![x](x.png)',
    ].join('\n');
    const { galleries, broken } = scanGalleries(text);
    expect(galleries).toHaveLength(1);
    expect(galleries[0]).toMatchObject({ columns: 3, startLine: 0, endLine: 4 });
    expect(galleries[0].images).toEqual([
      { src: 'a b.png', alt: 'a', width: '300', height: '200', line: 1, embed: false },
      { src: 'c.png', alt: 'cap c', width: null, height: null, line: 3, embed: true },
    ]);
    expect(broken.map((b) => [b.reason, b.startLine])).toEqual([['orphan-end', 5], ['invalid-content', 6], ['missing-end', 12]]);
  });
});

describe('tasks', () => {
  it.each([
    ['- TODO write [due:: 2024-01-02]', { state: 'open', text: 'write', deadline: { date: '2024-01-02', time: '09:00' } }],
    ['  * [x] done it', { indent: 2, bullet: '*', state: 'done', checkbox: true, text: 'done it' }],
    ['- NOW a [priority:: A] b', { state: 'doing', priority: 'high', text: 'a b' }],
    ['- [ ] x SCHEDULED: <2024-02-03 14:30> ⏰ 2024-02-04T08:15', { scheduled: { date: '2024-02-03', time: '14:30' }, reminder: { date: '2024-02-04', time: '08:15' }, text: 'x' }],
    ['- [ ] y priority:: C', { priority: 'low', text: 'y' }],
    ['+ [ ] x', { bullet: '+', state: 'open', text: 'x' }],
    ['1. [x] x', { bullet: '1.', state: 'done', text: 'x' }],
  ])('%j', (line, expected) => {
    expect(parseTaskLine(line)).toMatchObject(expected);
  });

  it.each(['- todo x', '- [ ]x', '- [-] x', '-[ ] x'])('%j is no task', (line) => {
    expect(parseTaskLine(line)).toBeNull();
  });

  it('reads meta lines up to a blank line, a less indented line or another task', () => {
    const lines = ['- TODO a', '  SCHEDULED: <2024-01-01>', '  deadline: <2024-01-05 10:00>', '  priority:: B', '- TODO b', '  DEADLINE: <2025-01-01>'];
    const task = readTaskMetaLines(lines, 0, parseTaskLine(lines[0])!);
    expect(task).toMatchObject({ scheduled: { date: '2024-01-01' }, deadline: { date: '2024-01-05', time: '10:00' }, priority: 'medium' });
  });

  it('writes states, meta lines and fields', () => {
    expect(setTaskState('- [ ] a', 'done')).toBe('- [x] a');
    expect(setTaskState('  -  LATER a', 'doing')).toBe('  -  DOING a');
    expect(nextTaskState('done')).toBe('open');
    const lines = ['- TODO a priority:: A', '    DEADLINE: <2024-01-05>', '    priority:: A', 'next'];
    expect(writeTaskMeta(lines, 0, { scheduled: '2024-01-01', deadline: '', priority: 'C' })).toEqual([
      '- TODO a [priority:: C]', '    SCHEDULED: <2024-01-01>', 'next',
    ]);
    expect(writeTaskMeta(['- [ ] a'], 0, { reminder: '2024-01-01 08:00' })).toEqual(['- [ ] a', '  REMINDER: <2024-01-01 08:00>']);
    expect(writeTaskFields('- [ ] a [due:: 2024-01-01] b [priority:: A]', { deadline: '2024-02-02', priority: '' }))
      .toBe('- [ ] a b [due:: 2024-02-02]');
    expect(writeTaskFields('- [ ] a', { deadline: '2024-02-02', scheduled: '2024-01-01' }))
      .toBe('- [ ] a [due:: 2024-02-02] [scheduled:: 2024-01-01]');
  });
});

describe('texts and colours', () => {
  it('gives every text both languages and reads colour emoji with their variation selector', () => {
    for (const pair of [...Object.values(markdownTexts), ...highlightColors.map((c) => c.label), ...calloutKinds.map((k) => k.labelPair)]) {
      expect(pair.zh.trim()).not.toBe('');
      expect(pair.en.trim()).not.toBe('');
    }
    expect(leadingHighlightColor('⚫\uFE0Fx')).toMatchObject({ color: { name: 'black' }, length: 2 });
    expect(leadingHighlightColor('🟦x')?.color.name).toBe('blue');
    expect(leadingHighlightColor('x🔴')).toBeNull();
  });
});

describe('heading outline and tags', () => {
  it('lists ATX and setext headings outside front matter and code', () => {
    const lines = ['---', '# not', '---', '# A **b** [[x|Y]] ^id', '> ## In quote ##', '```', '# code', '```', '', 'Setext `c`', '===', '', 'Short', '==', '', '- list', '---', 'Two', '---'];
    expect(headingOutline(lines).map((h) => [h.level, h.text, h.line])).toEqual([
      [1, 'A b Y', 3], [2, 'In quote', 4], [1, 'Setext c', 9], [2, 'Two', 17],
    ]);
    expect(headingOutline(['x', '# H'])[0].offset).toBe(2);
  });

  it('strips Markdown from heading text', () => {
    expect(plainHeadingText('![alt](a.png) [t](u) ~~s~~ ==h== <b>x</b> \\* ![[p.png|cap]]')).toBe('alt t s h x * cap');
  });

  it.each([
    ['#tag and #a/b-c_d', ['tag', 'a/b-c_d']],
    ['#123 #1/2 #_', []],
    ['color: #fff;', []],
    ['a #fff, b', []],
    ['#abc', []],
    ['word #abc here', ['abc']],
    ['中文#标签 x#no', ['标签']],
    ['`#code` $#m$ [#l](u) https://x.org/#frag <!-- #c --> %%#c%%', []],
    ['.a { color: red } #x', []],
    ['---\ntags: #x\n---\n#y', ['y']],
    ['```\n#z\n```\n（#括号', ['括号']],
  ])('tags of %j', (text, tags) => {
    expect(findTags(text).map((t) => t.tag)).toEqual(tags);
  });
});

describe('deeply quoted lines', () => {
  it('reads a line of thousands of spaced quote markers in linear time', () => {
    // The marker pattern used to let each space belong to two repetitions, which
    // backtracked exponentially on a line that is no callout.
    const deep = `${'> '.repeat(5000)}text`;
    expect(calloutLine(deep)).toBeNull();
    expect(calloutLine(`${'> '.repeat(5000)}[!note] Title`)).toEqual({ name: 'note', fold: '', title: 'Title' });
    expect(calloutLine('>  [!note]')).toBeNull();
  });
});
