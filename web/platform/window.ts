// Window chrome and placement through the framework operations (granted per window).
import type { Invoke } from './commands';
import { invoke as pageInvoke, operation } from './ipc';

export type ResizeDirection =
  | 'North' | 'South' | 'East' | 'West' | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';

export interface PhysicalPosition { x: number; y: number }
export interface PhysicalSize { width: number; height: number }
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/**
 * The window operations over a given command channel (the page's own by default; the shell
 * passes the one it was given, so tests see the calls).
 */
export function windowOperations(invoke: Invoke = pageInvoke) {
  const op = <T>(name: string, args: Record<string, unknown> = {}): Promise<T> =>
    invoke(`plugin:window|${name}`, args) as Promise<T>;
  return {
    minimize: () => op<void>('minimize'),
    toggleMaximize: () => op<void>('toggle_maximize'),
    internalToggleMaximize: () => op<void>('internal_toggle_maximize'),
    close: () => op<void>('close'),
    startDragging: () => op<void>('start_dragging'),
    startResizeDragging: (direction: ResizeDirection) => op<void>('start_resize_dragging', { value: direction }),
    isMaximized: () => op<boolean>('is_maximized'),
    isMinimized: () => op<boolean>('is_minimized'),
    isFocused: () => op<boolean>('is_focused'),
    isVisible: () => op<boolean>('is_visible'),
    scaleFactor: () => op<number>('scale_factor'),
    outerPosition: () => op<PhysicalPosition>('outer_position'),
    outerSize: () => op<PhysicalSize>('outer_size'),
    innerSize: () => op<PhysicalSize>('inner_size'),
    currentMonitor: () => op<Monitor | null>('current_monitor'),
    primaryMonitor: () => op<Monitor | null>('primary_monitor'),
    availableMonitors: () => op<Monitor[]>('available_monitors'),
    cursorPosition: () => op<PhysicalPosition>('cursor_position'),
    show: () => op<void>('show'),
    hide: () => op<void>('hide'),
    setFocus: () => op<void>('set_focus'),
    /** Sizes and positions in logical pixels unless `physical` is set. */
    setSize: (size: PhysicalSize, physical = false) => op<void>('set_size', { value: { ...size, physical } }),
    setMinSize: (size: PhysicalSize | null, physical = false) =>
      op<void>('set_min_size', { value: size ? { ...size, physical } : null }),
    setPosition: (position: PhysicalPosition, physical = false) =>
      op<void>('set_position', { value: { ...position, physical } }),
    setResizable: (resizable: boolean) => op<void>('set_resizable', { value: resizable }),
    /** While on, a close request becomes the event "velk:close-requested" instead of closing. */
    interceptClose: (enabled: boolean) => op<void>('intercept_close', { enabled }),
  };
}

export type WindowOperations = ReturnType<typeof windowOperations>;

/** An entry of a native popup menu; `icon` is an icon-theme name. */
export type NativeMenuItem = { id: string; text: string; icon?: string } | { separator: true };

/**
 * A native popup menu at the pointer over the calling window, for pages too small to hold their
 * own; answers the chosen item's id, or null when it closed without a choice.
 */
export function popupMenu(items: readonly NativeMenuItem[], invoke: Invoke = pageInvoke): Promise<string | null> {
  return invoke('plugin:menu|popup', { items }).then((id) => (typeof id === 'string' ? id : null));
}

export const appWindow = windowOperations();

export function webviewOperations(invoke: Invoke = pageInvoke) {
  return {
    setZoom: (value: number) => invoke('plugin:webview|set_webview_zoom', { value }).then(() => undefined),
    toggleDevtools: () => invoke('plugin:webview|internal_toggle_devtools', {}).then(() => undefined),
  };
}

export const webview = webviewOperations();

export const process = {
  exit: (code = 0) => operation<void>('plugin:process|exit', { code }),
  restart: () => operation<void>('plugin:process|restart', {}),
};

export const appVersion = (): Promise<string> => operation<string>('plugin:app|version', {});
