// The collapsed capture window's badge: a click expands it, a press that moves drags the window,
// and its context menu (a native one: the badge window is too small to hold a page menu).
import type { NativeMenuItem } from '../platform/window';
import { CAPTURE_TEXTS as T } from './texts';

/** Screen pixels the pointer moves with the button down before the press becomes a drag. */
export const DRAG_THRESHOLD = 4;
/** How long after a drag's release the click that may follow it is swallowed. */
export const DRAG_CLICK_GUARD_MS = 300;

export type BadgeAction = 'expand' | 'open-app' | 'paste' | 'settings' | 'hide';

export function badgeMenuItems(): NativeMenuItem[] {
  return [
    { id: 'expand', text: T.expand(), icon: 'view-fullscreen-symbolic' },
    { id: 'open-app', text: T.openApp(), icon: 'window-new-symbolic' },
    { separator: true },
    { id: 'paste', text: T.pasteClipboard(), icon: 'edit-paste-symbolic' },
    { id: 'settings', text: T.settings(), icon: 'preferences-system-symbolic' },
    { separator: true },
    { id: 'hide', text: T.hideIcon(), icon: 'view-conceal-symbolic' },
  ];
}

export interface BadgeHost {
  startDragging(): Promise<void>;
  /** The drag ended: the window's place is the badge's place from now on. */
  dragEnded(): void;
  popupMenu(items: readonly NativeMenuItem[]): Promise<string | null>;
  run(action: BadgeAction): void;
}

const ACTIONS = new Set<string>(['expand', 'open-app', 'paste', 'settings', 'hide']);

/** Wires the badge's press, drag, click and context menu; answers a function that unwires them. */
export function wireBadge(badge: HTMLElement, host: BadgeHost): () => void {
  let press: { x: number; y: number; pointer: number } | null = null;
  let dragging = false;
  let dragged = false;
  let guard: ReturnType<typeof setTimeout> | null = null;

  const down = (event: PointerEvent) => {
    if (event.button !== 0) return;
    press = { x: event.screenX, y: event.screenY, pointer: event.pointerId };
    dragging = false;
    // A drag whose release the window manager kept from us must not swallow this press's click.
    dragged = false;
    if (guard) clearTimeout(guard);
    guard = null;
    try {
      badge.setPointerCapture?.(event.pointerId);
    } catch {
      // moves outside the badge are then only seen while over it
    }
  };
  const move = (event: PointerEvent) => {
    if (!press || dragging || event.pointerId !== press.pointer) return;
    if (Math.hypot(event.screenX - press.x, event.screenY - press.y) < DRAG_THRESHOLD) return;
    dragging = true;
    dragged = true;
    void host.startDragging().catch(() => {});
  };
  const up = (event: PointerEvent) => {
    if (!press || event.pointerId !== press.pointer) return;
    press = null;
    if (!dragging) return;
    dragging = false;
    host.dragEnded();
    guard = setTimeout(() => {
      dragged = false;
      guard = null;
    }, DRAG_CLICK_GUARD_MS);
  };
  const click = (event: MouseEvent) => {
    if (dragged) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    host.run('expand');
  };
  const menu = (event: MouseEvent) => {
    event.preventDefault();
    press = null;
    dragging = false;
    void host
      .popupMenu(badgeMenuItems())
      .then((id) => {
        if (id && ACTIONS.has(id)) host.run(id as BadgeAction);
      })
      .catch(() => {});
  };
  badge.addEventListener('pointerdown', down);
  badge.addEventListener('pointermove', move);
  badge.addEventListener('pointerup', up);
  badge.addEventListener('pointercancel', up);
  badge.addEventListener('click', click);
  badge.addEventListener('contextmenu', menu);
  return () => {
    if (guard) clearTimeout(guard);
    badge.removeEventListener('pointerdown', down);
    badge.removeEventListener('pointermove', move);
    badge.removeEventListener('pointerup', up);
    badge.removeEventListener('pointercancel', up);
    badge.removeEventListener('click', click);
    badge.removeEventListener('contextmenu', menu);
  };
}

/** The clipboard text the badge menu puts into the text area: line breaks made LF, trimmed. */
export function clipboardEntryText(raw: unknown): string {
  return typeof raw === 'string' ? raw.replace(/\r\n?/g, '\n').trim() : '';
}
