import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { editorFocusField } from '../live-preview/reveal';
import { galleries, galleryField, galleryPasteTarget, groupImagesIntoGallery, imageRunAround, insertEmptyGallery, pasteIntoGallery } from './galleries';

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
    expect(galleryPasteTarget(v)).toEqual({ cell: true });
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
    expect(galleryPasteTarget(v)).toEqual({ cell: false });
    pasteIntoGallery(v, ['d.png']);
    expect(v.state.doc.toString()).toBe('<!-- velk-gallery columns=3 gap=8 -->\n![](a.png)\n![](b.png)\n![[d.png]]\n<!-- /velk-gallery -->');
  });
});
