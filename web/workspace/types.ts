// The one interface every workspace back end offers, and its tree record.
import type { DiskStat, DocumentText } from '../platform/decode';

export interface TreeNode {
  /** Display name; the root carries the workspace name. */
  name: string;
  /** Workspace path, "" for the root. */
  path: string;
  kind: 'directory' | 'file';
  /** Children of a folder; absent on a folder of a lazy tree whose children are not loaded. */
  children?: TreeNode[];
  mtime?: number;
  ctime?: number;
  size?: number;
  /** Lazy listings: more children exist than are listed, and how many. */
  truncated?: boolean;
  totalChildren?: number;
}

// A file's time, size and kind, and a decoded text, as the native file commands answer them.
export type FileStat = DiskStat;
export type { DocumentText };

export interface WriteTextOptions {
  /**
   * The file's time when the text being replaced was read. A back end whose files other
   * devices edit saves against it: a file changed since is left alone (the LAN share keeps
   * the text in a conflict copy and the write fails).
   */
  expectedMtime?: number;
}

/**
 * A place that holds notes. Optional members are offered by some back ends only; callers
 * test them before use and fall back (without `readDocument` use `readText`, without
 * `readTextMany` read one by one, without `loadChildren` use the children of `tree`).
 */
export interface Workspace {
  readonly id: string;
  readonly kind: 'library' | 'folder';
  name: string;
  tree(): Promise<TreeNode>;
  invalidate?(): void;
  invalidateTree?(): void;
  readText(path: string): Promise<string>;
  readTextMany?(paths: string[]): Promise<Map<string, string | null>>;
  readTextSlice?(path: string, n: number): Promise<string>;
  readDocument?(path: string): Promise<DocumentText>;
  readAllTexts(): Promise<Map<string, string>>;
  writeText(path: string, text: string, options?: WriteTextOptions): Promise<void>;
  readBlob(path: string): Promise<Blob | null>;
  writeBlob?(path: string, blob: Blob): Promise<void>;
  exists(path: string): Promise<boolean>;
  stat(path: string): Promise<FileStat | null>;
  createFolder?(path: string): Promise<void>;
  rename?(from: string, to: string): Promise<void>;
  remove?(path: string): Promise<void>;
  lazy?: boolean;
  ephemeral?: boolean;
  loadChildren?(path: string): Promise<TreeNode[]>;
  /** The given paths whose real place (links resolved) lies outside the workspace folder. */
  outsidePaths?(paths: string[]): Promise<string[]>;
  /** Desktop folder path (desktop workspaces). */
  root?: string;
  /** Android storage tree (Android workspaces). */
  uri?: string;
  dispose?(): void;
}

// Folders first, then names by the page's collator: numeric, base sensitivity (so "Note 2"
// comes before "Note 10", and case and accents do not count).
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function compareNodes(a: TreeNode, b: TreeNode): number {
  if (a.kind !== b.kind) return a.kind === 'directory' ? -1 : 1;
  return collator.compare(a.name, b.name);
}

/** Sorts every child list of the tree in place. */
export function sortTree(node: TreeNode): TreeNode {
  if (node.children) {
    node.children.sort(compareNodes);
    for (const child of node.children) sortTree(child);
  }
  return node;
}

/**
 * Whether the back end reports the file as not text (NUL bytes, or bytes no encoding reads
 * cleanly); such a file is never written. Back ends that do not decode files cannot tell.
 */
export async function isBinaryFile(workspace: Pick<Workspace, 'readDocument'>, path: string): Promise<boolean> {
  if (!workspace.readDocument) return false;
  try {
    return (await workspace.readDocument(path)).binary === true;
  } catch {
    return false;
  }
}
