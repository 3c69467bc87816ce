// The one client of the native file commands: files and folders by absolute path, answers
// decoded. The desktop workspace and the desktop file access of open documents both use it.
import { callNative, type Invoke } from './commands';
import { Channel, invoke as pageInvoke } from './ipc';

/** Texts at least this long go to `write_text_file` as UTF-8 bytes instead of JSON text. */
const RAW_TEXT_CHARS = 64 * 1024;

/** The native text scan's answer when a newer scan from the same window replaced it. */
export const SCAN_CANCELLED = '扫描已取消';

export function isScanCancelled(error: unknown): boolean {
  return error === SCAN_CANCELLED || (error instanceof Error && error.message === SCAN_CANCELLED);
}

export function nativeFiles(invoke: Invoke = pageInvoke) {
  return {
    readText: (path: string) => callNative(invoke, 'read_text_file', { path }),
    /** One text per path, null where a file could not be read. */
    readTextMany: (paths: string[]) => callNative(invoke, 'read_text_many', { paths }),
    /** The text decoded from its detected encoding, and that encoding's name. */
    readDocument: (path: string) => callNative(invoke, 'read_document', { path }),
    readBytes: (path: string) => callNative(invoke, 'read_file_bytes', { path }),
    /** Null when the answer is not a stat record; rejects when the path cannot be read. */
    stat: (path: string) => callNative(invoke, 'stat_file', { path }),
    /**
     * One folder level. Hidden and ignored folders and names that are not UTF-8 are left out,
     * unless `all` asks for every entry (those names then come marked `unreadable`).
     */
    listDir: (path: string, options: { all?: boolean } = {}) =>
      callNative(invoke, 'list_dir', options.all ? { path, all: true } : { path }),
    /** The path with every link resolved; rejects when it does not exist. */
    realPath: async (path: string) => {
      const real = await callNative(invoke, 'canonicalize_path', { path });
      if (real === null) throw new Error(`${path}: no real path`);
      return real;
    },
    /** Every row below the root; null when the scan answered no list. */
    scanTree: (root: string, maxDepth: number) => callNative(invoke, 'scan_tree', { root, maxDepth }),
    /** Rejects with `SCAN_CANCELLED` when a newer scan from this window replaced it. */
    scanText: (root: string, paths: string[], source: string) =>
      callNative(invoke, 'scan_workspace_text', { root, paths, source }),
    writeText: (path: string, text: string) =>
      callNative(invoke, 'write_text_file', { path, text: text.length >= RAW_TEXT_CHARS ? new TextEncoder().encode(text) : text }),
    /** The bytes cross as the raw body of the call, never as a JSON array. */
    writeBytes: (path: string, bytes: Uint8Array) => callNative(invoke, 'write_file_bytes', { path, bytes }),
    /**
     * Copies a file path to path on the native side (never through the page); `to` must not
     * exist yet. `onProgress` hears the bytes copied so far and the total.
     */
    copyFile: async (from: string, to: string, onProgress?: (copied: number, total: number) => void) => {
      const channel = onProgress ? new Channel<{ copied?: unknown; total?: unknown }>((m) => {
        if (typeof m?.copied === 'number' && typeof m.total === 'number') onProgress(m.copied, m.total);
      }) : null;
      try {
        await callNative(invoke, 'copy_file', channel ? { from, to, onProgress: channel } : { from, to });
      } finally {
        channel?.close();
      }
    },
    makeDir: (path: string) => callNative(invoke, 'make_dir', { path }),
    rename: (from: string, to: string) => callNative(invoke, 'rename_path', { from, to }),
    /** With `root`, the path must lie below it and no folder on the way may be a link. */
    remove: (path: string, root?: string) => callNative(invoke, 'remove_path', root === undefined ? { path } : { path, root }),
  };
}

export type NativeFiles = ReturnType<typeof nativeFiles>;
