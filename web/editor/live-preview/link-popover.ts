// The link popover: the URL of a Markdown link with buttons to open, copy,
// edit and delete it. Opened from the context menu of link text or of a
// link's open button; opening it on the same link again closes it.

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { editorHostFacet } from '../core/editor-host';
import { FloatingPanel } from './floating';
import { copyText } from '../../platform/copy-text';

/** The source ranges of a Markdown link: the whole link and its URL part (null without one). */
export interface LinkSource {
  from: number;
  to: number;
  url: { from: number; to: number } | null;
}

/** The Markdown link around `pos`, or null (bare URLs and autolinks have none). */
export function linkSourceAt(state: EditorState, pos: number): LinkSource | null {
  for (const side of [1, -1] as const) {
    for (let node: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, side);
      node; node = node.parent) {
      if (node.name !== 'Link') continue;
      const url = node.getChild('URL');
      return { from: node.from, to: node.to, url: url ? { from: url.from, to: url.to } : null };
    }
  }
  return null;
}

let open: { panel: FloatingPanel; view: EditorView; key: string } | null = null;

/** Closes the open link popover, if any. */
export function closeLinkPopover(): void {
  open?.panel.close();
}

function button(kind: string, title: string, label: string): HTMLButtonElement {
  const node = document.createElement('button');
  node.type = 'button';
  node.className = `md-link-popover-action md-link-popover-${kind}`;
  node.title = title;
  node.setAttribute('aria-label', title);
  node.textContent = label;
  return node;
}

/**
 * Opens the popover for the link whose text or open button is `anchor`, with
 * `href` its URL; closes it instead when it is already open for that anchor.
 */
export function toggleLinkPopover(view: EditorView, anchor: Element, href: string): void {
  let pos: number | null = null;
  try {
    pos = view.posAtDOM(anchor);
  } catch {
    pos = null;
  }
  const link = pos === null ? null : linkSourceAt(view.state, pos);
  const key = `${link ? link.from : pos}:${href}`;
  if (open && open.panel.isOpen && open.view === view && open.key === key) {
    open.panel.close();
    return;
  }
  closeLinkPopover();
  let editing = false;
  const panel = new FloatingPanel(anchor, {
    className: 'md-link-popover',
    keepOnScroll: () => editing,
    onClose: () => {
      if (open?.panel === panel) open = null;
    },
  });
  const root = panel.element;
  root.setAttribute('role', 'dialog');
  const row = document.createElement('div');
  row.className = 'md-link-popover-row';
  const url = document.createElement('span');
  url.className = 'md-link-popover-url';
  url.textContent = href;
  url.title = href;
  const host = () => view.state.facet(editorHostFacet);
  const openButton = button('open', href.startsWith('#') ? pairText('跳转', 'Go to') : pairText('打开', 'Open link'), '↗');
  openButton.addEventListener('click', () => {
    panel.close();
    host().openLink?.(href, view, { newTab: false });
  });
  const copyButton = button('copy', pairText('复制链接', 'Copy link'), '⧉');
  copyButton.addEventListener('click', () => {
    const done = (ok: boolean) => host().notify?.(ok ? pairText('已复制链接', 'Link copied') : pairText('复制链接失败', "Couldn't copy the link"),
      ok ? 'success' : 'error');
    copyText(href).then(() => done(true), () => done(false));
  });
  const editButton = button('edit', pairText('编辑', 'Edit'), '✎');
  editButton.hidden = !link?.url;
  editButton.addEventListener('click', () => {
    if (!link?.url) return;
    editing = true;
    const input = document.createElement('input');
    input.className = 'md-link-popover-input';
    input.value = view.state.sliceDoc(link.url.from, link.url.to);
    input.setAttribute('aria-label', pairText('编辑链接地址', 'Edit link URL'));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        const current = linkSourceAt(view.state, link.from);
        if (current?.url) {
          view.dispatch({ changes: { from: current.url.from, to: current.url.to, insert: input.value.trim() }, userEvent: 'input.link' });
        }
        panel.close();
        view.focus();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        panel.close();
        view.focus();
      }
    });
    row.replaceChildren(input);
    panel.place();
    input.focus();
    input.select();
  });
  const deleteButton = button('delete', pairText('删除链接', 'Delete link'), '✕');
  deleteButton.hidden = !link;
  deleteButton.addEventListener('click', () => {
    panel.close();
    const current = link && linkSourceAt(view.state, link.from);
    if (current) view.dispatch({ changes: { from: current.from, to: current.to }, userEvent: 'delete.link' });
    view.focus();
  });
  row.append(url, openButton, copyButton, editButton, deleteButton);
  root.append(row);
  open = { panel, view, key };
  panel.show();
}
