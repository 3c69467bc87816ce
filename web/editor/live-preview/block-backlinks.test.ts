import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { blockBacklinksFacet, closeBlockBacklinks, type BlockBacklink, type BlockBacklinkSource } from './block-backlinks';
import { livePreview } from './plugin';

const views: EditorView[] = [];
afterEach(() => {
  closeBlockBacklinks();
  for (const view of views.splice(0)) {
    view.destroy();
    view.dom.parentElement?.remove();
  }
});

function editor(source: BlockBacklinkSource | null): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const extensions = [markdownSupport(), livePreview(), source ? blockBacklinksFacet.of(source) : []];
  const view = new EditorView({ parent, state: EditorState.create({ doc: 'intro\nA paragraph ^abc-1', extensions }) });
  views.push(view);
  return view;
}

const click = (view: EditorView) => view.contentDOM.querySelector('.md-block-id')!
  .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
const popover = () => document.querySelector<HTMLElement>('.md-block-backlinks');

describe('block backlinks', () => {
  it('lists up to six sources, opens one and toggles on a second click', () => {
    const links: BlockBacklink[] = Array.from({ length: 8 }, (_, i) => ({ src: `n${i}.md`, line: i }));
    const source = { backlinks: vi.fn(() => links), openAt: vi.fn() };
    const view = editor(source);
    click(view);
    expect(source.backlinks).toHaveBeenCalledWith('abc-1', 1);
    expect(popover()?.querySelector('.md-block-backlinks-summary')?.textContent).toBe('Referenced 8 times');
    const buttons = popover()!.querySelectorAll<HTMLButtonElement>('.md-block-backlinks-source');
    expect([...buttons].map((b) => b.title)).toEqual(['n0.md:1', 'n1.md:2', 'n2.md:3', 'n3.md:4', 'n4.md:5', 'n5.md:6']);
    expect(popover()?.querySelector('.md-block-backlinks-more')?.textContent).toBe('2 more…');
    click(view);
    expect(popover()).toBeNull();
    click(view);
    popover()!.querySelectorAll<HTMLButtonElement>('.md-block-backlinks-source')[2].click();
    expect(source.openAt).toHaveBeenCalledWith('n2.md', 2);
    expect(popover()).toBeNull();
  });

  it('says when nothing links to the block, also from a promised answer', async () => {
    const view = editor({ backlinks: () => Promise.resolve([]), openAt: () => undefined });
    click(view);
    await Promise.resolve();
    await Promise.resolve();
    expect(popover()?.textContent).toBe('Not referenced by any other note');
  });

  it('does nothing without a link index', () => {
    click(editor(null));
    expect(popover()).toBeNull();
  });
});
