// The workspace backup: every file of the workspace, at any depth, in one zip.
import type { ToastOptions } from '../ui/toast';
import type { TreeNode, Workspace } from '../workspace';
import { outsideNotice, splitOutside } from './confine';

// These texts have no Chinese version; the English shows in both languages.
export const BACKUP_TEXTS = {
  noWorkspace: 'No workspace is open.',
  empty: 'This workspace has no files.',
  working: 'Packing…',
  done: 'Exported {n} files.',
  failed: 'Backup failed: ',
} as const;

export const BACKUP_YIELD_EVERY = 25;

export interface BackupHost {
  workspace(): Workspace | null;
  toast(message: string, options?: ToastOptions): void;
  save(blob: Blob, name: string): Promise<string | null>;
  now?(): Date;
  /** One turn of the event loop. */
  yieldNow?(): Promise<void>;
}

function message(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

async function childrenOf(workspace: Workspace, node: TreeNode): Promise<TreeNode[]> {
  if (node.children) return node.children;
  return workspace.loadChildren ? workspace.loadChildren(node.path) : [];
}

/** Every file below the root, at any depth. */
export async function collectFiles(workspace: Workspace): Promise<string[]> {
  const files: string[] = [];
  const pending: TreeNode[] = [await workspace.tree()];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.kind === 'file') {
      files.push(node.path);
      continue;
    }
    pending.push(...(await childrenOf(workspace, node)).slice().reverse());
  }
  return files;
}

/** `velk-backup-YYYY-MM-DD.zip` with the UTC date. */
export function backupFileName(now: Date): string {
  return `velk-backup-${now.toISOString().slice(0, 10)}.zip`;
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Packs the workspace into a zip and saves it; every outcome is told by a toast. */
export async function exportWorkspaceBackup(host: BackupHost): Promise<void> {
  const workspace = host.workspace();
  if (!workspace) {
    host.toast(BACKUP_TEXTS.noWorkspace, { kind: 'error' });
    return;
  }
  let files: string[];
  let outside: string[];
  try {
    ({ inside: files, outside } = await splitOutside(workspace, await collectFiles(workspace)));
  } catch (error) {
    host.toast(BACKUP_TEXTS.failed + message(error), { kind: 'error' });
    return;
  }
  if (outside.length) host.toast(outsideNotice(outside), { kind: 'warning', timeout: 12_000 });
  if (!files.length) {
    host.toast(BACKUP_TEXTS.empty, { kind: 'error' });
    return;
  }
  host.toast(BACKUP_TEXTS.working, { timeout: 2000 });
  const yieldNow = host.yieldNow ?? nextTurn;
  try {
    const { default: JSZip } = await import('jszip');
    const zip = new JSZip();
    let packed = 0;
    for (let i = 0; i < files.length; i++) {
      const blob = await workspace.readBlob(files[i]!);
      if (blob) {
        zip.file(files[i]!, await blob.arrayBuffer());
        packed++;
      }
      if ((i + 1) % BACKUP_YIELD_EVERY === 0) await yieldNow();
    }
    const archive = await zip.generateAsync({ type: 'blob', mimeType: 'application/zip', compression: 'DEFLATE', compressionOptions: { level: 6 } });
    const saved = await host.save(archive, backupFileName(host.now?.() ?? new Date()));
    if (saved === null) return;
    host.toast(BACKUP_TEXTS.done.replace('{n}', String(packed)), { timeout: 8000 });
  } catch (error) {
    host.toast(BACKUP_TEXTS.failed + message(error), { kind: 'error' });
  }
}
