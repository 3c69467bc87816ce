// Where a document lives, when two locations are the same document, and the location key
// under which positions, encoding notices and navigation remember it.
import { isPlainObject } from '../platform/decode';
import type { DirectoryHandleLike, FileHandleLike } from '../workspace';
import { baseName } from '../workspace';

export type DocLocation =
  | { kind: 'untitled' }
  | { kind: 'workspace'; workspaceId: string; path: string }
  | { kind: 'attachment'; workspaceId: string; path: string }
  | { kind: 'desktop'; path: string }
  | { kind: 'handle'; handle: FileHandleLike; root?: DirectoryHandleLike };

export type LocationKind = DocLocation['kind'];

/**
 * How desktop paths compare. Linux and macOS file systems used here tell case apart, so two
 * paths that differ only in case are two files; only Windows paths compare without case.
 */
export interface PathRules {
  caseInsensitive: boolean;
}

const desktopPathKey = (path: string, rules: PathRules): string => (rules.caseInsensitive ? path.toLowerCase() : path);

export function sameLocation(a: DocLocation, b: DocLocation, rules: PathRules): boolean {
  switch (a.kind) {
    case 'workspace':
    case 'attachment':
      return b.kind === a.kind && b.workspaceId === a.workspaceId && b.path === a.path;
    case 'handle':
      return b.kind === 'handle' && b.handle === a.handle;
    case 'desktop':
      return b.kind === 'desktop' && desktopPathKey(a.path, rules) === desktopPathKey(b.path, rules);
    case 'untitled':
      return false;
  }
}

/** The location key; null for an untitled document. */
export function locationKey(location: DocLocation, rules: PathRules): string | null {
  switch (location.kind) {
    case 'workspace':
      return `w:${location.workspaceId}:${location.path}`;
    case 'attachment':
      return `a:${location.workspaceId}:${location.path}`;
    case 'desktop':
      return `d:${desktopPathKey(location.path, rules)}`;
    case 'handle':
      return `h:${location.handle.name}`;
    case 'untitled':
      return null;
  }
}

/** The last path segment, the handle's name, or "Untitled". */
export function locationName(location: DocLocation): string {
  switch (location.kind) {
    case 'workspace':
    case 'attachment':
    case 'desktop':
      return baseName(location.path) || 'Untitled';
    case 'handle':
      return location.handle.name || 'Untitled';
    case 'untitled':
      return 'Untitled';
  }
}

/** A location read back from storage, or null when the stored value is not one. */
export function parseLocation(value: unknown): DocLocation | null {
  if (!isPlainObject(value)) return null;
  switch (value.kind) {
    case 'untitled':
      return { kind: 'untitled' };
    case 'workspace':
    case 'attachment':
      if (typeof value.workspaceId !== 'string' || typeof value.path !== 'string' || !value.path) return null;
      return { kind: value.kind, workspaceId: value.workspaceId, path: value.path };
    case 'desktop':
      return typeof value.path === 'string' && value.path ? { kind: 'desktop', path: value.path } : null;
    case 'handle': {
      const handle = value.handle;
      if (!isPlainObject(handle) || typeof handle.name !== 'string') return null;
      const root = isPlainObject(value.root) ? (value.root as unknown as DirectoryHandleLike) : undefined;
      return { kind: 'handle', handle: handle as unknown as FileHandleLike, ...(root ? { root } : {}) };
    }
    default:
      return null;
  }
}
