import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { parseCaptionComment } from '../image-layout';
import { buildInlineDecorations } from '../live-preview/build';
import { livePreview } from '../live-preview/plugin';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { markedState } from '../live-preview/test-support';
import { captionLead, captionOrder, numberedImages } from './caption-order';
import { caretAfterLine, caretBeforeLine } from './image-caret';
import { IMAGE_REMOVED_TEXT, LONG_PRESS_MS, LONG_PRESS_SLOP } from './figure-select';
import { galleries } from './galleries';
import { ImageWidget, type ImageSpec } from './image-decorations';
import { figureMoreItems } from './image-menus';
import { closeImageViewer } from './lightbox';
import { clearImageFailures, recordImageFailure } from './failures';

const views: EditorView[] = [];
afterEach(() => {
  views.splice(0).forEach((v) => v.destroy());
  closeImageViewer();
  clearImageFailures();
  vi.useRealTimers();
});

/** The line numbers of the numbered images of `text`, with their indexes. */
function numbered(text: string): [number, number][] {
  const state = markedState(`|${text}`, { focused: false });
  const index = numberedImages(state.doc, []);
  return [...index].map(([from, i]) => [state.doc.lineAt(from).number, i]);
}

describe('figure numbering', () => {
  it('counts captioned images alone on their line, outside code, front matter and galleries', () => {
    const text = [
      '---', 'cover: ![Front|cap](f.png)', '---', // 1-3
      '<!-- velk-caption -->', // 4
      '![A cat|cap](a.png)', // 5: numbered
      '![plain](b.png)', // 6: alt text only, no caption shown
      'text ![inline|300](c.png)', // 7: not alone
      '![[d.png|Dog]]', // 8: an image embed shows its caption
      '![[note|Alias]]', // 9: a note embed
      '```', '![In code|cap](e.png)', '```', // 10-12
      '<!-- velk-gallery columns=2 gap=8 -->', '![G|cap](g.png)', '![H|cap](h.png)', '<!-- /velk-gallery -->', // 13-16
      '![Hidden|cap|nocap](i.png)', // 17
      '> - ![Quoted|300](q.png)', // 18: numbered
      '[![Linked|cap](l.png)](https://x.org)', // 19: a linked image shows inline
      '![a|cap](x.png) and ![b|cap](y.png)', // 20: two images
      '![Spaced|cap](my pic.png)', // 21: numbered
    ].join('\n');
    const state = markedState(`|${text}`, { focused: false });
    const order = captionOrder(state)!;
    expect([...order.index].map(([from, i]) => [state.doc.lineAt(from).number, i])).toEqual([[5, 0], [8, 1], [18, 2], [21, 3]]);
  });

  it('needs a comment that switches numbering on', () => {
    expect(captionOrder(markedState('|![A|cap](a.png)', { focused: false }))).toBeNull();
    expect(captionOrder(markedState('|<!-- velk-caption number=off -->\n![A|cap](a.png)', { focused: false }))).toBeNull();
    expect(numbered('![A|cap](a.png)\n\n![B|right](b.png)')).toEqual([[1, 0], [3, 1]]);
  });

  it.each([
    ['<!-- velk-caption -->', 0, '图 1 ·'],
    ['<!-- velk-caption start=3 prefix="Fig." sep=":" -->', 1, 'Fig. 4 :'],
    ['<!-- velk-caption prefix=none -->', 0, '1 ·'],
    ['<!-- velk-caption sep=none -->', 2, '图 3'],
  ])('%s gives image %i the lead %s', (comment, index, lead) => {
    expect(captionLead(parseCaptionComment(comment), index)).toBe(lead);
  });

  it('shows the number before the caption of the live figure and renumbers after an earlier caption', () => {
    const host = editorHostFacet.of({ resolveImage: () => 'blob:x' });
    const captions = (text: string) => {
      const state = markedState(`|${text}`, { focused: false, extensions: [host] });
      const view = new EditorView({ state, parent: document.body });
      views.push(view);
      const { decorations } = buildInlineDecorations(state, [{ from: 0, to: state.doc.length }]);
      const out: string[] = [];
      decorations.between(0, state.doc.length, (_f, _t, deco) => {
        const widget = deco.spec.widget;
        if (widget instanceof ImageWidget) out.push(widget.toDOM(view).querySelector('figcaption')?.textContent ?? '');
      });
      return out;
    };
    const doc = '<!-- velk-caption -->\n\n![A cat|cap](a.png)\n\n![B dog|300](b.png)';
    expect(captions(doc)).toEqual(['图 1 · A cat', '图 2 · B dog']);
    expect(captions(`![First|cap](z.png)\n${doc}`)).toEqual(['图 1 · First', '图 2 · A cat', '图 3 · B dog']);
    expect(captions(doc.replace('<!-- velk-caption -->', ''))).toEqual(['A cat', 'B dog']);
  });
});

const spec = (to: number): ImageSpec => ({
  binding: { kind: 'markdown', raw: '![x|300](b.png)', target: 'b.png', title: null, from: 0 },
  src: 'b.png', layout: { caption: 'x', align: null, width: 300, height: null, hideCaption: false, forceCaption: false },
  title: null, block: true, embed: false, from: 0, to,
});

function figureView(options: { readOnly?: boolean; outline?: boolean; notify?: (m: string) => void } = {}) {
  const extensions = [
    editorHostFacet.of({ resolveImage: () => 'blob:b', ...(options.notify ? { notify: options.notify } : {}) }),
    ...(options.readOnly ? [EditorState.readOnly.of(true)] : []),
    ...(options.outline ? [outlineDocumentFacet.of(true)] : []),
  ];
  const view = new EditorView({ state: markedState('|![x|300](b.png)\n\n![y|300](c.png)', { focused: false, extensions }), parent: document.body });
  views.push(view);
  const figure = () => {
    const element = new ImageWidget(spec(15)).toDOM(view);
    document.body.append(element);
    return element;
  };
  return { view, figure };
}

const lightbox = () => document.querySelector('.velk-lightbox');

describe('clicks on a figure', () => {
  it('selects one figure per editor by a press that moves the caret beside it; a press elsewhere clears it; a double-click opens the viewer', async () => {
    const text = 'start\n![x|300](b.png)\n\n![y|300](c.png)\nend';
    const view = new EditorView({
      state: markedState(`|${text}`, { focused: false, extensions: [editorHostFacet.of({ resolveImage: () => 'blob:b' }), livePreview(), galleries()] }),
      parent: document.body,
    });
    views.push(view);
    const figures = () => [...view.contentDOM.querySelectorAll<HTMLElement>('figure.md-image-figure')];
    const press = (element: Element) => {
      // happy-dom reports selection changes inside the editor's own update of a focused editor.
      view.contentDOM.blur();
      element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    };
    expect(figures()).toHaveLength(2);
    press(figures()[0]!.querySelector('img')!);
    expect(view.state.doc.toString()).toBe(text);
    expect(view.state.selection.main.head).toBe('start'.length);
    const selected = () => figures().map((f) => f.classList.contains('is-selected'));
    expect(selected()).toEqual([true, false]);
    // The second figure follows an image and a blank line: a new line is made before it.
    press(figures()[1]!);
    expect(view.state.doc.toString()).toBe(text.replace('\n\n', '\n\n\n'));
    // On a busy machine the parse may not reach the second figure within its time slice:
    // the blocks are caught up as the parse goes on.
    await vi.waitFor(() => expect(selected()).toEqual([false, true]));
    press(figures()[1]!);
    expect(selected()).toEqual([false, false]);
    const a = figures()[0]!;
    press(a);
    expect(selected()).toEqual([true, false]);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(selected()).toEqual([false, false]);
    press(a.querySelector('.md-image-more')!);
    expect(selected()).toEqual([false, false]);
    expect(lightbox()).toBeNull();
    a.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(lightbox()).not.toBeNull();
  });

  it('selects the figure redrawn when a line had to be made before it', () => {
    const view = new EditorView({
      state: markedState('|![x|300](b.png)\ntext', { focused: false, extensions: [editorHostFacet.of({ resolveImage: () => 'blob:b' }), livePreview(), galleries()] }),
      parent: document.body,
    });
    views.push(view);
    view.contentDOM.querySelector('figure img')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
    expect(view.state.doc.toString()).toBe('\n![x|300](b.png)\ntext');
    expect(view.state.selection.main.head).toBe(0);
    expect(view.contentDOM.querySelector('figure')?.classList.contains('is-selected')).toBe(true);
  });

  it('opens the viewer on a click in a read-only editor', () => {
    const { figure } = figureView({ readOnly: true });
    const a = figure();
    a.click();
    expect(a.classList.contains('is-selected')).toBe(false);
    expect(lightbox()?.querySelector('.is-danger')).toBeNull();
  });

  it('selects on a long press in an outline document; a click opens the viewer with a delete action', () => {
    vi.useFakeTimers();
    const notify = vi.fn();
    const { view, figure } = figureView({ outline: true, notify });
    const a = figure();
    const press = (type: string, x = 0) => a.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, clientX: x, clientY: 0 }));
    press('pointerdown');
    press('pointermove', LONG_PRESS_SLOP + 1);
    vi.advanceTimersByTime(LONG_PRESS_MS);
    expect(a.classList.contains('is-selected')).toBe(false);
    press('pointerdown');
    vi.advanceTimersByTime(LONG_PRESS_MS);
    press('pointerup');
    a.click();
    expect(a.classList.contains('is-selected')).toBe(true);
    expect(lightbox()).toBeNull();
    a.click();
    lightbox()!.querySelector<HTMLButtonElement>('.is-danger')!.click();
    expect(view.state.doc.toString()).toBe('\n![y|300](c.png)');
    expect(notify).toHaveBeenCalledWith(IMAGE_REMOVED_TEXT(), 'success');
  });
});

describe('the figure menu', () => {
  it('offers to open the attachment of a local image when the host can', () => {
    const openImageFile = vi.fn();
    const view = new EditorView({ state: markedState('|![x|300](b.png)', { extensions: [editorHostFacet.of({ openImageFile })] }), parent: document.body });
    views.push(view);
    const items = (target: string) => figureMoreItems(view, { ...spec(15).binding!, target }, spec(15).layout, { image: null, editCaption: () => undefined });
    const open = items('pics/b.png').find((i) => i.label === '打开附件' || i.label === 'Open attachment');
    open!.run!();
    expect(openImageFile).toHaveBeenCalledWith('pics/b.png');
    expect(items('https://x.org/b.png').some((i) => i.label === '打开附件' || i.label === 'Open attachment')).toBe(false);
    const bare = new EditorView({ state: markedState('|![x|300](b.png)'), parent: document.body });
    views.push(bare);
    expect(figureMoreItems(bare, spec(15).binding!, spec(15).layout, { image: null, editCaption: () => undefined })
      .some((i) => i.label === '打开附件' || i.label === 'Open attachment')).toBe(false);
  });
});

describe('the caret beside an image', () => {
  /** The note after the caret was placed after (or before) the image on `line`, with the caret as `|`. */
  const placed = (text: string, line: number, side: 'after' | 'before') => {
    let state = markedState(`|${text}`, { focused: false });
    state = state.update(side === 'after' ? caretAfterLine(state, line) : caretBeforeLine(state, line)).state;
    const head = state.selection.main.head;
    return state.doc.sliceString(0, head) + '|' + state.doc.sliceString(head);
  };
  it.each([
    ['a\n![x](a.png)\nb', 2, 'after', 'a\n![x](a.png)\n|b'],
    ['a\n![x](a.png)\nb', 2, 'before', 'a|\n![x](a.png)\nb'],
    ['![x](a.png)', 1, 'after', '![x](a.png)\n|'],
    ['![x](a.png)', 1, 'before', '|\n![x](a.png)'],
    ['![x](a.png)\n![y](b.png)', 1, 'after', '![x](a.png)\n|\n![y](b.png)'],
    ['![x](a.png)\n\n![y](b.png)', 1, 'after', '![x](a.png)\n|\n\n![y](b.png)'],
    ['![x](a.png)\n\ntext', 1, 'after', '![x](a.png)\n|\ntext'],
    ['| a |\n| - |\n| 1 |\n![x](a.png)', 4, 'before', '| a |\n| - |\n| 1 |\n|\n![x](a.png)'],
    ['```\ncode\n```\n![x](a.png)\n', 4, 'before', '```\ncode\n```\n|\n![x](a.png)\n'],
  ] as const)('%j, line %i, %s', (text, line, side, expected) => {
    expect(placed(text, line, side)).toBe(expected);
  });
});

describe('a broken figure', () => {
  it('drops its tools and shows its source on a click when it can be edited', () => {
    recordImageFailure('b.png');
    const view = new EditorView({ state: markedState('|![x|300](b.png)', { focused: false }), parent: document.body });
    views.push(view);
    const figure = new ImageWidget(spec(15)).toDOM(view);
    expect(figure.className).toBe('md-image md-image-figure md-image-broken is-broken');
    expect(figure.querySelector('.md-image-tools, .md-image-resize, .md-image-size-badge, img')).toBeNull();
    const label = figure.querySelector<HTMLElement>('.md-image-broken-label')!;
    expect([label.classList.contains('is-editable'), label.title.split('\n')[0]]).toEqual([true, 'Image not found: b.png']);
    label.click();
    expect(view.state.selection.main.head).toBe(2);
    const readOnly = new EditorView({ state: markedState('|![x|300](b.png)', { focused: false, extensions: [EditorState.readOnly.of(true)] }), parent: document.body });
    views.push(readOnly);
    const shown = new ImageWidget(spec(15)).toDOM(readOnly).querySelector<HTMLElement>('.md-image-broken-label')!;
    expect([shown.classList.contains('is-editable'), shown.title]).toEqual([false, 'Image not found: b.png']);
  });
});
