// Floating cards for plugins: a draggable card with a title bar, a collapse
// button and a launcher, its visibility, collapse and position kept per card
// id in `velk.float.<id>`.

import { clampPosition } from './outline-rail/state';
import { asPlainObject } from '../../platform/decode';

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

export function floatingCard(spec: FloatingSpec, host: HTMLElement, store: Store): FloatingHandle {
  const doc = host.ownerDocument;
  const state = readCardState(store, spec.id, spec.defaultVisible ?? false);
  const card = doc.createElement('aside');
  card.setAttribute('aria-label', spec.title);
  const bar = doc.createElement('div');
  bar.className = 'ty-outline-title';
  bar.title = '拖动可移动';
  const grip = doc.createElement('span');
  grip.textContent = '⠿';
  const title = doc.createElement('span');
  title.className = 'ty-floating-title';
  title.textContent = spec.title;
  const collapseButton = doc.createElement('button');
  collapseButton.type = 'button';
  bar.append(grip, title, collapseButton);
  bar.hidden = spec.hideTitle === true;
  const launcher = doc.createElement('button');
  launcher.type = 'button';
  launcher.className = 'ty-floating-launcher';
  launcher.textContent = `${spec.collapsedIcon ? `${spec.collapsedIcon} ` : ''}${spec.collapsedLabel ?? '展开'}`;
  const body = doc.createElement('div');
  body.className = `ty-floating-body${spec.bodyClass ? ` ${spec.bodyClass}` : ''}`;
  card.append(bar, launcher, body);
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

  const startDrag = (event: MouseEvent) => {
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
