// Test doubles of the native file commands and of a workspace: files kept as bytes, decoded
// and encoded the way the native side does (byte-order marks, UTF-8, else GBK).
import type { Workspace } from '../workspace';
import type { Invoke } from '../platform/commands';
import { nativeFiles } from '../platform/files';

export class FakeDisk {
  readonly files = new Map<string, Uint8Array>();
  readonly mtimes = new Map<string, number>();
  private clock = 1_000;
  /** Paths whose next write fails with this error text. */
  failWrites = new Map<string, string>();
  /** Writes asked for, failed ones included. */
  writeCount = 0;
  /** Paths whose reads fail with this error text. */
  failReads = new Map<string, string>();
  /** Resolves writes only when released (to hold a save in flight). */
  holdWrites = false;
  private held: Array<() => void> = [];

  put(path: string, bytes: Uint8Array | number[]): void {
    this.files.set(path, Uint8Array.from(bytes));
    this.mtimes.set(path, (this.clock += 10));
  }

  bytes(path: string): number[] {
    return Array.from(this.files.get(path) ?? []);
  }

  releaseWrites(): void {
    const held = this.held;
    this.held = [];
    held.forEach((release) => release());
  }

  private missing(path: string): string {
    return `${path}: No such file or directory (os error 2)`;
  }

  decode(bytes: Uint8Array): { text: string; encoding: string; binary?: boolean } {
    if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
      return { text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes), encoding: 'UTF-8' };
    }
    if (bytes[0] === 0xff && bytes[1] === 0xfe) return { text: new TextDecoder('utf-16le', { ignoreBOM: true }).decode(bytes), encoding: 'UTF-16LE' };
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return { text: new TextDecoder('utf-16be', { ignoreBOM: true }).decode(bytes), encoding: 'UTF-16BE' };
    // The native rule in short: a NUL byte marks a file that is not text.
    if (bytes.includes(0)) return { text: new TextDecoder('gbk').decode(bytes), encoding: 'GBK', binary: true };
    try {
      return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), encoding: 'UTF-8' };
    } catch {
      return { text: new TextDecoder('gbk').decode(bytes), encoding: 'GBK' };
    }
  }

  private async write(path: string, bytes: Uint8Array): Promise<void> {
    this.writeCount++;
    if (this.holdWrites) await new Promise<void>((release) => this.held.push(release));
    const failure = this.failWrites.get(path);
    if (failure) throw failure;
    this.put(path, bytes);
  }

  readonly invoke: Invoke = async (cmd, args = {}) => {
    const path = String(args.path);
    const bytes = this.files.get(path);
    switch (cmd) {
      case 'read_document':
        if (this.failReads.has(path)) throw this.failReads.get(path);
        if (!bytes) throw this.missing(path);
        return this.decode(bytes);
      case 'read_text_file':
        if (!bytes) throw this.missing(path);
        return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
      case 'read_file_bytes':
        if (!bytes) throw this.missing(path);
        return bytes.slice().buffer;
      case 'write_text_file':
        return this.write(path, new TextEncoder().encode(String(args.text)));
      case 'write_file_bytes':
        return this.write(path, Uint8Array.from(args.bytes as number[]));
      case 'stat_file':
        return bytes ? { mtime: this.mtimes.get(path), size: bytes.length, is_dir: false } : null;
      default:
        throw `unknown command ${cmd}`;
    }
  };
}

/** A workspace over the fake disk, rooted at `root`. */
export function diskWorkspace(disk: FakeDisk, id: string, root: string): Workspace {
  const abs = (path: string) => `${root}/${path}`;
  const files = nativeFiles(disk.invoke);
  return {
    id,
    kind: 'folder',
    name: id,
    root,
    tree: async () => ({ name: id, path: '', kind: 'directory', children: [] }),
    readText: async (path) => (await files.readDocument(abs(path))).text,
    readDocument: (path) => files.readDocument(abs(path)),
    readAllTexts: async () => new Map(),
    writeText: (path, value) => files.writeText(abs(path), value),
    readBlob: async () => null,
    exists: async (path) => disk.files.has(abs(path)),
    stat: (path) => files.stat(abs(path)),
  };
}

export const utf8 = (text: string): number[] => Array.from(new TextEncoder().encode(text));

export function utf16le(text: string): number[] {
  const out: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    out.push(unit & 0xff, unit >> 8);
  }
  return out;
}

/** An in-memory `kv` slice with the same contract as the browser database's. */
export function memoryStore() {
  const data = new Map<string, unknown>();
  return {
    data,
    get: async <T = unknown>(key: string) => structuredClone(data.get(key)) as T | undefined,
    set: async (key: string, value: unknown) => void data.set(key, structuredClone(value)),
    delete: async (key: string) => void data.delete(key),
    keys: async (prefix: string) => [...data.keys()].filter((key) => key.startsWith(prefix)),
  };
}
