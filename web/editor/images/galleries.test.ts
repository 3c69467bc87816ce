import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { editorFocusField } from '../live-preview/reveal';
import { galleries, galleryField, galleryPasteTarget, groupImagesIntoGallery, imageRunAround, insertEmptyGallery, pasteFilesIntoGallery, pasteIntoGallery } from './galleries';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function view(doc: string, anchor = 0): EditorView {
  const v = new EditorView({
    state: EditorState.create({ doc, selection: EditorSelection.single(anchor), extensions: [markdownSupport(), editorFocusField, galleries()] }),
    parent: document.body,
  });
  views.push(v);
  return v;
}

describe('grouping images into a gallery', () => {
  it('needs a run of two whole-line images, blank lines allowed', () => {
    const doc = EditorState.create({ doc: 'text\n![](a.png)\n\n![[b.png]]\ntext\n![](c.png)' }).doc;
    expect(imageRunAround(doc, doc.line(2).from)).toEqual({ first: 2, last: 4 });
    expect(imageRunAround(doc, doc.line(6).from)).toBeNull();
    expect(imageRunAround(doc, 0)).toBeNull();
  });

  it('writes the gallery comments around the run and puts the cursor after them', () => {
    const v = view('![](a.png)\n![](b.png)\nafter');
    expect(groupImagesIntoGallery(v, 0)).toBe(true);
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)\n<!-- /velk-gallery -->\n\nafter');
    expect(v.state.doc.lineAt(v.state.selection.main.head).number).toBe(5);
    expect(v.state.field(galleryField).galleries).toHaveLength(1);
    expect(groupImagesIntoGallery(v, v.state.doc.line(2).from)).toBe(false);
  });

  it('inserts an empty gallery after the current line', () => {
    const v = view('one');
    insertEmptyGallery(v);
    expect(v.state.doc.toString()).toBe('one\n<!-- velk-gallery columns=2 gap=8 -->\n\n<!-- /velk-gallery -->\n');
  });
});

describe('gallery widgets', () => {
  it('shows a grid with placeholders and rewrites its opening comment from the tools', () => {
    const v = view('x\n<!-- velk-gallery columns=3 gap=8 -->\n![a](a.png)\n<!-- /velk-gallery -->');
    const grid = v.dom.querySelector<HTMLElement>('.md-image-gallery')!;
    expect(grid.style.getPropertyValue('--gallery-columns')).toBe('3');
    expect(grid.querySelectorAll('.md-image-gallery-cell')).toHaveLength(1);
    expect(grid.querySelectorAll('.md-image-gallery-placeholder')).toHaveLength(2);
    [...grid.querySelectorAll<HTMLButtonElement>('.md-image-gallery-tool')].find((b) => b.textContent === '2 cols')!.click();
    expect(v.state.doc.line(2).text).toBe('<!-- velk-gallery columns=2 gap=8 -->');
  });

  it('repairs a gallery whose closing line was deleted', () => {
    const v = view('<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)');
    const broken = v.dom.querySelector('.md-gallery-broken')!;
    expect(broken.querySelector('.md-gallery-broken-text')?.textContent).toBe('画廊标记不完整，已按普通图片显示');
    [...broken.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === '修复')!.click();
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)\n<!-- /velk-gallery -->');
    expect(v.dom.querySelector('.md-gallery-broken')).toBeNull();
    expect(v.dom.querySelector('.md-image-gallery')).not.toBeNull();
  });
});

describe('pasting into a gallery', () => {
  const doc = '<!-- velk-gallery columns=3 gap=8 -->\n![](a.png)\n![](b.png)\n<!-- /velk-gallery -->';
  it('replaces the hovered cell and appends at a hovered placeholder', () => {
    const v = view(doc, doc.length);
    const cells = [...v.dom.querySelectorAll<HTMLElement>('.md-image-gallery-cell')];
    expect(galleryPasteTarget(v)).toBeNull();
    cells[1]!.dispatchEvent(new MouseEvent('mouseenter'));
    expect(cells[1]!.classList.contains('is-paste-target')).toBe(true);
    expect(galleryPasteTarget(v)).toMatchObject({ line: 2, filled: true });
    expect(pasteIntoGallery(v, ['assets/new.png', 'https://x.org/c.png'])).toBe(true);
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=3 gap=8 -->\n![](a.png)\n![[assets/new.png]]\n![](https://x.org/c.png)\n<!-- /velk-gallery -->');
    const placeholder = v.dom.querySelector<HTMLElement>('.md-image-gallery-placeholder');
    expect(placeholder).toBeNull();
    cells[1]!.dispatchEvent(new MouseEvent('mouseleave'));
    expect(galleryPasteTarget(v)).toBeNull();
  });

  it('appends at a placeholder', () => {
    const v = view(doc, doc.length);
    v.dom.querySelector<HTMLElement>('.md-image-gallery-placeholder')!.dispatchEvent(new MouseEvent('mouseenter'));
    expect(galleryPasteTarget(v)).toMatchObject({ line: null, filled: false });
    pasteIntoGallery(v, ['d.png']);
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=3 gap=8 -->\n![](a.png)\n![](b.png)\n![[d.png]]\n<!-- /velk-gallery -->');
  });

  it('asks before replacing a cell that shows an image, not for a missing cell or a placeholder', async () => {
    const png = new File(['x'], 'image.png', { type: 'image/png' });
    const run = async (hover: 'cell' | 'missing' | 'placeholder', answer: boolean) => {
      const v = view(doc, doc.length);
      const confirm = vi.fn(async (_title: string, _message: string, _label: string) => answer);
      const store = vi.fn(async () => 'assets/new.png');
      const target = hover === 'placeholder' ? v.dom.querySelector<HTMLElement>('.md-image-gallery-placeholder')! : v.dom.querySelectorAll<HTMLElement>('.md-image-gallery-cell')[1]!;
      if (hover === 'missing') target.classList.add('md-image-gallery-missing');
      target.dispatchEvent(new MouseEvent('mouseenter'));
      const done = await pasteFilesIntoGallery(v, [png], { store, confirm });
      return { done, asked: confirm.mock.calls.map((c) => c[0]), stored: store.mock.calls.length, text: v.state.doc.toString() };
    };
    const refused = await run('cell', false);
    expect(refused).toEqual({ done: false, asked: ['Replace this image?'], stored: 0, text: doc });
    const replaced = await run('cell', true);
    expect(replaced.text).toBe(doc.replace('![](b.png)', '![[assets/new.png]]'));
    const missing = await run('missing', true);
    expect(missing.asked).toEqual([]);
    const placeholder = await run('placeholder', true);
    expect([placeholder.asked, placeholder.text]).toEqual([[], doc.replace('![](b.png)', '![](b.png)\n![[assets/new.png]]')]);
    expect(pasteFilesIntoGallery(view(doc, 0), [png], { store: async () => '', confirm: async () => true })).toBeNull();
  });

  it('takes the cell whose image line holds the cursor', () => {
    const v = view(doc, doc.indexOf('![](b.png)') + 2);
    expect(galleryPasteTarget(v)).toMatchObject({ line: 2, filled: true });
    expect(pasteIntoGallery(v, ['c.png'])).toBe(true);
    expect(v.state.doc.line(3).text).toBe('![[c.png]]');
  });
});
