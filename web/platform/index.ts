// The page's view of the native shell: commands, events, channels, window operations and
// desktop facilities. Outside the desktop program every call rejects (see ipc.ts).
export { NOT_IN_NATIVE_SHELL, isNativeShell, invoke, listen, emitTo, emit, Channel } from './ipc';
export type { EventHandler, EventMessage } from './ipc';
export { callNative } from './commands';
export type { Invoke, NativeCommand } from './commands';
export { appWindow, webview, process, appVersion } from './window';
export type { ResizeDirection, Monitor, PhysicalPosition, PhysicalSize } from './window';
export {
  dialog, openUrl, revealItemInDir, appDataDir, downloadDir, join, isPermissionGranted, requestPermission,
  sendNotification, linkDecision, openExternalLink,
} from './facilities';
export type { DialogFilter, OpenDialogOptions, SaveDialogOptions, MessageDialogOptions, LinkDecision } from './facilities';
export { desktopFetch } from './http';
export type { DesktopFetchInit } from './http';
