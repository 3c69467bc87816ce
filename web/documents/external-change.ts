// Files changed by other programs: the check of the active document against its file, what
// the user's policy does when the document has unsaved edits, the question before a save
// overwrites such a file, and reading a document again from disk. No unsaved text and no
// text another program wrote is replaced without a copy in the version history first.
import { pairText, uiText } from '../i18n/texts';
import { normalizeAbsPath, parentPath } from '../workspace';
import { historyKey } from './history';
import { splitLineEndings } from './line-endings';
import { withName } from './save-rules';
import type { OpenDocument } from './manager';
import type { SaveFlow } from './saving';

export type ExternalPolicy = 'ask' | 'keep' | 'reload';
const SNAPSHOT_FAILED_MS = 6000;

export const externalTexts = {
  changedOnDiskTitle: () => pairText('文件已在磁盘上更改', 'File changed on disk'),
  changedByApp: () =>
    uiText('dialog.changedByApp', 'This file was changed by another app since it was opened. Overwrite it with your version?'),
  changedOutside: (name: string) => withName(uiText('dialog.changedOutside', '“{name}” was changed outside Velk, and you have unsaved edits.'), name),
  updatedFromDisk: (name: string) => withName(uiText('dialog.updatedFromDisk', '“{name}” was updated from disk.'), name),
  snapshotFailed: () =>
    pairText(
      '文件历史写入失败，已保留当前内容；请先解决磁盘版本冲突。',
      "Couldn't write the file history; your version is still in the editor. Resolve the disk conflict first.",
    ),
  cancel: () => uiText('ui.cancel', 'Cancel'),
  reloadFromDisk: () => uiText('ui.reloadFromDisk', 'Reload from Disk'),
  overwrite: () => uiText('ui.overwrite', 'Overwrite'),
  keepMine: () => uiText('ui.keepMine', 'Keep My Version'),
  reloadUnavailable: () => uiText('reload.unavailable', 'This document has no file on disk to reload.'),
  reloadTitle: () => uiText('reload.title', 'Reload from disk?'),
  reloadBody: (name: string) => withName(uiText('reload.body', '“{name}” has unsaved changes; reloading discards them.'), name),
  reloadDone: (name: string) => withName(uiText('reload.done', 'Reloaded “{name}” from disk'), name),
};

/** The preference `externalChange`; anything else counts as "ask". */
export function externalPolicy(value: unknown): ExternalPolicy {
  return value === 'keep' || value === 'reload' ? value : 'ask';
}

const RELOADABLE = new Set(['workspace', 'desktop', 'handle']);

// ---- reading again ------------------------------------------------------------------

/** Reads the document again; the editor takes the new text when it shows it. */
export async function reload(flow: SaveFlow, doc: OpenDocument): Promise<void> {
  await flow.docs.load(doc);
  flow.bumpVersion(doc);
  await flow.host.showReloaded(doc);
  flow.host.updateTitle();
}

// Keeps the unsaved text in the history under `reason`; false (with the error shown) when
// that failed. A blank text has nothing to keep.
async function keepUnsaved(flow: SaveFlow, doc: OpenDocument): Promise<boolean> {
  if (!doc.text.trim()) return true;
  if (await flow.docs.history.capture(historyKey(doc.location, doc.id), doc.text, 'reload')) return true;
  flow.host.notice(externalTexts.snapshotFailed(), { kind: 'error', timeout: SNAPSHOT_FAILED_MS });
  return false;
}

/** Reloads a document with unsaved edits, after keeping them in the history. */
async function reloadKeepingSnapshot(flow: SaveFlow, doc: OpenDocument): Promise<boolean> {
  flow.host.stash();
  if (!(await keepUnsaved(flow, doc))) return false;
  await reload(flow, doc);
  return true;
}

/** The text another program wrote goes into the history before the user's version replaces it. */
async function keepDiskVersion(flow: SaveFlow, doc: OpenDocument, diskText?: string): Promise<void> {
  try {
    const text = diskText ?? splitLineEndings((await flow.docs.readRaw(doc.location)).raw).text;
    await flow.docs.history.capture(historyKey(doc.location, doc.id), text, 'disk');
  } catch (error) {
    console.warn('[save] disk version not kept', error);
  }
}

// ---- the check ------------------------------------------------------------------------

/**
 * Compares the active document with its file. The same time means no change; the same text
 * only re-times; a clean document is reloaded; a dirty one follows the policy.
 */
export async function checkExternalChange(flow: SaveFlow): Promise<void> {
  const doc = flow.docs.active;
  if (!doc || !doc.loaded || flow.checking || flow.externalConflictPending) return;
  flow.checking = true;
  try {
    await checkDocument(flow, doc);
  } catch (error) {
    flow.host.error(error);
  } finally {
    flow.checking = false;
  }
}

async function checkDocument(flow: SaveFlow, doc: OpenDocument): Promise<void> {
  const { docs, host } = flow;
  // A deleted file is shown on the tab and in the status bar; the text stays in the editor,
  // and the next save asks whether to write the file again.
  if (await docs.fileMissing(doc)) {
    flow.markDeleted(doc, true);
    return;
  }
  if (doc.deletedOnDisk) flow.markDeleted(doc, false);
  if (!(await docs.externalChange(doc))) return;
  let disk: { text: string; mtime?: number };
  try {
    const read = await docs.readRaw(doc.location);
    disk = { text: splitLineEndings(read.raw).text, mtime: read.mtime };
  } catch {
    return; // an unreadable file counts as unchanged
  }
  if (disk.text === doc.savedText) {
    await retime(flow, doc, disk.mtime);
    return;
  }
  host.stash();
  if (!host.isDirty(doc)) {
    await reload(flow, doc);
    host.notice(externalTexts.updatedFromDisk(doc.name), { kind: 'info' });
    return;
  }
  const policy = externalPolicy(host.prefs().externalChange);
  if (policy === 'ask') {
    flow.externalConflictPending = true;
    try {
      // Either answer gives up one of two texts: no default button, and keys typed before
      // the dialog showed do nothing in it.
      const answer = await host.choice(
        externalTexts.changedOnDiskTitle(),
        externalTexts.changedOutside(doc.name),
        [
          { label: externalTexts.keepMine(), value: 'keep' as const },
          { label: externalTexts.reloadFromDisk(), value: 'reload' as const, danger: true },
        ],
        { unprompted: true },
      );
      await settleConflict(flow, doc, answer === 'reload' ? 'reload' : 'keep', disk);
    } finally {
      flow.externalConflictPending = false;
    }
    return;
  }
  await settleConflict(flow, doc, policy, disk);
}

async function settleConflict(flow: SaveFlow, doc: OpenDocument, choice: 'keep' | 'reload', disk: { text: string; mtime?: number }): Promise<void> {
  if (choice === 'reload') {
    if (await reloadKeepingSnapshot(flow, doc)) flow.host.notice(externalTexts.updatedFromDisk(doc.name), { kind: 'info' });
    return;
  }
  // The user's version wins at the next save; the other program's text stays in the history.
  await keepDiskVersion(flow, doc, disk.text);
  await retime(flow, doc, disk.mtime);
  flow.host.updateTitle();
}

async function retime(flow: SaveFlow, doc: OpenDocument, mtime: number | undefined): Promise<void> {
  if (mtime !== undefined) doc.diskMtime = mtime;
  else await flow.docs.syncDiskMtime(doc);
}

/**
 * Before an explicit save of a file changed outside: Cancel, Reload from Disk (the unsaved
 * text kept first) or Overwrite (the disk text kept first). True when the save goes on.
 */
export async function confirmOverwrite(flow: SaveFlow, doc: OpenDocument): Promise<boolean> {
  const answer = await flow.host.choice(
    externalTexts.changedOnDiskTitle(),
    externalTexts.changedByApp(),
    [
      { label: externalTexts.cancel(), value: 'cancel' as const },
      { label: externalTexts.reloadFromDisk(), value: 'reload' as const },
      { label: externalTexts.overwrite(), value: 'overwrite' as const, danger: true },
    ],
    { unprompted: true },
  );
  if (answer === 'overwrite') {
    await keepDiskVersion(flow, doc);
    return true;
  }
  if (answer === 'reload') {
    try {
      await reloadKeepingSnapshot(flow, doc);
    } catch (error) {
      flow.host.error(error);
    }
  }
  return false;
}

// ---- when to check ----------------------------------------------------------------------

/** Whether a file-system event below `root` can concern the document. */
export function eventConcerns(flow: SaveFlow, doc: OpenDocument, root: string): boolean {
  const fold = (path: string) => {
    const normalized = normalizeAbsPath(path).replace(/\/+$/, '');
    return flow.host.caseInsensitivePaths ? normalized.toLowerCase() : normalized;
  };
  const location = doc.location;
  if (location.kind === 'workspace') {
    const own = flow.docs.workspaces.get(location.workspaceId)?.root;
    return own !== undefined && fold(own) === fold(root);
  }
  if (location.kind === 'desktop') return fold(parentPath(normalizeAbsPath(location.path)) || '/') === fold(root);
  return false;
}

/** A file-system event arrived for `root`: the active document is checked when it lives there. */
export async function checkExternalChangeForPaths(flow: SaveFlow, root: string): Promise<void> {
  const doc = flow.docs.active;
  if (doc && eventConcerns(flow, doc, root)) await checkExternalChange(flow);
}

/** On focus and when the page is shown again. */
export function syncExternalChangesOnResume(flow: SaveFlow): Promise<void> {
  return checkExternalChange(flow);
}

/** The command "Reload from Disk": unsaved edits are confirmed away (and kept in the history). */
export async function reloadFromDisk(flow: SaveFlow): Promise<void> {
  const { docs, host } = flow;
  const doc = docs.active;
  if (!doc || !RELOADABLE.has(doc.location.kind)) {
    host.notice(externalTexts.reloadUnavailable(), { kind: 'info' });
    return;
  }
  host.stash();
  if (host.isDirty(doc)) {
    const go = await host.confirm(externalTexts.reloadTitle(), externalTexts.reloadBody(doc.name), externalTexts.reloadFromDisk(), true);
    if (!go || !(await reloadKeepingSnapshot(flow, doc))) return;
  } else {
    await reload(flow, doc);
  }
  host.notice(externalTexts.reloadDone(doc.name), { kind: 'success' });
}
