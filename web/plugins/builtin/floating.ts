// Floating cards for plugins: a draggable card with a title bar, a collapse
// button and a launcher, its visibility, collapse and position kept per card
// id in `velk.float.<id>`.

import { asPlainObject } from '../../platform/decode';
import { el } from '../../ui/dom';
import { clampPosition } from './outline-rail/state';

export interface FloatingSpec {
  id: string;
  title: string;
  render(): HTMLElement;
  containerClass?: string;
  bodyClass?: string;
  defaultVisible?: boolean;
  hideTitle?: boolean;
  collapsedLabel?: string;
  collapsedIcon?: string;
  /** A selector inside the body that drags the card too. */
  dragHandle?: string;
  onMenu?(x: number, y: number): void;
  onRefresh?(): void;
  onToggle?(visible: boolean): void;
  /** `app` puts the card in an application-wide layer; otherwise it sits in the editor pane. */
  scope?: 'app' | 'editor';
}

export interface FloatingHandle {
  show(): void;
  hide(): void;
  refresh(): void;
  toggle(): void;
  visible(): boolean;
  collapse(on?: boolean): void;
  collapsed(): boolean;
  destroy(): void;
  readonly element: HTMLElement;
}

interface CardState {
  visible: boolean;
  collapsed: boolean;
  pos: { left: number; top: number } | null;
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

export function readCardState(store: Store, id: string, defaultVisible: boolean): CardState {
  let raw: unknown = null;
  try {
    raw = JSON.parse(store.getItem(`velk.float.${id}`) ?? 'null');
  } catch {
    raw = null;
  }
  const r = asPlainObject(raw) ?? {};
  const p = r.pos && typeof r.pos === 'object' ? r.pos as Record<string, unknown> : null;
  const pos = p && typeof p.left === 'number' && typeof p.top === 'number' ? { left: p.left, top: p.top } : null;
  return {
    visible: typeof r.visible === 'boolean' ? r.visible : defaultVisible,
    collapsed: r.collapsed === true,
    pos,
  };
}

/** The card's elements: a title bar with a grip and the collapse button, a launcher and the body. */
function cardElements(doc: Document, spec: FloatingSpec) {
  const card = doc.createElement('aside');
  card.setAttribute('aria-label', spec.title);
  const bar = el(doc, 'div', 'ty-outline-title');
  bar.title = '拖动可移动';
  const grip = el(doc, 'span', undefined, '⠿');
  const title = el(doc, 'span', 'ty-floating-title', spec.title);
  const collapseButton = el(doc, 'button');
  collapseButton.type = 'button';
  bar.append(grip, title, collapseButton);
  bar.hidden = spec.hideTitle === true;
  const launcher = el(doc, 'button', 'ty-floating-launcher', `${spec.collapsedIcon ? `${spec.collapsedIcon} ` : ''}${spec.collapsedLabel ?? '展开'}`);
  launcher.type = 'button';
  const body = el(doc, 'div', `ty-floating-body${spec.bodyClass ? ` ${spec.bodyClass}` : ''}`);
  card.append(bar, launcher, body);
  return { card, bar, collapseButton, launcher, body };
}

/** Dragging the card inside its host by a mouse-down on `event`'s target; the position is saved. */
function dragger(card: HTMLElement, host: HTMLElement, state: CardState, save: () => void) {
  const doc = host.ownerDocument;
  return (event: MouseEvent) => {
    if (event.button !== 0 || (event.target instanceof Element && event.target.closest('button, a, input, textarea, select'))) return;
    event.preventDefault();
    const rect = card.getBoundingClientRect();
    const hostRect = host.getBoundingClientRect();
    const dx = event.clientX - rect.left;
    const dy = event.clientY - rect.top;
    const move = (e: MouseEvent) => {
      state.pos = clampPosition(e.clientX - hostRect.left - dx, e.clientY - hostRect.top - dy, rect, hostRect);
      card.style.left = `${state.pos.left}px`;
      card.style.top = `${state.pos.top}px`;
      card.style.right = 'auto';
      save();
    };
    const up = () => {
      doc.removeEventListener('mousemove', move);
      doc.removeEventListener('mouseup', up);
    };
    doc.addEventListener('mousemove', move);
    doc.addEventListener('mouseup', up);
  };
}

export function floatingCard(spec: FloatingSpec, host: HTMLElement, store: Store): FloatingHandle {
  const doc = host.ownerDocument;
  const state = readCardState(store, spec.id, spec.defaultVisible ?? false);
  const { card, bar, collapseButton, launcher, body } = cardElements(doc, spec);
  host.append(card);

  const save = () => {
    try {
      store.setItem(`velk.float.${spec.id}`, JSON.stringify(state));
    } catch {
      // the card's state lives until the page closes
    }
  };
  const paint = () => {
    card.className = `ty-floating${spec.containerClass ? ` ${spec.containerClass}` : ''}${state.visible ? ' visible' : ''}${state.collapsed ? ' collapsed' : ''}`;
    collapseButton.textContent = state.collapsed ? '›' : '⌄';
    collapseButton.title = state.collapsed ? '展开' : '收起';
  };
  const place = () => {
    if (!state.pos) return;
    const at = clampPosition(state.pos.left, state.pos.top, card.getBoundingClientRect(), host.getBoundingClientRect());
    card.style.left = `${at.left}px`;
    card.style.top = `${at.top}px`;
    card.style.right = 'auto';
  };
  const render = () => body.replaceChildren(spec.render());

  const startDrag = dragger(card, host, state, save);
  let handle: Element | null = null;
  const bindHandle = () => {
    handle?.removeEventListener('mousedown', startDrag as EventListener);
    handle = spec.dragHandle ? body.querySelector(spec.dragHandle) : null;
    handle?.addEventListener('mousedown', startDrag as EventListener);
  };
  bar.addEventListener('mousedown', startDrag);
  card.addEventListener('contextmenu', (event) => {
    if (!spec.onMenu) return;
    event.preventDefault();
    spec.onMenu(event.clientX, event.clientY);
  });

  const api: FloatingHandle = {
    element: card,
    show() {
      state.visible = true;
      save();
      paint();
      render();
      bindHandle();
      doc.defaultView?.requestAnimationFrame(place);
      spec.onToggle?.(true);
    },
    hide() {
      state.visible = false;
      save();
      paint();
      spec.onToggle?.(false);
    },
    refresh() {
      if (state.visible) render();
      bindHandle();
      spec.onRefresh?.();
    },
    toggle() {
      if (state.visible) api.hide();
      else api.show();
    },
    visible: () => state.visible,
    collapse(on) {
      state.collapsed = on ?? !state.collapsed;
      save();
      paint();
      if (!state.collapsed) render();
    },
    collapsed: () => state.collapsed,
    destroy() {
      card.remove();
    },
  };
  collapseButton.addEventListener('click', () => api.collapse());
  launcher.addEventListener('click', () => api.collapse(false));
  paint();
  if (state.visible) api.show();
  return api;
}
