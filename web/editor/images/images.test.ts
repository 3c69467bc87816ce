import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { parseImageAlt } from '../image-layout';
import { captionedLayout, deleteImage, imageSourceText, locateImage, resizedWidth, writeImageLayout, type ImageBinding } from './figure-edit';
import { editorHostFacet } from '../core/editor-host';
import { decorationList, markedState } from '../live-preview/test-support';
import type { Workspace } from '../../workspace/types';
import { clearImageFailures, failedRecently, FAILURE_MS, recordImageFailure } from './failures';
import { aloneOnLine, ImagePathWidget, ImageWidget, parseMarkdownImage } from './image-decorations';
import { closeImageViewer, downloadName, openImageViewer, stepZoom } from './lightbox';
import { insertImageReference } from './insert-image';
import { changesImages, frontMatterRootUrl, ImageUrlCache, imageCandidates, MissingImageRetry, type ImageOwner } from './resolve-image';

function fakeWorkspace(files: Record<string, string>): Workspace {
  return {
    id: 'w',
    readBlob: vi.fn(async (path: string) => (path in files ? new Blob([files[path]!]) : null)),
  } as unknown as Workspace;
}

describe('resolving image references', () => {
  const workspace = fakeWorkspace({ 'notes/a.png': 'A', 'notes/assets/b.png': 'B', 'pics/c.png': 'C' });
  const owner: ImageOwner = { kind: 'workspace', workspace, path: 'notes/day.md', text: '' };

  function cache(found: Record<string, string> = {}) {
    let n = 0;
    const revoked: string[] = [];
    const c = new ImageUrlCache({
      readDisk: async () => null,
      findByName: (ref) => (ref in found ? { workspace, path: found[ref]! } : null),
      createObjectURL: () => `blob:${++n}`,
      revokeObjectURL: (url) => void revoked.push(url),
    });
    return { c, revoked };
  }

  it('passes remote and inline addresses through and makes protocol-relative ones https', () => {
    const { c } = cache();
    expect(c.resolve('https://x.org/a.png', owner)).toBe('https://x.org/a.png');
    expect(c.resolve('data:image/png;base64,AA', owner)).toBe('data:image/png;base64,AA');
    expect(c.resolve('//cdn.org/a.png', owner)).toBe('https://cdn.org/a.png');
    expect(c.resolve('', owner)).toBeNull();
  });

  it('reads against the note folder, the root URL, the index and the assets folders, caching one URL per file', async () => {
    const { c, revoked } = cache({ 'c.png': 'pics/c.png' });
    expect(await c.resolve('a.png?x=1#y', owner)).toBe('blob:1');
    expect(await c.resolve('./a%2Epng', owner)).toBe('blob:1');
    expect(await c.resolve('b.png', owner)).toBe('blob:2');
    expect(await c.resolve('c.png', owner)).toBe('blob:3');
    expect(await c.resolve('missing.png', owner)).toBeNull();
    expect([...c.missing]).toEqual(['missing.png']);
    c.revokeAll();
    expect(revoked).toEqual(['blob:1', 'blob:2', 'blob:3']);
    expect(c.missing.size).toBe(0);
  });

  it('locates the file a reference shows, for opening it; addresses and missing files have none', async () => {
    const { c } = cache({ 'c.png': 'pics/c.png' });
    expect(await c.locate('b.png', owner)).toEqual({ workspace, path: 'notes/assets/b.png' });
    expect(await c.locate('c.png', owner)).toEqual({ workspace, path: 'pics/c.png' });
    expect(await c.locate('https://x.org/c.png', owner)).toBeNull();
    expect(await c.locate('missing.png', owner)).toBeNull();
  });

  it('drops answers that arrive after the URLs were revoked', async () => {
    const { c, revoked } = cache();
    const pending = c.resolve('a.png', owner);
    c.revokeAll();
    expect(await pending).toBeNull();
    expect(revoked).toEqual(['blob:1']);
  });

  it('uses typora-root-url for rooted references and tries the assets folders of desktop documents', () => {
    const text = '---\ntypora-root-url: ../pics\n---\n';
    expect(frontMatterRootUrl(text)).toBe('../pics');
    expect(imageCandidates('/c.png', { ...owner, text })).toEqual([{ workspace, path: 'pics/c.png' }]);
    expect(imageCandidates('../../x.png', owner)).toEqual([]);
    expect(imageCandidates('p.png', { kind: 'desktop', path: '/d/note.md', text: '' })).toEqual([
      { disk: '/d/p.png' }, { disk: '/d/assets/p.png' }, { disk: '/d/note.assets/p.png' },
    ]);
  });

  it('retries missing images only when the missing set or the revision moved', () => {
    vi.useFakeTimers();
    const missing = new Set<string>();
    const retry = vi.fn();
    const r = new MissingImageRetry(() => missing, retry);
    r.indexChanged(1);
    vi.advanceTimersByTime(400);
    expect(retry).not.toHaveBeenCalled();
    missing.add('x.png');
    r.indexChanged(1);
    vi.advanceTimersByTime(399);
    expect(retry).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    r.indexChanged(1);
    vi.advanceTimersByTime(400);
    r.indexChanged(2);
    vi.advanceTimersByTime(400);
    expect(retry).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
  });
});

describe('image syntax', () => {
  it.each([
    ['![a](x.png)', { alt: 'a', src: 'x.png', title: null }],
    ['![a|300](<my pic.png> "T \\"q\\"")', { alt: 'a|300', src: 'my pic.png', title: 'T "q"' }],
    ['![a](my image.png)', { alt: 'a', src: 'my image.png', title: null }],
  ])('%s', (text, expected) => expect(parseMarkdownImage(text)).toEqual(expected));

  it('tells block images from inline ones', () => {
    expect(aloneOnLine('- ![](a.png)', 2, 12)).toBe(true);
    expect(aloneOnLine('> ![](a.png) ', 2, 12)).toBe(true);
    expect(aloneOnLine('see ![](a.png)', 4, 14)).toBe(false);
  });
});

describe('image decorations', () => {
  afterEach(() => clearImageFailures());

  it('shows inline images, figures with captions, and the source at the cursor', () => {
    const list = decorationList(markedState('|text ![](a.png) more\n\n![x|300](b.png)\n\n![a](my image.png)\n\n![n](note.md)'));
    expect(list.filter((d) => d.includes('ImageWidget'))).toEqual([
      'replace "![](a.png)" ImageWidget', 'replace "![x|300](b.png)" ImageWidget', 'replace "![a](my image.png)" ImageWidget',
    ]);
    expect(list.find((d) => d.startsWith('line 3'))).toMatch(/md-image-line/);
    expect(list.find((d) => d.startsWith('line 1'))).not.toMatch(/md-image-line/);
    const revealed = decorationList(markedState('|![x|300](b.png)'));
    expect(revealed).toContain('mark "![x|300](b.png)" md-meta md-image-source');
    expect(revealed).toContain('widget "" ImageWidget');
  });

  it('asks for the path of an image without one while the cursor is elsewhere', async () => {
    expect(decorationList(markedState('text|\n![a]()'))).toContain('replace "![a]()" ImagePathWidget');
    expect(decorationList(markedState('text\n![a]()|')).some((d) => d.includes('ImagePathWidget'))).toBe(false);
    const pickExternalImage = vi.fn(async () => 'assets/b c.png');
    const view = new EditorView({ state: markedState('x\n![a]()', { extensions: [editorHostFacet.of({ pickExternalImage })] }), parent: document.body });
    // The test page has no real selection to hand the focus to.
    view.focus = () => undefined;
    const widget = new ImagePathWidget('a', 2, 8).toDOM(view);
    expect(widget.textContent).toContain('![a](');
    const input = widget.querySelector('input')!;
    input.value = 'pics/d.png';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(view.state.doc.toString()).toBe('x\n![a](pics/d.png)');
    view.dispatch({ changes: { from: 2, to: view.state.doc.length, insert: '![a]()' } });
    (widget.querySelector('.md-image-url-external') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('x\n![a](<assets/b c.png>)'));
    view.destroy();
  });

  it('draws a figure with its width and caption, and a broken label for a recent failure', async () => {
    const state = markedState('![x|300](b.png)', { extensions: [editorHostFacet.of({ resolveImage: async () => 'blob:b' })] });
    const view = new EditorView({ state, parent: document.body });
    const spec = { binding: null, src: 'b.png', layout: { caption: 'x', align: null, width: 300, height: null, hideCaption: false, forceCaption: false }, title: null, block: true, embed: false, from: 0, to: 15 };
    const figure = new ImageWidget(spec).toDOM(view);
    expect(figure.className).toBe('md-image md-image-figure');
    expect(figure.querySelector('figcaption')?.textContent).toBe('x');
    await Promise.resolve();
    expect(figure.querySelector('img')?.getAttribute('src')).toBe('blob:b');
    recordImageFailure('b.png');
    const broken = new ImageWidget(spec).toDOM(view);
    expect(broken.classList.contains('md-image-broken')).toBe(true);
    expect(broken.querySelector('.md-image-broken-label')?.getAttribute('title')).toBe('Image not found: b.png');
    recordImageFailure('pics/e.png');
    const embed = new ImageWidget({ ...spec, src: 'pics/e.png', embed: true }).toDOM(view);
    expect(embed.querySelector('.md-image-broken-label')?.getAttribute('title')).toBe('Image failed to load: e.png');
    view.destroy();
  });

  it('previews a revealed image line without tools and hides the preview when the image fails', async () => {
    const state = markedState('![[b.png|300]]', { extensions: [editorHostFacet.of({ resolveImage: async () => 'blob:b' })] });
    const view = new EditorView({ state, parent: document.body });
    const spec = { binding: { kind: 'wikilink' as const, raw: '![[b.png|300]]', target: 'b.png', title: null, from: 0 }, src: 'b.png', layout: parseImageAlt('300'), title: null, block: true, embed: true, from: 0, to: 14, preview: true };
    const preview = new ImageWidget(spec).toDOM(view);
    expect(preview.className).toBe('md-image-preview');
    expect(preview.querySelector('.md-image-tools')).toBeNull();
    expect(preview.querySelector('img')?.width).toBe(300);
    await Promise.resolve();
    expect(preview.querySelector('img')?.getAttribute('src')).toBe('blob:b');
    expect(new ImageWidget(spec).eq(new ImageWidget({ ...spec, preview: false }))).toBe(false);
    recordImageFailure('b.png');
    expect(new ImageWidget(spec).toDOM(view).hidden).toBe(true);
    view.destroy();
  });

  it('forgets a failure after 60 seconds, and clearing moves the epoch so widgets redraw', () => {
    recordImageFailure('a.png', 1000);
    expect(failedRecently('a.png', 1000 + FAILURE_MS - 1)).toBe(true);
    expect(failedRecently('a.png', 1000 + FAILURE_MS)).toBe(false);
    const spec = { binding: null, src: 'a.png', layout: { caption: '', align: null, width: null, height: null, hideCaption: false, forceCaption: false }, title: null, block: false, embed: false, from: 0, to: 1 };
    const before = new ImageWidget(spec);
    clearImageFailures();
    expect(new ImageWidget(spec).eq(before)).toBe(false);
  });
});

describe('image viewer', () => {
  afterEach(() => closeImageViewer());

  it('zooms by 1.25 within 0.2 and 8, and names downloads from the alt text', () => {
    expect(stepZoom(1, 1)).toBe(1.25);
    expect(stepZoom(8, 1)).toBe(8);
    expect(stepZoom(0.25, -1)).toBeCloseTo(0.2);
    expect(stepZoom(0.2, -1)).toBe(0.2);
    expect(downloadName('a/b: "c"?')).toBe('ab c');
    expect(downloadName(' / ')).toBe('image');
    expect(downloadName('x'.repeat(80))).toHaveLength(60);
  });

  it('drops images without a source, clamps the start, wraps, and answers its keys', () => {
    expect(openImageViewer([{ src: '', alt: '' }], 0)).toBeNull();
    const onDelete = vi.fn();
    const box = openImageViewer([{ src: 'blob:a', alt: 'A' }, { src: '', alt: '' }, { src: 'blob:b', alt: 'B' }], 9, { onDelete })!;
    expect(box.index).toBe(1);
    expect(box.root.querySelector('.velk-lightbox-counter')?.textContent).toBe('2 / 2');
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowRight' }));
    expect(box.index).toBe(0);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: '+' }));
    expect(box.zoom).toBe(1.25);
    expect(box.root.querySelector('.velk-lightbox-img')?.classList.contains('is-zoomed')).toBe(true);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowLeft' }));
    expect([box.index, box.zoom]).toEqual([1, 1]);
    box.root.querySelector<HTMLButtonElement>('.is-danger')!.click();
    expect(onDelete).toHaveBeenCalledWith({ src: 'blob:b', alt: 'B' }, 1);
    expect(box.root.isConnected).toBe(false);
  });

  it('keeps one viewer open and closes on Escape', () => {
    const first = openImageViewer([{ src: 'blob:a', alt: '' }], 0)!;
    const second = openImageViewer([{ src: 'blob:b', alt: '' }], 0)!;
    expect(first.root.isConnected).toBe(false);
    expect(second.root.querySelector('.velk-lightbox-nav')?.hasAttribute('hidden')).toBe(true);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'Escape' }));
    expect(document.querySelector('.velk-lightbox')).toBeNull();
  });
});

describe('figure edits', () => {
  const layout = (over: Partial<ReturnType<typeof parseImageAlt>> = {}) => ({ ...parseImageAlt(''), ...over });
  it.each([
    [{ kind: 'markdown', raw: '![x|300](a.png)', target: 'a.png', title: null, from: 0 }, { caption: 'x', width: 330 }, '![x|330](a.png)'],
    [{ kind: 'markdown', raw: '![](my pic.png "T")', target: 'my pic.png', title: 'say "hi"', from: 0 }, { align: 'center' }, '![|center](<my pic.png> "say \\"hi\\"")'],
    [{ kind: 'wikilink', raw: '![[a.png|x]]', target: 'a.png', title: null, from: 0 }, {}, '![[a.png]]'],
    [{ kind: 'wikilink', raw: '![[a.png]]', target: 'a.png', title: null, from: 0 }, { caption: 'c', align: 'left' }, '![[a.png|c|left]]'],
  ] as const)('%j', (binding, over, expected) => {
    expect(imageSourceText(binding as ImageBinding, layout(over as object))).toBe(expected);
  });

  it('resizes in tens within the content width and writes the caption rule', () => {
    expect(resizedWidth(300, 33, 2000)).toBe(330);
    expect(resizedWidth(300, 900, 500)).toBe(470);
    expect(resizedWidth(100, -90, 500)).toBe(40);
    expect(captionedLayout(layout(), 'caption')).toMatchObject({ caption: 'caption', forceCaption: true });
    expect(captionedLayout(layout({ width: 200 }), 'caption').forceCaption).toBe(false);
    expect(captionedLayout(layout({ forceCaption: true, caption: 'x' }), ' ')).toMatchObject({ caption: '', forceCaption: false });
  });

  it('finds the image near its old place and deletes its line when it stands alone', () => {
    expect(locateImage('x ![](a.png) ![](a.png)', '![](a.png)', 13)).toBe(13);
    expect(locateImage('moved\n![](a.png)', '![](a.png)', 0)).toBe(6);
    expect(locateImage('gone', '![](a.png)', 0)).toBeNull();
    const v = new EditorView({ state: EditorState.create({ doc: 'a\n![](p.png)\nb' }), parent: document.body });
    expect(deleteImage(v, { kind: 'markdown', raw: '![](p.png)', target: 'p.png', title: null, from: 2 })).toBe(true);
    expect(v.state.doc.toString()).toBe('a\nb');
    const typed = new EditorView({ state: EditorState.create({ doc: '![x](a.png)' }), parent: document.body });
    expect(writeImageLayout(typed, { kind: 'markdown', raw: '![x](a.png)', target: 'a.png', title: null, from: 0 }, captionedLayout(layout(), 'caption'))).toBe(true);
    expect(typed.state.doc.toString()).toBe('![caption|cap](a.png)');
  });
});

describe('figure tools', () => {
  it('writes the alignment and a typed caption into the source', () => {
    const raw = '![x|300](a.png)';
    const view = new EditorView({ state: EditorState.create({ doc: raw, extensions: [editorHostFacet.of({ resolveImage: () => 'blob:a' })] }), parent: document.body });
    const spec = { binding: { kind: 'markdown', raw, target: 'a.png', title: null, from: 0 } as ImageBinding, src: 'a.png', layout: parseImageAlt('x|300'),
      title: null, block: true, embed: false, from: 0, to: raw.length };
    const figure = new ImageWidget(spec).toDOM(view);
    const [, center] = figure.querySelectorAll<HTMLButtonElement>('.md-image-tool');
    center!.click();
    expect(view.state.doc.toString()).toBe('![x|center|300](a.png)');
    const next = { ...spec, binding: { ...spec.binding, raw: view.state.doc.toString() }, layout: parseImageAlt('x|center|300') };
    const again = new ImageWidget(next).toDOM(view);
    document.body.append(again);
    again.querySelector<HTMLElement>('figcaption')!.click();
    const input = again.querySelector<HTMLInputElement>('.md-image-caption-input')!;
    input.value = 'New';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(view.state.doc.toString()).toBe('![New|center|300](a.png)');
    view.destroy();
  });
});

describe('inserting image references', () => {
  it.each([
    ['text', 2, 'text\n![](a.png)|'],
    ['one\ntwo', 1, 'one\n![](a.png)|\n\ntwo'],
    ['one\n\nthree', 4, 'one\n\n![](a.png)|\nthree'],
    ['\nnext', 0, '![](a.png)|\nnext'],
  ])('puts the reference on a line of its own: %j at %i', (doc, anchor, expected) => {
    const v = new EditorView({ state: EditorState.create({ doc, selection: { anchor } }), parent: document.body });
    insertImageReference(v, '![](a.png)');
    const head = v.state.selection.main.head;
    expect(`${v.state.sliceDoc(0, head)}|${v.state.sliceDoc(head)}`).toBe(expected);
    v.destroy();
  });
});

describe('watcher reports', () => {
  it('count only images, PDF and Word files under the shown workspace', () => {
    expect(changesImages({ root: '/v/', paths: ['/v/a/p.PNG'] }, '/v')).toBe(true);
    expect(changesImages({ root: '/v', paths: ['/v/a/n.md'] }, '/v')).toBe(false);
    expect(changesImages({ root: '/w', paths: ['/w/p.png'] }, '/v')).toBe(false);
    expect(changesImages({ root: '/v', paths: ['/v/r.pdf'] }, null)).toBe(false);
  });
});
