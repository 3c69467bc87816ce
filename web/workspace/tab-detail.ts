// The small folder label of a tab whose note lives outside the current workspace, so that
// two "README.md" tabs of different folders can be told apart.
import type { DocLocation } from '../documents';
import { baseName, normalizeAbsPath, normalizeRelPath } from './paths';

export interface TabDetail {
  label: string;
  title: string;
}

const FOLDER_LABEL_MAX = 4;

/** A folder name of more than four characters shows its first one and "..". */
export function shortFolderName(name: string): string {
  const chars = Array.from(name);
  return chars.length > FOLDER_LABEL_MAX ? `${chars[0]}..` : name;
}

function parentName(path: string): string {
  const parts = path.split('/').filter(Boolean);
  return parts.length >= 2 ? parts[parts.length - 2]! : '';
}

export function tabDetail(
  location: DocLocation,
  currentWorkspaceId: string | null,
  workspaceName: (id: string) => string | null,
): TabDetail | null {
  if (location.kind === 'workspace') {
    if (location.workspaceId === currentWorkspaceId) return null;
    const name = workspaceName(location.workspaceId);
    if (name === null) return null;
    const path = normalizeRelPath(location.path);
    const folder = parentName(path) || name;
    return { label: `${shortFolderName(folder)}/${baseName(path)}`, title: `${name} · ${path}` };
  }
  if (location.kind === 'desktop') {
    const path = normalizeAbsPath(location.path);
    const folder = parentName(path) || '/';
    return { label: `${shortFolderName(folder)}/${baseName(path)}`, title: location.path };
  }
  return null;
}
