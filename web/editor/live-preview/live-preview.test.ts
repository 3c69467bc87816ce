import { describe, expect, it } from 'vitest';
import { codeFolding, ensureSyntaxTree, foldedRanges } from '@codemirror/language';
import { EditorSelection, EditorState, Prec, RangeSet } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { markdownSupport } from '../core/markdown-language';
import { maxContainerDepth } from '../markdown-dialect';
import { atomicTexts, decorationList, markedState, parsedToEnd } from './test-support';
import { inlinePreviewPlugin, livePreview } from './plugin';
import {
  editorFocusField, focusEffect, hideAlwaysFacet, outlineDocumentFacet, pointerEffect, pointerField, RevealRules, sidenoteLayoutFacet,
} from './reveal';
import { buildInlineDecorations } from './build';
import { commentBlockLines, decodeEntity, footnoteIndex } from './doc-indexes';
import { safeInlineStyle } from './inline-html';
import { inlineTaskFields } from './lists';
import { dirtyBlocks, inlineDecorationsHold } from './reuse';
import { buildSourceMarks } from './source-marks';

const has = (list: string[], entry: string) => expect(list, list.join('\n')).toContain(entry);
const lacks = (list: string[], entry: string) => expect(list, list.join('\n')).not.toContain(entry);

describe('reveal rules', () => {
  it.each([
    ['**bold**|', true],
    ['|**bold**', true],
    ['**bold** |', false],
    ['**bo|ld**', true],
  ])('inline rule for %j', (marked, revealed) => {
    const list = decorationList(markedState(marked));
    if (revealed) has(list, 'mark "**" md-meta');
    else has(list, 'hide "**"');
  });

  it.each([
    ['unfocused', { focused: false }],
    ['read-only', { extensions: [EditorState.readOnly.of(true)] }],
    ['hide-always', { extensions: [hideAlwaysFacet.of(true)] }],
    ['outline document', { extensions: [hideAlwaysFacet.of(true), outlineDocumentFacet.of(true)] }],
  ])('%s editor shows no syntax where the cursor is', (_name, options) => {
    const list = decorationList(markedState('**bold**|', options));
    has(list, 'hide "**"');
    lacks(list, 'mark "**" md-meta');
  });

  it('hides syntax while a pointer drag is under way', () => {
    const state = markedState('*a*|', { extensions: [livePreview()] });
    expect(new RevealRules(state).inline(0, 3)).toBe(true);
    expect(new RevealRules(state.update({ effects: pointerEffect.of({ drag: true }) }).state).inline(0, 3)).toBe(false);
  });

  it('keeps the pointer drag of one view out of another view', () => {
    // happy-dom cannot host the toolkit's own mouse selection (it fires
    // selectionchange inside an update); a handler after ours stands in for it.
    const noToolkitMouse = Prec.lowest(EditorView.domEventHandlers({ mousedown: () => true }));
    const [dragged, other] = [0, 1].map(() => {
      const parent = document.body.appendChild(document.createElement('div'));
      const view = new EditorView({ parent, state: markedState('**a**\nplain|', { extensions: [livePreview(), noToolkitMouse] }) });
      view.dispatch({ effects: focusEffect.of(true), selection: { anchor: 5 } });
      return view;
    });
    const revealed = (view: EditorView) => view.contentDOM.querySelectorAll('.md-meta').length;
    expect([revealed(dragged), revealed(other)]).toEqual([2, 2]);

    dragged.contentDOM.querySelectorAll('.cm-line')[1].dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }));
    dragged.dispatch({ selection: { anchor: 8, head: 2 }, userEvent: 'select.pointer' });
    other.dispatch({ selection: { anchor: 4 }, userEvent: 'select.pointer' });
    expect([revealed(dragged), revealed(other)]).toEqual([0, 2]);

    window.dispatchEvent(new MouseEvent('mouseup', { button: 0 }));
    expect(dragged.state.field(pointerField).drag).toBe(false);
    expect(revealed(dragged)).toBe(2);
    for (const view of [dragged, other]) {
      view.destroy();
      view.dom.parentElement?.remove();
    }
  });

  it('widens the line rule to whole lines', () => {
    const state = markedState('# Title\ntext|');
    const rules = new RevealRules(state);
    expect(rules.line(0, 7)).toBe(false);
    expect(rules.line(8)).toBe(true);
  });

  it('shows comments on a touched line even without focus, never in a read-only editor', () => {
    expect(decorationList(markedState('a %%c%%|', { focused: false }))).toContain('mark "%%c%%" md-comment');
    expect(decorationList(markedState('a %%c%%|', { extensions: [EditorState.readOnly.of(true)] }))).toContain('hide "%%c%%"');
  });
});

describe('inline syntax', () => {
  it.each([
    ['*em* x|', 'mark "*em*" md-em', 'hide "*"'],
    ['**st** x|', 'mark "**st**" md-strong', 'hide "**"'],
    ['~~del~~ x|', 'mark "~~del~~" md-del', 'hide "~~"'],
    ['==hi== x|', 'mark "==hi==" md-mark', 'hide "=="'],
    ['`code` x|', 'mark "`code`" md-code', 'hide "`"'],
    ['H~2~O x|', 'mark "~2~" md-sub', 'hide "~"'],
    ['x^2^ y|', 'mark "^2^" md-sup', 'hide "^"'],
    ['==🟢go== x|', 'mark "==🟢go==" md-mark md-mark-green', 'hide "🟢"'],
  ])('%j', (marked, markEntry, hideEntry) => {
    const list = decorationList(markedState(marked));
    has(list, markEntry);
    has(list, hideEntry);
  });

  it('hides the marks atomically', () => {
    expect(atomicTexts(markedState('**a** x|'))).toEqual(['**', '**']);
  });

  it('links hide their brackets and URL whether revealed or not and get an open button', () => {
    for (const marked of ['[text](http://u) x|', '[te|xt](http://u)']) {
      const list = decorationList(markedState(marked));
      has(list, 'hide "["');
      has(list, 'hide "](http://u)"');
      has(list, 'mark "text" md-link');
      has(list, 'widget "" LinkOpenWidget');
    }
    const action = decorationList(markedState('[run](velk-action:file.new) x|'));
    has(action, 'mark "run" md-link md-action-link');
    lacks(action, 'widget "" LinkOpenWidget');
    has(decorationList(markedState('[f](file:///tmp/a) x|')), 'mark "f" md-link md-file-link');
  });

  it('leaves wiki links and links without a URL alone', () => {
    expect(decorationList(markedState('[[note]] x|')).filter((e) => e.includes('md-link'))).toEqual([]);
    expect(decorationList(markedState('[ref] x|')).filter((e) => e.includes('hide'))).toEqual([]);
  });

  it.each([
    ['see www.example.com，好', 'mark "www.example.com" md-link'],
    ['go https://a.b/c now', 'mark "https://a.b/c" md-link'],
  ])('bare URL in %j', (text, entry) => {
    has(decorationList(markedState(`${text}\n|`)), entry);
  });

  it('autolinks hide their angle brackets unless revealed', () => {
    has(decorationList(markedState('<https://a.b> x|')), 'hide "<"');
    has(decorationList(markedState('<https://a.b>|')), 'mark "https://a.b" md-link');
    lacks(decorationList(markedState('<https://a.b>|')), 'hide "<"');
  });

  it.each([
    [':smile: x|', 'replace ":smile:" TextWidget'],
    [':nosuchemoji: x|', null],
    ['&amp; x|', 'replace "&amp;" TextWidget'],
    ['&nosuch; x|', null],
    ['`&amp;` x|', null],
  ])('widget for %j', (marked, entry) => {
    const widgets = decorationList(markedState(marked)).filter((e) => e.startsWith('replace'));
    expect(widgets).toEqual(entry ? [entry] : []);
  });

  it('backslash escapes hide the backslash (not atomic) unless revealed', () => {
    const state = markedState('a \\* b\n|');
    has(decorationList(state), 'hide "\\\\"');
    expect(atomicTexts(state)).toEqual([]);
  });

  it('footnote references become numbered widgets unless revealed', () => {
    const text = 'a[^x] b[^y]\n\n[^y]: why\n[^x]: ex\n';
    has(decorationList(markedState(`${text}|`)), 'replace "[^x]" FootnoteWidget');
    has(decorationList(markedState(`a[^x]| b[^y]\n\n[^y]: why\n`)), 'mark "[^x]" md-footnote-source');
    const index = footnoteIndex(markedState(text).doc);
    expect([...index.numbers]).toEqual([['x', 1], ['y', 2]]);
    expect(index.definitions.get('y')).toBe('why');
  });

  it('numbers margin footnotes only while the margin layout is off', () => {
    const doc = markedState('a[^mn-x] b[^y] c[^z-r] d[^q-l]\n\n[^mn-x]: m\n[^z-r]: r\n').doc;
    expect([...footnoteIndex(doc).numbers]).toEqual([['mn-x', 1], ['y', 2], ['z-r', 3], ['q-l', 4]]);
    expect([...footnoteIndex(doc, true).numbers]).toEqual([['y', 1], ['q-l', 2]]);
  });

  it('decodes entities and caches them', () => {
    expect([decodeEntity('&#x4e2d;'), decodeEntity('&#20013;'), decodeEntity('&#0;'), decodeEntity('&bogus')]).toEqual(['中', '中', '\ufffd', '&bogus']);
  });
});

describe('headings', () => {
  it.each([
    ['# Title\n|', ['line 1 md-heading md-h1', 'hide "# "']],
    ['## Title|', ['line 1 md-heading md-h2 md-heading-active', 'hide "## "']],
    ['## |Title', ['line 1 md-heading md-h2 md-heading-active', 'mark "## " md-meta']],
    ['### T ###\n|', ['line 1 md-heading md-h3', 'hide " ###"']],
    ['#\n|', []],
  ])('%j', (marked, entries) => {
    const list = decorationList(markedState(marked));
    for (const entry of entries) has(list, entry);
    if (!entries.length) expect(list.filter((e) => e.includes('md-heading'))).toEqual([]);
  });

  it('shows the marker of a revealed line when the host asks for heading markers', () => {
    const host = editorHostFacet.of({ showHeadingMarkers: () => true });
    has(decorationList(markedState('## Title|', { extensions: [host] })), 'mark "## " md-meta');
  });

  it('shows the marker where a composition started at the text start', () => {
    has(decorationList(markedState('## Title|'), { compositionAt: 3 }), 'mark "## " md-meta');
  });

  it.each([
    ['Title\n===\n\n|', ['line 1 md-heading md-h1', 'line 2 md-setext-underline', 'hide "==="']],
    ['Title\n---|', ['line 2 md-setext-underline-active']],
    ['Title\n==\n\n|', ['line 1 md-p', 'line 2 md-p']],
  ])('setext %j', (marked, entries) => {
    const list = decorationList(markedState(marked));
    for (const entry of entries) has(list, entry);
  });
});

describe('lists and tasks', () => {
  it('replaces bullets by depth and hides nested indentation', () => {
    const list = decorationList(markedState('- a\n  - b\n    - c\n      - d\n\n|'));
    has(list, 'line 1 md-li md-li-ul md-li-foldable {--md-list-depth: 0}');
    has(list, 'line 4 md-li md-li-ul {--md-list-depth: 3}');
    has(list, 'hide "  "');
    expect(list.filter((e) => e.includes('ListMarkerWidget'))).toHaveLength(4);
  });

  it('numbers ordered items from the first number and sizes the marker by the last', () => {
    const state = markedState('8. a\n9. b\n10. c\n\n|');
    const list = decorationList(state);
    has(list, 'line 1 md-li md-li-ol {--md-list-depth: 0; --md-marker: 2.30em}');
    const labels: string[] = [];
    const { decorations } = buildInlineDecorations(state, [{ from: 0, to: state.doc.length }]);
    decorations.between(0, state.doc.length, (_f, _t, d) => {
      const w = d.spec.widget as { text?: string } | undefined;
      if (w?.text) labels.push(w.text);
    });
    expect(labels).toEqual(['8.', '9.', '10.']);
  });

  it('leaves a bare marker without space undecorated', () => {
    expect(decorationList(markedState('-\n\n|')).filter((e) => e.includes('md-li'))).toEqual([]);
  });

  it('turns task boxes into checkboxes and fields into atomic chips, revealed or not', () => {
    for (const marked of ['- [x] done [priority:: A]\n|', '- [x] done [priority:: A]|']) {
      const state = markedState(marked);
      const list = decorationList(state);
      has(list, 'line 1 md-li md-li-task md-task-done {--md-list-depth: 0}');
      has(list, 'replace "- [x] " CheckboxWidget');
      has(list, 'replace "[priority:: A]" ChipWidget');
      expect(atomicTexts(state)).toContain('[priority:: A]');
    }
  });

  it('shows task keywords as buttons unless the line is revealed', () => {
    has(decorationList(markedState('- TODO write\n|')), 'replace "TODO" TaskStateWidget');
    has(decorationList(markedState('- DOING write|')), 'mark "DOING" md-task-state-source is-doing');
    lacks(decorationList(markedState('- TODOS write\n|')), 'replace "TODOS" TaskStateWidget');
  });

  it('styles task meta lines below a task and replaces them by chips', () => {
    const text = '- [ ] pay\n  SCHEDULED: <2020-01-02>\n  DEADLINE: <2020-01-03>\n';
    const list = decorationList(markedState(`${text}\n|`));
    expect(list.find((e) => e.startsWith('line 2'))).toContain('md-task-meta-line');
    has(list, 'replace "SCHEDULED: <2020-01-02>" ChipWidget');
    has(list, 'replace "DEADLINE: <2020-01-03>" ChipWidget');
    expect(decorationList(markedState('text\n  SCHEDULED: <2020-01-02>\n|')).join()).not.toContain('md-task-meta-line');
  });

  it.each([
    ['- [ ] a [due:: 2024-01-01] [remind:: 2024-01-02 10:00]', ['deadline 2024-01-01', 'reminder 2024-01-02 10:00']],
    ['- [ ] a SCHEDULED: <2024-05-01> priority:: B', ['scheduled 2024-05-01', 'priority B']],
    ['- [ ] a [priority:: ]', []],
  ])('inline task fields of %j', (line, expected) => {
    expect(inlineTaskFields(line).map((f) => `${f.kind} ${f.value}`)).toEqual(expected);
  });

  it('hides continuation indentation of list paragraphs', () => {
    const list = decorationList(markedState('- first\n  second\n\n|'));
    has(list, 'line 2 md-li-cont {--md-list-depth: 0}');
    has(list, 'hide "  "');
  });
});

describe('quotes and callouts', () => {
  it('styles quote lines by depth and hides the marks', () => {
    const list = decorationList(markedState('> a\n> > b\n\n|'));
    has(list, 'hide "> "');
    expect(list.some((e) => e.startsWith('line 2 md-quote md-quote-2'))).toBe(true);
    expect(list.some((e) => e.startsWith('line 1 md-quote md-quote-1 md-quote-first'))).toBe(true);
  });

  it('shows a line nested past the parser\'s bound as plain source: no quote frame, no hidden marks', () => {
    const deep = `${'> '.repeat(maxContainerDepth + 1)}deep`;
    const list = decorationList(markedState(`${deep}\n\n|`));
    expect(list.filter((e) => e.includes('md-quote') || e.startsWith('hide'))).toEqual([]);
    // At the bound itself the quote is drawn as any other.
    const atBound = decorationList(markedState(`${'> '.repeat(maxContainerDepth)}deep\n\n|`));
    expect(atBound.some((e) => e.startsWith('line 1 md-quote md-quote-4'))).toBe(true);
    expect(atBound.filter((e) => e === 'hide "> "')).toHaveLength(maxContainerDepth);
  });

  it('leaves a lone empty quote line alone', () => {
    expect(decorationList(markedState('>\n\n|')).filter((e) => e.includes('quote') || e.startsWith('hide'))).toEqual([]);
  });

  it('folds callouts and shows their title widget unless the cursor is on the marker', () => {
    const folded = decorationList(markedState('> [!tip]- Hidden\n> body\n\n|'));
    has(folded, 'replace "[!tip]- Hidden" CalloutTitleWidget');
    expect(folded.find((e) => e.startsWith('line 1'))).toContain('md-quote-last');
    expect(folded.find((e) => e.startsWith('line 2'))).toContain('md-callout-folded');
    const source = decorationList(markedState('> [!tip]- Hi|dden\n> body'));
    lacks(source, 'replace "[!tip]- Hidden" CalloutTitleWidget');
    expect(source.find((e) => e.startsWith('line 1'))).toContain('is-callout-source');
    has(source, 'mark "> " md-meta');
  });
});

describe('tags, comments, block ids, inline HTML', () => {
  it.each([
    ['a #tag b', 'mark "#tag" md-tag'],
    ['中文#标签 b', 'mark "#标签" md-tag'],
    ['color: #ff0000;', null],
    ['see #123', null],
    ['`#code`', null],
    ['a#notag', null],
  ])('tag in %j', (text, entry) => {
    const tags = decorationList(markedState(`${text}\n\n|`)).filter((e) => e.includes('md-tag'));
    expect(tags).toEqual(entry ? [entry] : []);
  });

  it('hides %% comment blocks line by line, skipping fenced code', () => {
    const text = '%%\nhidden\n%%\n```\n%%\n```\nafter\n';
    expect(Array.from(commentBlockLines(markedState(text).doc))).toEqual([0, 1, 1, 1, 0, 0, 0, 0, 0]);
    const list = decorationList(markedState(`${text}|`));
    has(list, 'hide "hidden"');
  });

  it('marks block ids with their line', () => {
    const state = markedState('one\ntwo ^abc-1\n\n|');
    const { decorations } = buildInlineDecorations(state, [{ from: 0, to: state.doc.length }]);
    let attrs: Record<string, string> | undefined;
    decorations.between(0, state.doc.length, (_f, _t, d) => {
      if (d.spec.class === 'md-block-id') attrs = d.spec.attributes;
    });
    expect(attrs).toMatchObject({ 'data-block-id': 'abc-1', 'data-block-line': '1' });
  });

  it.each([
    ['<u>x</u> y', ['hide "<u>"', 'mark "x" md-u', 'hide "</u>"']],
    ['<kbd>K</kbd> y', ['mark "K" md-kbd']],
    ['a<br>b', ['replace "<br>" LineBreakWidget']],
    ['<abbr>W</abbr> y', ['replace "<abbr>W</abbr>" InlineHtmlWidget']],
    ['</b> y', ['mark "</b>" md-meta']],
    ['<i>open y', ['mark "<i>" md-meta']],
    ['a <img src="p.png" alt="P"> b', ['replace "<img src=\\"p.png\\" alt=\\"P\\">" InlineImageWidget']],
    ['a <span class="x sidenote">note <b>b</b></span> z', ['hide "<span class=\\"x sidenote\\">"', 'mark "b" md-strong']],
  ])('inline HTML %j', (text, entries) => {
    const list = decorationList(markedState(`${text}\n\n|`));
    for (const entry of entries) has(list, entry);
  });

  it('shows the tags of a touched pair as syntax', () => {
    has(decorationList(markedState('<u>x|</u>')), 'mark "<u>" md-meta');
  });

  it('shows a touched image tag as source followed by the image', () => {
    const list = decorationList(markedState('a <img src="p.png">| b'));
    has(list, 'mark "<img src=\\"p.png\\">" md-meta md-image-source');
    has(list, 'widget "" InlineImageWidget');
  });

  it('leaves sidenote spans and everything inside them to the margin layout while it is on', () => {
    const list = decorationList(markedState('a <span class="sidenote">note <b>b</b></span> z\n\n|', { extensions: [sidenoteLayoutFacet.of(true)] }));
    expect(list.filter((entry) => /<\/?(span|b)/.test(entry))).toEqual([]);
  });

  it('renders an inline image through the host, and a broken label without a source', () => {
    const parent = document.body.appendChild(document.createElement('div'));
    const host = { resolveImage: (src: string) => `app://localhost/ws/${src}` };
    const view = new EditorView({
      parent, state: EditorState.create({
        doc: 'x <img src="a b.png" alt="pic" width="40" style="width:9px;background:url(evil)"> and <img alt="none">',
        extensions: [markdownSupport(), livePreview(), editorHostFacet.of(host)],
      }),
    });
    const [image, broken] = view.contentDOM.querySelectorAll<HTMLElement>('.md-image');
    const img = image.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('app://localhost/ws/a b.png');
    expect([img.alt, img.getAttribute('width'), img.getAttribute('style')]).toEqual(['pic', '40', 'width:9px;background:evil)']);
    expect(broken.classList.contains('md-image-broken')).toBe(true);
    expect(broken.querySelector('.md-image-broken-label')?.getAttribute('title')).toBe('Empty image path');
    view.destroy();
    parent.remove();
  });

  it('cleans inline styles', () => {
    expect(safeInlineStyle('color:red;background:url(x);position: fixed;width:expression(1)')).toBe('color:red;background:x); fixed;width:1)');
  });
});

describe('skipped blocks and source marks', () => {
  it('does not decorate inside code, math, tables, HTML blocks and front matter', () => {
    const text = '---\nt: **x**\n---\n\n```\n**x** #tag\n```\n\n$$\n**x**\n$$\n\n| a | b |\n|---|---|\n| **x** | y |\n\n|';
    const list = decorationList(markedState(text));
    expect(list.filter((e) => e.includes('**') || e.includes('md-tag'))).toEqual([]);
  });

  it('marks inline code and highlight content in source mode', () => {
        const state = markedState('`c` ==🔴r== ==p==');
    const out: string[] = [];
    buildSourceMarks(state, [{ from: 0, to: state.doc.length }]).between(0, state.doc.length, (f, t, d) => {
      out.push(`${state.sliceDoc(f, t)} ${d.spec.class}`);
    });
    expect(out).toEqual(['c md-source-code', 'r md-mark md-mark-red', 'p md-mark']);
  });
});

describe('decorations follow the viewport', () => {
  it('builds only inside the given ranges', () => {
        const lines = Array.from({ length: 2000 }, (_, i) => `line **${i}**`).join('\n');
    const state = markedState(`${lines}|`);
    const { decorations } = buildInlineDecorations(state, [{ from: 0, to: 200 }]);
    let last = 0;
    decorations.between(0, state.doc.length, (_f, t) => {
      last = Math.max(last, t);
    });
    expect(last).toBeLessThan(260);
  });
});

it('keeps decorations when the view is real', () => {
  const parent = document.createElement('div');
  document.body.append(parent);
  const view = new EditorView({ parent, state: markedState('**x**') });
  view.dispatch({ selection: EditorSelection.cursor(5) });
  expect(view.contentDOM.textContent).toContain('x');
  view.destroy();
});


describe('decorations kept across edits past what they read', { timeout: 30_000 }, () => {
  const blocks = ['# Head **b** and *e*', 'Para with `code`, ==mark==, [a link](https://e.com) and #tag', '1. one\n2. two\n3. three',
    '- [ ] task [priority:: A]\n  - nested', '> [!tip] Title\n> body', '```js\nconst x = 1;\n```', '%%\nhidden\n%%', 'Setext line',
    '| a | b |', 'Lazy line after', 'Ref[^n] here', '[^n]: note'];
  const inserts = ['x', '\n', '```', '```js', '%%', '===', '4. four', '- more', '> lazy', '|---|---|', '[^m]', '\n\n', '  - deep', '~~~'];
  const randomSource = (seed: number) => {
    let a = seed;
    const next = () => {
      a = (a * 1103515245 + 12345) % 2147483648;
      return a / 2147483648;
    };
    return { next, pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)] };
  };

  it.each([21, 22, 23, 24, 25])('hold only when a fresh build agrees, for edits just past what was read (seed %i)', (seed) => {
    const { next, pick } = randomSource(seed);
    const edits = [...inserts, '===\n', '10. ten\n', '|---|---|\n', '    - deeper\n', '> more\n', '- [ ] t\n', 'DEADLINE: <2020-01-01>\n',
      '  SCHEDULED: <2020-01-01>\n', '%%\n', '```\n', '```py\n'];
    let held = 0;
    for (let round = 0; round < 250; round++) {
      const doc = Array.from({ length: 12 }, () => pick(blocks)).join(pick(['\n\n', '\n']));
      let state = EditorState.create({
        doc, selection: { anchor: Math.floor(next() * doc.length) }, extensions: [markdownSupport(), editorFocusField],
      }).update({ effects: focusEffect.of(true) }).state;
      ensureSyntaxTree(state, state.doc.length, 5000);
      const ranges = [{ from: 0, to: Math.floor(next() * state.doc.length * 0.6) }];
      const built = buildInlineDecorations(state, ranges);
      if (built.reach >= state.doc.length) continue;
      const from = Math.min(state.doc.length, built.reach + pick([0, 0, 1, 2, Math.floor(next() * 40)]));
      const to = Math.min(state.doc.length, from + (next() < 0.3 ? Math.floor(next() * 10) : 0));
      const tr = state.update({ changes: { from, to, insert: next() < 0.3 ? 'x' : pick(edits) } });
      state = tr.state;
      ensureSyntaxTree(state, state.doc.length, 5000);
      if (!inlineDecorationsHold(built, ranges, tr.startState, state, tr.changes)) continue;
      held++;
      const fresh = buildInlineDecorations(state, ranges);
      expect(RangeSet.eq([built.decorations.map(tr.changes)], [fresh.decorations]), `${JSON.stringify(tr.startState.doc.toString())} + ${from}`).toBe(true);
      expect(RangeSet.eq([built.atomic.map(tr.changes)], [fresh.atomic])).toBe(true);
    }
    expect(held).toBeGreaterThan(50);
  });

  /** Finishes the parse, then checks the plugin's decorations against a fresh build. */
  const expectFreshAfterParse = (view: EditorView, step: number) => {
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({});
    const plugin = view.plugin(inlinePreviewPlugin)!;
    const fresh = buildInlineDecorations(view.state, view.visibleRanges);
    expect(RangeSet.eq([plugin.decorations], [fresh.decorations]), `step ${step}`).toBe(true);
    expect(RangeSet.eq([plugin.atomic], [fresh.atomic]), `step ${step}`).toBe(true);
    // Equal sets may still hold a range twice: the sizes tell.
    expect([plugin.decorations.size, plugin.atomic.size], `step ${step}`).toEqual([fresh.decorations.size, fresh.atomic.size]);
  };

  it.each([31, 32, 33])('match a fresh build while typing in view, rebuilding only the blocks around it (seed %i)', (seed) => {
    const { next, pick } = randomSource(seed);
    const text = Array.from({ length: 120 }, () => pick(blocks)).join(next() < 0.5 ? '\n\n' : '\n');
    const parent = document.body.appendChild(document.createElement('div'));
    const view = new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [markdownSupport(), livePreview()] }) });
    view.dispatch({ effects: focusEffect.of(true) });
    let partial = 0;
    for (let step = 0; step < 150; step++) {
      const shown = view.visibleRanges[0];
      const at = shown.from + Math.floor(next() * (shown.to - shown.from));
      const insert = next() < 0.8 ? pick(['x', ' ', '*', '\n', '-', '>', '[', ']', '#']) : pick(inserts);
      const moveCursor = next() < 0.2;
      const shownBefore = view.visibleRanges;
      const tr = view.state.update({
        changes: { from: at, insert }, selection: { anchor: moveCursor ? Math.floor(next() * (at + 1)) : at + insert.length }, userEvent: 'input.type',
      });
      view.dispatch(tr);
      if (dirtyBlocks(tr, view.visibleRanges, shownBefore)) partial++;
      expectFreshAfterParse(view, step);
    }
    view.destroy();
    parent.remove();
    expect(partial).toBeGreaterThan(10); // the partial rebuild ran, not only whole builds
  });

  it.each([[11, false], [12, true]])('match a fresh build after every random edit (seed %i, footnotes %s)', (seed, footnotes) => {
    const { next, pick } = randomSource(seed);
    const text = Array.from({ length: 200 }, () => pick(blocks.filter((b) => footnotes || !b.includes('^')))).join('\n\n');
    const parent = document.body.appendChild(document.createElement('div'));
    const view = new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [markdownSupport(), livePreview()] }) });
    view.dispatch({ effects: focusEffect.of(true) });
    let pastReach = 0;
    for (let step = 0; step < 120; step++) {
      const before = buildInlineDecorations(view.state, view.visibleRanges);
      const end = view.visibleRanges[view.visibleRanges.length - 1]?.to ?? 0;
      const near = Math.max(0, Math.min(view.state.doc.length, end + Math.floor((next() - 0.3) * 300)));
      const from = next() < 0.6 ? near : Math.floor(next() * view.state.doc.length);
      const to = Math.min(view.state.doc.length, from + (next() < 0.3 ? Math.floor(next() * 20) : 0));
      const moveCursor = next() < 0.3;
      const cursor = moveCursor ? Math.floor(next() * view.state.doc.length) : Math.min(view.state.selection.main.head, from);
      if (from > before.reach && !before.wholeDocument) pastReach++;
      view.dispatch({ changes: { from, to, insert: pick(inserts) }, selection: { anchor: cursor }, userEvent: 'input.type' });
      expectFreshAfterParse(view, step);
    }
    expect(pastReach).toBeGreaterThan(25);
    view.destroy();
    parent.remove();
  });
});

describe('widgets after text typed ahead of them', () => {
  // Typing ahead of a widget moves it without drawing it again; its handlers
  // must then act on where it is now, not where it was first drawn.
  const opened: number[] = [];
  const host = { openTaskProperties: (lineStart: number) => opened.push(lineStart) };
  it.each([
    ['task box', 'intro\n\n- [ ] task\n', '.md-task-checkbox', (view: EditorView) => expect(view.state.sliceDoc()).toContain('- [x] task')],
    ['task keyword', 'intro\n\n- TODO write\n', '.md-task-state', (view: EditorView) => expect(view.state.sliceDoc()).toContain('- DOING write')],
    ['callout fold', 'intro\n\n> [!tip]- Title\n> body\n', '.md-alert-fold', (view: EditorView) => expect(view.state.sliceDoc()).toContain('> [!tip]+ Title')],
    ['task chip', 'intro\n\n- [ ] task\n  DEADLINE: <2020-01-03>\n', '.md-task-chip', (view: EditorView) => {
      expect(opened.pop()).toBe(view.state.doc.line(4).from);
    }],
    ['list fold', 'intro\n\n- item\n  - nested\n  - more\n', '.md-list-fold', (view: EditorView) => {
      const ranges: string[] = [];
      foldedRanges(view.state).between(0, view.state.doc.length, (from, to) => void ranges.push(view.state.sliceDoc(from, to)));
      expect(ranges).toEqual(['\n  - nested\n  - more']);
    }],
    // Every parse runs to the end: a parse cut short by its time budget would draw the widget
    // again once it caught up, which is not what this table is about.
  ])('%s', (_name, text, selector, check) => {
    const parent = document.body.appendChild(document.createElement('div'));
    const state = EditorState.create({ doc: text, extensions: [markdownSupport(), livePreview(), codeFolding(), editorHostFacet.of(host)] });
    ensureSyntaxTree(state, state.doc.length, 5000);
    const view = parsedToEnd(() => new EditorView({ parent, state: state.update({}).state }));
    const element = view.contentDOM.querySelector<HTMLElement>(selector)!;
    expect(element).not.toBeNull();
    parsedToEnd(() => {
      view.dispatch({ changes: { from: 0, insert: 'more ' }, userEvent: 'input.type' });
      view.dispatch({ changes: { from: view.state.doc.line(1).to, insert: '\nanother line' }, userEvent: 'input.type' });
    });
    expect(view.contentDOM.contains(element)).toBe(true);
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    check(view);
    view.destroy();
    parent.remove();
  });
});
