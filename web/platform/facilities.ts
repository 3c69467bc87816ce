// Dialogs, opening addresses, revealing files, paths and notifications.
import { operation } from './ipc';

export interface DialogFilter { name: string; extensions: string[] }
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions { defaultPath?: string; filters?: DialogFilter[]; title?: string }
export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'Ok' | 'OkCancel' | 'YesNo';
  okLabel?: string;
  cancelLabel?: string;
}

export const dialog = {
  /** A path, several paths (with `multiple`) or null when cancelled. */
  open: (options: OpenDialogOptions = {}) => operation<string | string[] | null>('plugin:dialog|open', { options }),
  /** The chosen path or null when cancelled. */
  save: (options: SaveDialogOptions = {}) => operation<string | null>('plugin:dialog|save', { options }),
  /** True when the user accepted. */
  message: (message: string, options: MessageDialogOptions = {}) =>
    operation<boolean>('plugin:dialog|message', { message, ...options }),
};

/** Opens an address with the desktop's default handler, within the opener's allow list. */
export function openUrl(url: string): Promise<void> {
  return operation<void>('plugin:opener|open_url', { url });
}

/** Shows a file in the desktop's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return operation<void>('plugin:opener|reveal_item_in_dir', { path });
}

let appData: Promise<string> | null = null;

/** The program's data folder. It is fixed for the life of the process: one round trip serves every caller, and a failure is asked again. */
export function appDataDir(): Promise<string> {
  if (appData) return appData;
  const asked = operation<string>('plugin:path|resolve_directory', { directory: 'appData' });
  appData = asked;
  asked.catch(() => {
    if (appData === asked) appData = null;
  });
  return asked;
}

export function downloadDir(): Promise<string> {
  return operation<string>('plugin:path|resolve_directory', { directory: 'download' });
}

export function join(...paths: string[]): Promise<string> {
  return operation<string>('plugin:path|join', { paths });
}

export function isPermissionGranted(): Promise<boolean> {
  return operation<boolean>('plugin:notification|is_permission_granted', {}).catch(() => false);
}

export async function requestPermission(): Promise<'granted' | 'denied' | 'default'> {
  try {
    return await operation<'granted' | 'denied' | 'default'>('plugin:notification|request_permission', {});
  } catch {
    return 'denied';
  }
}

export function sendNotification(options: { title: string; body?: string }): Promise<void> {
  return operation<void>('plugin:notification|notify', { options });
}

// Schemes that links hand to the desktop with a browser fallback, and ones never handed over.
const WEB_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);
const NEVER_SCHEMES = new Set(['javascript:', 'data:', 'vbscript:', 'blob:', 'about:']);

export type LinkDecision = 'open-with-fallback' | 'open-quietly' | 'never';

/** How a link of the page is handed over, by its scheme. */
export function linkDecision(href: string): LinkDecision {
  const match = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(href.trim());
  if (!match) return 'never';
  const scheme = match[1].toLowerCase() + ':';
  if (NEVER_SCHEMES.has(scheme)) return 'never';
  return WEB_SCHEMES.has(scheme) ? 'open-with-fallback' : 'open-quietly';
}

/**
 * Opens a link's address outside the page: web, mail and phone addresses fall back to a
 * new browsing context when the opener refuses; other schemes are tried quietly.
 */
export async function openExternalLink(href: string, fallback: (url: string) => void = (url) => {
  window.open(url, '_blank', 'noopener,noreferrer');
}): Promise<boolean> {
  const decision = linkDecision(href);
  if (decision === 'never') return false;
  try {
    await openUrl(href);
    return true;
  } catch {
    if (decision === 'open-with-fallback') fallback(href);
    return false;
  }
}
