// Block backlinks: a click on a rendered block id (`md-block-id`) opens a
// small popover listing the notes that link to that block, from the link
// index the application provides through `blockBacklinksFacet`.

import { Facet } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { FloatingPanel } from './floating';

export interface BlockBacklink {
  /** Path of the linking note. */
  src: string;
  /** Zero-based line of the link in that note. */
  line: number;
}

/** Where block backlinks come from (the link index) and how a source is opened. */
export interface BlockBacklinkSource {
  /** The links to block `id` of the shown note, recorded at zero-based `line`. */
  backlinks(id: string, line: number): readonly BlockBacklink[] | Promise<readonly BlockBacklink[]>;
  openAt(path: string, line: number): void;
}

export const blockBacklinksFacet = Facet.define<BlockBacklinkSource, BlockBacklinkSource | null>({
  combine: (values) => values[values.length - 1] ?? null,
});

const shownSources = 6;

let open: { panel: FloatingPanel; view: EditorView; key: string } | null = null;

export function closeBlockBacklinks(): void {
  open?.panel.close();
}

function fill(root: HTMLElement, links: readonly BlockBacklink[], source: BlockBacklinkSource, close: () => void): void {
  const summary = document.createElement('div');
  summary.className = 'md-block-backlinks-summary';
  summary.textContent = links.length === 0
    ? pairText('没有被其他笔记引用', 'Not referenced by any other note')
    : pairText(`被 ${links.length} 处引用`, `Referenced ${links.length} time${links.length === 1 ? '' : 's'}`);
  root.replaceChildren(summary);
  for (const link of links.slice(0, shownSources)) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'md-block-backlinks-source';
    button.textContent = link.src;
    button.title = `${link.src}:${link.line + 1}`;
    button.addEventListener('click', () => {
      close();
      source.openAt(link.src, link.line);
    });
    root.append(button);
  }
  if (links.length > shownSources) {
    const more = document.createElement('div');
    more.className = 'md-block-backlinks-more';
    const rest = links.length - shownSources;
    more.textContent = pairText(`还有 ${rest} 处…`, `${rest} more…`);
    root.append(more);
  }
}

/** Opens (or, for the same id, closes) the backlinks popover of the block id element `anchor`. */
export function toggleBlockBacklinks(view: EditorView, anchor: HTMLElement): boolean {
  const source = view.state.facet(blockBacklinksFacet);
  const id = anchor.dataset.blockId;
  const line = Number(anchor.dataset.blockLine);
  if (!source || !id || !Number.isInteger(line)) return false;
  const key = `${id}:${line}`;
  if (open?.panel.isOpen && open.view === view && open.key === key) {
    open.panel.close();
    return true;
  }
  closeBlockBacklinks();
  const panel = new FloatingPanel(anchor, {
    className: 'md-block-backlinks',
    below: () => true,
    onClose: () => {
      if (open?.panel === panel) open = null;
    },
  });
  panel.element.setAttribute('role', 'dialog');
  open = { panel, view, key };
  const show = (links: readonly BlockBacklink[]) => {
    if (!panel.isOpen) return;
    fill(panel.element, links, source, () => panel.close());
    panel.place();
  };
  panel.show();
  const answer = source.backlinks(id, line);
  if (Array.isArray(answer)) show(answer);
  else Promise.resolve(answer).then(show, () => show([]));
  return true;
}
