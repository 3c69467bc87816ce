// How a folder about to be opened relates to the formal workspaces already registered: the
// same root, inside one (the deepest wins), holding some, or apart. Roots compare after
// normalisation, without case only where file names ignore case (Windows).
import { pairText } from '../i18n/texts';
import { normalizeAbsPath } from './paths';

export interface RootedWorkspace {
  id: string;
  root: string;
  name: string;
}

export type Overlap<W extends RootedWorkspace = RootedWorkspace> =
  | { kind: 'same'; workspace: W }
  | { kind: 'inside'; parent: W }
  | { kind: 'contains'; children: W[] }
  | { kind: 'none' };

function key(path: string, caseInsensitive: boolean): string {
  const normalized = normalizeAbsPath(path).replace(/\/+$/, '') || '/';
  return caseInsensitive ? normalized.toLowerCase() : normalized;
}

/** True when `inner` lies strictly below `outer` (both keyed alike). */
function isBelow(inner: string, outer: string): boolean {
  const prefix = outer.endsWith('/') ? outer : `${outer}/`;
  return inner !== outer && inner.startsWith(prefix);
}

export function classifyOverlap<W extends RootedWorkspace>(root: string, formal: readonly W[], caseInsensitive = false): Overlap<W> {
  const folder = key(root, caseInsensitive);
  const same = formal.find((workspace) => key(workspace.root, caseInsensitive) === folder);
  if (same) return { kind: 'same', workspace: same };
  let parent: W | null = null;
  for (const workspace of formal) {
    const candidate = key(workspace.root, caseInsensitive);
    if (!isBelow(folder, candidate)) continue;
    if (!parent || candidate.length > key(parent.root, caseInsensitive).length) parent = workspace;
  }
  if (parent) return { kind: 'inside', parent };
  const children = formal.filter((workspace) => isBelow(key(workspace.root, caseInsensitive), folder));
  return children.length ? { kind: 'contains', children } : { kind: 'none' };
}

export type OverlapDecision<W extends RootedWorkspace = RootedWorkspace> =
  | { action: 'open' }
  | { action: 'existing'; workspace: W }
  | { action: 'parent'; workspace: W }
  | { action: 'cancel' };

interface OverlapButton<T> {
  label: string;
  value: T;
  primary?: boolean;
}

export interface OverlapDialogs {
  /** A question with buttons; null when the dialog was closed. */
  choice<T>(title: string, message: string, buttons: OverlapButton<T>[]): Promise<T | null>;
}

const quote = (name: string) => pairText(`「${name}」`, `“${name}”`);

function folderName(root: string): string {
  const normalized = normalizeAbsPath(root);
  return normalized.slice(normalized.lastIndexOf('/') + 1) || normalized;
}

/** "「a」、「b」、「c」 等" / "“a”, “b”, “c” and more": the first three names. */
export function childNames(children: readonly RootedWorkspace[]): string {
  const shown = children.slice(0, 3).map((child) => quote(child.name));
  const more = children.length > 3;
  return pairText(`${shown.join('、')}${more ? ' 等' : ''}`, `${shown.join(', ')}${more ? ' and more' : ''}`);
}

export function insideMessage(folder: string, workspace: string): string {
  return [
    pairText(`「${folder}」位于工作区「${workspace}」内。`, `“${folder}” is inside the workspace “${workspace}”.`),
    pairText(
      '用父工作区打开时，双链、反链和搜索能覆盖两边；作为独立工作区打开只索引这个文件夹，指向父目录的链接会按磁盘路径解析。',
      'Opening the parent workspace keeps links, backlinks and search across both. A separate workspace only indexes this folder; links to the parent are resolved by real disk path.',
    ),
  ].join('\n\n');
}

export function containsMessage(folder: string, children: readonly RootedWorkspace[]): string {
  const s = children.length > 1 ? 's' : '';
  return [
    pairText(`「${folder}」包含已有工作区${childNames(children)}。`, `“${folder}” contains the workspace${s} ${childNames(children)}.`),
    pairText(
      '打开父文件夹会把这些文件纳入同一个索引；已有的子工作区仍保留，不会被自动合并。',
      'Opening the parent folder includes these files in one index; existing child workspaces stay registered and are not merged automatically.',
    ),
  ].join('\n\n');
}

/** Asks what to do with a folder that overlaps a workspace; closing a dialog cancels. */
export async function askWorkspaceOverlap<W extends RootedWorkspace>(
  root: string,
  formal: readonly W[],
  dialogs: OverlapDialogs,
  caseInsensitive = false,
): Promise<OverlapDecision<W>> {
  const overlap = classifyOverlap(root, formal, caseInsensitive);
  const folder = folderName(root);
  const cancel = { label: pairText('取消', 'Cancel'), value: 'cancel' as const };
  switch (overlap.kind) {
    case 'none':
      return { action: 'open' };
    case 'same':
      return { action: 'existing', workspace: overlap.workspace };
    case 'inside': {
      const answer = await dialogs.choice(pairText('这个文件夹已在工作区里', 'This folder is inside a workspace'), insideMessage(folder, overlap.parent.name), [
        { label: pairText('用父工作区打开', 'Open parent workspace'), value: 'parent' as const, primary: true },
        { label: pairText('作为独立工作区', 'Open as separate workspace'), value: 'open' as const },
        cancel,
      ]);
      if (answer === 'parent') return { action: 'parent', workspace: overlap.parent };
      return answer === 'open' ? { action: 'open' } : { action: 'cancel' };
    }
    case 'contains': {
      const answer = await dialogs.choice(pairText('这个文件夹包含已有工作区', 'This folder contains an existing workspace'), containsMessage(folder, overlap.children), [
        { label: pairText('打开此文件夹', 'Open this folder'), value: 'open' as const, primary: true },
        cancel,
      ]);
      return answer === 'open' ? { action: 'open' } : { action: 'cancel' };
    }
  }
}
