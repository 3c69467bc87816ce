import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { markdownSupport } from '../core/markdown-language';
import { floatingPosition } from './floating';
import { closeLinkPopover, linkSourceAt } from './link-popover';
import { livePreview } from './plugin';

const views: EditorView[] = [];
afterEach(() => {
  closeLinkPopover();
  for (const view of views.splice(0)) {
    view.destroy();
    view.dom.parentElement?.remove();
  }
});

function editor(doc: string, host: EditorHost = {}): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const view = new EditorView({ parent, state: EditorState.create({ doc, extensions: [markdownSupport(), livePreview(), editorHostFacet.of(host)] }) });
  views.push(view);
  return view;
}

const popover = () => document.querySelector<HTMLElement>('.md-link-popover');
const action = (kind: string) => document.querySelector<HTMLButtonElement>(`.md-link-popover-${kind}`)!;
function rightClick(target: Element): void {
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 }));
}

describe('link popover', () => {
  it('shows the URL and toggles on a second right-click of the same link', () => {
    const view = editor('see [text](https://a.example/x) now');
    const link = view.contentDOM.querySelector('.md-link')!;
    rightClick(link);
    expect(popover()?.querySelector('.md-link-popover-url')?.textContent).toBe('https://a.example/x');
    expect(action('open').title).toBe('Open link');
    rightClick(view.contentDOM.querySelector('.md-link')!);
    expect(popover()).toBeNull();
  });

  it('edits the URL on Enter and closes on Escape without writing', () => {
    const view = editor('[text](https://old.example) tail');
    rightClick(view.contentDOM.querySelector('.md-link')!);
    action('edit').click();
    const input = document.querySelector<HTMLInputElement>('.md-link-popover-input')!;
    expect(input.value).toBe('https://old.example');
    input.value = '  https://new.example  ';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(view.state.doc.toString()).toBe('[text](https://new.example) tail');
    expect(popover()).toBeNull();

    rightClick(view.contentDOM.querySelector('.md-link')!);
    action('edit').click();
    const again = document.querySelector<HTMLInputElement>('.md-link-popover-input')!;
    again.value = 'ignored';
    again.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(view.state.doc.toString()).toBe('[text](https://new.example) tail');
    expect(popover()).toBeNull();
  });

  it('deletes the whole link, opens through the host and reports copying', async () => {
    const openLink = vi.fn();
    const notify = vi.fn();
    const view = editor('a [t](#sec) b', { openLink, notify });
    rightClick(view.contentDOM.querySelector('.md-link')!);
    expect(action('open').title).toBe('Go to');
    action('open').click();
    expect(openLink).toHaveBeenCalledWith('#sec', view, { newTab: false });

    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    try {
      rightClick(view.contentDOM.querySelector('.md-link')!);
      action('copy').click();
      await Promise.resolve();
      await Promise.resolve();
      expect(writeText).toHaveBeenCalledWith('#sec');
      expect(notify).toHaveBeenCalledWith("Couldn't copy the link", 'error');
    } finally {
      vi.unstubAllGlobals();
    }
    action('delete').click();
    expect(view.state.doc.toString()).toBe('a  b');
  });

  it('hides edit and delete for a bare URL and closes on a press outside', () => {
    const view = editor('go https://bare.example now');
    rightClick(view.contentDOM.querySelector('.md-link')!);
    expect(action('edit').hidden).toBe(true);
    expect(action('delete').hidden).toBe(true);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(popover()).toBeNull();
  });

  it('finds the link and its URL part around a position', () => {
    const state = EditorState.create({ doc: 'x [a](u) [b][ref]', extensions: [markdownSupport()] });
    expect(linkSourceAt(state, 3)).toEqual({ from: 2, to: 8, url: { from: 6, to: 7 } });
    expect(linkSourceAt(state, 11)).toMatchObject({ from: 9, url: null });
    expect(linkSourceAt(state, 0)).toBeNull();
  });
});

describe('floating placement', () => {
  const viewport = { width: 400, height: 300 };
  const size = { width: 100, height: 40 };
  it.each([
    ['above with room', { left: 50, top: 100, bottom: 120 }, { left: 50, top: 54 }],
    ['below without room above', { left: 50, top: 30, bottom: 50 }, { left: 50, top: 56 }],
    ['kept inside on the right', { left: 390, top: 100, bottom: 120 }, { left: 292, top: 54 }],
    ['kept inside at the bottom', { left: 0, top: 20, bottom: 290 }, { left: 8, top: 252 }],
  ])('%s', (_name, anchor, expected) => {
    expect(floatingPosition(anchor, size, viewport, { gap: 6, margin: 8 })).toEqual(expected);
  });
});
