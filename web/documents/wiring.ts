// How the application object plugs the document layer in: the notices the manager's
// callbacks show, the desktop file access, the history limits and commands, and the session
// flush that window close, quit and reload wait for.
import { storageWriteNotice } from '../workspace';
import { pairText, uiText } from '../i18n/texts';
import { nativeFiles } from '../platform/files';
import { installHistoryCommands } from './history-dialog';
import type { CommandSink, DocumentsAppHost, EditorAccess } from './host';
import type { Invoke } from '../platform/commands';
import type { DocumentManager } from './manager';
import { savingTexts } from './saving';

const ENCODING_NOTICE_MS = 6000;
const STORAGE_NOTICE_MS = 12_000;
const SAVE_FAILED_MS = 10_000;
const NOT_TEXT_MS = 10_000;

export function encodingNotice(encoding: string): string {
  return pairText(`已按 ${encoding} 编码读取，保存时将转换为 UTF-8`, `Read as ${encoding}; it will be saved as UTF-8.`);
}

export function saveFailedNotice(name: string, error: unknown): string {
  const reason = error instanceof Error ? error.message : String(error);
  return pairText(`“${name}”保存失败：${reason}。未保存的内容已保留为草稿。`, `Could not save “${name}”: ${reason}. Your changes are kept as a draft.`);
}

/**
 * Writes the active editor's text, cursor and scroll into its document, then writes the
 * session record at once. Rejects when the record cannot be written.
 */
export async function flushSession(docs: DocumentManager, editor: EditorAccess | null): Promise<void> {
  const doc = docs.active;
  if (doc && editor && doc.loaded) {
    doc.text = editor.text();
    doc.cursorPos = editor.cursor();
    doc.scrollTop = editor.scrollTop();
    const anchor = editor.scrollAnchor?.();
    if (anchor) doc.scrollAnchor = anchor;
  }
  await docs.persist();
}

export interface WireOptions {
  /** The desktop program's native command call; installs `docs.desktopFS` when given. */
  invoke?: Invoke;
  /** The command registry; `file.history` and `file.milestone` get their actions. */
  commands?: CommandSink;
}

/** Connects the manager's callbacks to the application's notices and installs the commands. */
export function wireDocuments(docs: DocumentManager, host: DocumentsAppHost, options: WireOptions = {}): void {
  if (options.invoke) docs.desktopFS = nativeFiles(options.invoke);
  docs.onEncodingDetected = (_doc, encoding) => host.toast(encodingNotice(encoding), { kind: 'info', timeout: ENCODING_NOTICE_MS });
  docs.onNotText = (doc) => host.toast(savingTexts.notText(doc.name), { kind: 'warning', timeout: NOT_TEXT_MS });
  let storageReported = false;
  docs.session.onPersistError = (error) => {
    console.warn('[session] write failed', error);
    if (storageReported) return;
    storageReported = true;
    const notice = storageWriteNotice(
      error,
      uiText('storage.writeFailed', 'Could not write to browser storage (it may be full). Export a backup or switch to a folder.'),
    );
    host.toast(notice, {
      kind: 'error',
      timeout: STORAGE_NOTICE_MS,
    });
  };
  docs.onSaveFailed = (doc, error) => host.toast(saveFailedNotice(doc.name, error), { kind: 'error', timeout: SAVE_FAILED_MS });
  if (options.commands) installHistoryCommands(options.commands, { docs, host });
}

/** The preference hook (`setHistoryLimits` of the apply step). */
export function setHistoryLimits(docs: DocumentManager, limits: { limit: number; ageDays: number }): void {
  docs.history.configure(limits);
}
