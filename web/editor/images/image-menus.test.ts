import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { markdownSupport } from '../core/markdown-language';
import { editorFocusField } from '../live-preview/reveal';
import { galleries } from './galleries';
import { revealedGalleryField } from './image-selection';
import { convertImgTag, figureMoreItems, galleryCellItems, htmlImageItems, imageAt, imageContextItems, replacedSource } from './image-menus';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function view(doc: string, host = {}): EditorView {
  const v = new EditorView({
    state: EditorState.create({ doc, selection: EditorSelection.single(0), extensions: [markdownSupport(), editorFocusField, galleries(), editorHostFacet.of(host)] }),
    parent: document.body,
  });
  views.push(v);
  return v;
}

const labels = (items: { label?: string; separator?: boolean }[]) => items.filter((i) => !i.separator).map((i) => i.label);
const run = (items: { label?: string; run?: () => void }[], label: string) => items.find((i) => i.label === label)!.run!();

describe('the figure menu', () => {
  it('offers sizes with the current one checked, the remembered width, the caption toggle and grouping', () => {
    const v = view('![x|320](a.png)\n![](b.png)', { imageWidthHabit: () => 550 });
    const found = imageAt(v, 0, 15)!;
    const items = figureMoreItems(v, found.binding, found.layout, { image: null, editCaption: () => undefined });
    expect(labels(items)).toEqual(['Original size', '240 px', '320 px', '480 px', '640 px', 'Last used 550 px', 'Hide caption', 'Combine into gallery', 'Edit source']);
    expect(items.filter((i) => i.checked).map((i) => i.label)).toEqual(['320 px']);
    run(items, 'Last used 550 px');
    expect(v.state.doc.line(1).text).toBe('![x|550](a.png)');
    const again = imageAt(v, 0, 15)!;
    run(figureMoreItems(v, again.binding, again.layout, { image: null, editCaption: () => undefined }), 'Hide caption');
    expect(v.state.doc.line(1).text).toBe('![x|550|nocap](a.png)');
  });

  it('asks for a caption on an image without one and leaves out grouping for a lone image', () => {
    const v = view('![](a.png)');
    const editCaption = vi.fn();
    const found = imageAt(v, 0, v.state.doc.length)!;
    const items = figureMoreItems(v, found.binding, found.layout, { image: null, editCaption });
    expect(labels(items)).toEqual(['Original size', '240 px', '320 px', '480 px', '640 px', 'Add caption…', 'Edit source']);
    run(items, 'Add caption…');
    expect(editCaption).toHaveBeenCalledOnce();
  });
});

describe('the image context menu', () => {
  it('replaces the source through the picker, keeping fields and title, and deletes the image line', async () => {
    const pickImage = vi.fn(async () => ['pics/new one.png']);
    const v = view('before\n![Sky|center](old.png "T")\nafter', { pickImage });
    const found = imageAt(v, 7, 7 + '![Sky|center](old.png "T")'.length)!;
    const items = imageContextItems(v, found.binding, found.layout, { image: null, editCaption: () => undefined });
    expect(labels(items)).toEqual(['Preview image', 'Edit caption…', 'Replace image…', 'Edit source', 'Delete image']);
    expect(items[0]!.disabled).toBe(true);
    run(items, 'Replace image…');
    await vi.waitFor(() => expect(v.state.doc.line(2).text).toBe('![Sky|center](<pics/new one.png> "T")'));
    expect(pickImage).toHaveBeenCalledWith({ currentSrc: 'old.png' });
    const now = imageAt(v, 7, v.state.doc.line(2).to)!;
    run(imageContextItems(v, now.binding, now.layout, { image: null, editCaption: () => undefined }), 'Delete image');
    expect(v.state.doc.toString()).toBe('before\nafter');
  });

  it.each([
    [{ kind: 'wikilink', raw: '![[a.png|x|300]]', target: 'a.png' }, 'b.png', '![[b.png|x|300]]'],
    [{ kind: 'wikilink', raw: '![[a.png|x]]', target: 'a.png' }, 'https://x.org/b.png', '![x](https://x.org/b.png)'],
    [{ kind: 'markdown', raw: '![x](a.png)', target: 'a.png' }, 'c (1).png', '![x](<c (1).png>)'],
  ] as const)('replaces %j with %s', (binding, next, expected) => {
    expect(replacedSource({ ...binding, title: null, from: 0 }, next)).toBe(expected);
  });
});

describe('gallery cells', () => {
  const doc = '<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)\n<!-- /velk-gallery -->';
  it('moves an image right by swapping its line and removes a cell line', () => {
    const v = view(doc);
    const items = galleryCellItems(v, [2, 3], 0, null, { missing: false });
    expect(items.find((i) => i.label === 'Move left')!.disabled).toBe(true);
    run(items, 'Move right');
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=2 gap=8 -->\n![](b.png)\n![](a.png)\n<!-- /velk-gallery -->');
    run(galleryCellItems(v, [2, 3], 1, null, { missing: true }), 'Delete image');
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=2 gap=8 -->\n![](b.png)\n<!-- /velk-gallery -->');
  });

  it('edits the source of a cell: the cursor on its line, the gallery revealed', () => {
    const v = view(doc);
    run(galleryCellItems(v, [2, 3], 1, null, { missing: false }), 'Edit source');
    expect(v.state.selection.main.head).toBe(v.state.doc.line(3).from);
    expect(v.state.field(revealedGalleryField)).toEqual({ from: 0, to: doc.length });
  });
});

describe('images in HTML', () => {
  it.each([
    ['<img src="pics/a.png" alt="A cat" width="300">', 'markdown', '![A cat|300](pics/a.png)'],
    ['<img src="pics/a b.png" width="300" height="200">', 'markdown', '![|300x200](<pics/a b.png>)'],
    ['<img src="pics/a.png" alt="A|B">', 'wikilink', '![[pics/a.png|A B]]'],
    ['<img src="https://x.org/a.png">', 'wikilink', null],
  ] as const)('%s as %s', (tag, to, expected) => expect(convertImgTag(tag, to)).toBe(expected));

  it('converts a lone tag in place and refuses a wiki embed of a remote image', () => {
    const v = view('<img src="https://x.org/a.png" alt="r">\n\ntext');
    const image = document.createElement('img');
    image.setAttribute('src', 'https://x.org/a.png');
    const copied: string[] = [];
    const items = htmlImageItems(v, image, { from: 0, to: 39 }, (text) => copied.push(text));
    expect(items.find((i) => i.label === 'Convert to wikilink image')!.disabled).toBe(true);
    run(items, 'Copy image URL');
    expect(copied).toEqual(['https://x.org/a.png']);
    run(items, 'Convert to Markdown image');
    expect(v.state.doc.toString()).toBe('![r](https://x.org/a.png)\n\ntext');
  });
});
