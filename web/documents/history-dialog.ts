// The File History dialog of the active document: its versions (milestones first, then
// newest first), a line diff of the chosen version against the editor's text, restoring a
// version or a whole change batch into place, saving a milestone and clearing the history.
// Nothing here writes the document's own file: a restored version waits for the next save.
import { pairText, uiLanguage, uiText } from '../i18n/texts';
import { DIFF_LINE_LIMIT, lineDiff } from './diff';
import {
  historyKey,
  type HistoryBatch,
  type HistoryEntry,
  type HistoryReason,
} from './history';
import type { CommandSink, ConfirmOptions, DocumentsAppHost, PromptOptions } from './host';
import type { DocumentManager, OpenDocument } from './manager';
import { el } from '../ui/dom';
import { holdDialog } from '../ui/modal';

export const RESTORE_USER_EVENT = 'history.restore';

export interface HistoryContext {
  docs: DocumentManager;
  host: DocumentsAppHost;
}

const REASON_FALLBACK: Record<HistoryReason, string> = {
  auto: 'Automatic snapshot',
  save: 'Before save',
  disk: 'Version on disk',
  delete: 'Before delete',
  close: 'Before close',
  reload: 'Before reload',
  rename: 'Before link update',
  link: 'Before linking a mention',
  ai: 'Before AI edit',
  milestone: 'Milestone',
};

export function reasonLabel(reason: string): string {
  const fallback = REASON_FALLBACK[reason as HistoryReason];
  return fallback ? uiText(`history.reason.${reason}`, fallback) : reason;
}

/** Twice the text length, in B below 1024, rounded KB below 1,048,576, else MB with one decimal. */
export function sizeLabel(text: string): string {
  const bytes = text.length * 2;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** "just now", "{n}m ago", "{n}h ago" below 24 hours; "" for anything older. */
export function relativeLabel(at: number, now: number): string {
  const minutes = Math.floor(Math.max(0, now - at) / 60_000);
  if (minutes < 1) return pairText('刚刚', 'just now');
  if (minutes < 60) return pairText(`${minutes} 分钟前`, `${minutes}m ago`);
  const hours = Math.floor(minutes / 60);
  return hours < 24 ? pairText(`${hours} 小时前`, `${hours}h ago`) : '';
}

/** Rows drawn at a time; "Show more" draws the next page. */
export const HISTORY_PAGE_ROWS = 100;

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function absoluteLabel(at: number): string {
  const locale = uiLanguage() === 'zh' ? 'zh-CN' : 'en';
  let format = dateFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, {
      year: 'numeric', month: 'long', day: 'numeric', weekday: 'short', hour: '2-digit', minute: '2-digit', hour12: false,
    });
    dateFormats.set(locale, format);
  }
  return format.format(at);
}

/** Milestones first, then newest first. */
export function orderEntries(entries: readonly HistoryEntry[]): HistoryEntry[] {
  const byTime = [...entries].sort((a, b) => b.at - a.at);
  return [...byTime.filter((e) => e.label !== undefined), ...byTime.filter((e) => e.label === undefined)];
}

function button(doc: Document, label: string, className: string, onClick: () => void): HTMLButtonElement {
  const node = el(doc, 'button', className, label);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// ---- a small modal frame shared by the dialog and the plain confirm and prompt ----

const STYLE_ID = 'velk-documents-style';
const STYLE = `
.velk-doc-backdrop{position:fixed;inset:0;background:rgba(0,0,0,.35);display:flex;align-items:center;justify-content:center;z-index:1000}
.velk-doc-modal{background:var(--background-primary,#fff);color:var(--text-normal,#222);border-radius:8px;box-shadow:0 10px 40px rgba(0,0,0,.3);padding:16px;max-width:min(92vw,480px);max-height:88vh;display:flex;flex-direction:column;gap:12px}
.velk-doc-modal.modal-wide{max-width:min(94vw,1000px);width:94vw}
.velk-doc-modal:focus{outline:none}
.velk-doc-modal h2{margin:0;font-size:1.1em}
.modal-history .history-main{display:flex;gap:12px;min-height:0;flex:1;height:60vh}
.modal-history .history-list{width:260px;overflow:auto;border-right:1px solid var(--background-modifier-border,#ddd)}
.modal-history .history-row{display:block;padding:6px 8px;cursor:pointer;border-radius:4px;white-space:normal;overflow-wrap:anywhere}
.modal-history .history-row.is-selected{background:var(--background-modifier-hover,#eef)}
.modal-history .history-row.history-milestone .history-row-label{font-weight:600}
.modal-history .history-row small{display:block;opacity:.7}
.modal-history .history-side{flex:1;display:flex;flex-direction:column;min-width:0}
.modal-history .history-diff{flex:1;overflow:auto;margin:0;font-family:var(--font-monospace,monospace);font-size:12px;white-space:pre-wrap}
.modal-history .diff-add{background:rgba(46,160,67,.18)}
.modal-history .diff-del{background:rgba(248,81,73,.18)}
.velk-doc-actions{display:flex;gap:8px;align-items:center;justify-content:flex-end;flex-wrap:wrap}
.velk-doc-actions .history-hint{margin-right:auto;opacity:.7;font-size:.9em}
.velk-doc-actions .mod-danger{color:var(--text-error,#c00)}
`;

function ensureStyle(doc: Document): void {
  if (doc.getElementById(STYLE_ID)) return;
  const style = el(doc, 'style');
  style.id = STYLE_ID;
  style.textContent = STYLE;
  doc.head.append(style);
}

interface Frame {
  modal: HTMLElement;
  body: HTMLElement;
  actions: HTMLElement;
  close(): void;
  closed: Promise<void>;
}

function openFrame(doc: Document, title: string, className = ''): Frame {
  ensureStyle(doc);
  const backdrop = el(doc, 'div', 'velk-doc-backdrop');
  const modal = el(doc, 'div', `velk-doc-modal ${className}`.trim());
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  modal.setAttribute('aria-label', title);
  modal.tabIndex = -1;
  const body = el(doc, 'div', 'velk-doc-body');
  const actions = el(doc, 'div', 'velk-doc-actions');
  modal.append(el(doc, 'h2', '', title), body, actions);
  backdrop.append(modal);
  let finish: () => void = () => undefined;
  const closed = new Promise<void>((resolve) => (finish = resolve));
  function close(): void {
    backdrop.remove();
    release();
    finish();
  }
  backdrop.addEventListener('mousedown', (event) => {
    if (event.target === backdrop) close();
  });
  doc.body.append(backdrop);
  const release = holdDialog(modal, { onEscape: close }, doc);
  return { modal, body, actions, close, closed };
}

/** Plain-DOM confirm and prompt, for an application that has none of its own. */
export function plainDialogs(doc: Document = document): Pick<DocumentsAppHost, 'confirm' | 'prompt'> {
  return {
    confirm(options: ConfirmOptions) {
      const frame = openFrame(doc, options.title);
      frame.body.textContent = options.body;
      let answer = false;
      frame.actions.append(
        button(doc, uiText('ui.cancel', 'Cancel'), '', () => frame.close()),
        button(doc, options.confirmLabel, options.danger ? 'mod-danger mod-cta' : 'mod-cta', () => {
          answer = true;
          frame.close();
        }),
      );
      return frame.closed.then(() => answer);
    },
    prompt(options: PromptOptions) {
      const frame = openFrame(doc, options.title);
      const label = el(doc, 'label', '', options.label);
      const input = el(doc, 'input');
      input.type = 'text';
      input.value = options.value ?? '';
      if (options.placeholder) input.placeholder = options.placeholder;
      label.append(input);
      frame.body.append(label);
      let answer: string | null = null;
      const accept = () => {
        answer = input.value;
        frame.close();
      };
      input.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') accept();
      });
      frame.actions.append(button(doc, uiText('ui.cancel', 'Cancel'), '', () => frame.close()), button(doc, options.confirmLabel, 'mod-cta', accept));
      input.focus();
      return frame.closed.then(() => answer);
    },
  };
}

// ---- milestones ----

/** Asks for a name and stores the active document's text as a milestone; true when stored. */
export async function saveMilestone(ctx: HistoryContext): Promise<boolean> {
  const doc = ctx.docs.active;
  if (!doc) {
    ctx.host.toast(uiText('history.noDoc', 'No document is open'), { kind: 'info' });
    return false;
  }
  const name = await ctx.host.prompt({
    title: uiText('history.milestoneTitle', 'Save a Milestone'),
    label: uiText('history.milestonePrompt', 'Name this version'),
    placeholder: uiText('history.milestonePlaceholder', 'e.g. before rewrite, v1 draft'),
    confirmLabel: uiText('ui.save', 'Save'),
  });
  if (name === null) return false;
  const text = ctx.host.editor()?.text() ?? doc.text;
  await ctx.docs.history.captureMilestone(historyKey(doc.location, doc.id), text, name.trim() || uiText('history.milestoneDefault', 'Milestone'));
  ctx.host.toast(uiText('history.milestoneSaved', 'Milestone saved'), { kind: 'success' });
  return true;
}

// ---- batches ----

/**
 * Puts back the texts a change batch replaced, file by file, where the file still holds what
 * the batch wrote; any other file is a conflict and keeps its text. Answers the counts.
 */
export async function restoreBatch(ctx: HistoryContext, batch: HistoryBatch): Promise<{ restored: number; conflicts: number }> {
  const active = ctx.docs.active;
  const workspace = (active && ctx.docs.workspaceOf(active)) ?? ctx.host.workspace();
  let restored = 0;
  let conflicts = 0;
  for (const file of batch.files) {
    try {
      const shown = active?.location.kind === 'workspace' && active.location.path === file.path && (!workspace || active.location.workspaceId === workspace.id);
      if (shown && active) {
        const editor = ctx.host.editor();
        const current = editor?.text() ?? active.text;
        if (current !== file.after) {
          conflicts++;
          continue;
        }
        putIntoEditor(ctx, active, file.before, false);
        restored++;
        continue;
      }
      if (!workspace) throw new Error('no workspace');
      if ((await workspace.readText(file.path)) !== file.after) {
        conflicts++;
        continue;
      }
      await workspace.writeText(file.path, file.before);
      restored++;
    } catch {
      conflicts++;
    }
  }
  const conflictText = conflicts ? uiText('history.batchConflicts', ', {n} files with conflicts were not overwritten').replace('{n}', String(conflicts)) : '';
  ctx.host.toast(uiText('history.batchRestored', 'Restored {n} files{conflicts}').replace('{n}', String(restored)).replace('{conflicts}', conflictText), {
    kind: conflicts ? 'error' : 'success',
    timeout: 6000,
  });
  return { restored, conflicts };
}

// One undoable change in the editor (the document follows), never a write to disk.
function putIntoEditor(ctx: HistoryContext, doc: OpenDocument, text: string, focus: boolean): void {
  const editor = ctx.host.editor();
  if (editor) {
    editor.replaceAll(text, { userEvent: RESTORE_USER_EVENT, cursor: 0 });
    if (focus) editor.focus();
  }
  doc.text = text;
  doc.cursorPos = 0;
  ctx.docs.schedulePersist();
}

// ---- the dialog ----

export interface HistoryDialog {
  element: HTMLElement;
  close(): void;
  /** Settles when the dialog has closed. */
  closed: Promise<void>;
  /** Settles when the list (and the first diff) is drawn. */
  ready: Promise<void>;
}

/** Opens the File History dialog of the active document; null (with a notice) when none is active. */
export function openFileHistory(ctx: HistoryContext): HistoryDialog | null {
  const doc = ctx.docs.active;
  if (!doc) {
    ctx.host.toast(uiText('history.noDoc', 'No document is open'), { kind: 'info' });
    return null;
  }
  const page = ctx.host.document ?? document;
  const key = historyKey(doc.location, doc.id);
  const frame = openFrame(page, uiText('history.title', 'File History'), 'modal-wide modal-history');
  const main = el(page, 'div', 'history-main');
  const listSide = el(page, 'div', 'history-list');
  const listHead = el(page, 'div', 'history-list-head');
  const rows = el(page, 'div', 'history-rows');
  listSide.append(listHead, rows);
  const side = el(page, 'div', 'history-side');
  const diffHead = el(page, 'div', 'history-diff-head');
  const diffBody = el(page, 'pre', 'history-diff');
  side.append(diffHead, diffBody);
  main.append(listSide, side);
  frame.body.append(main);

  let entries: HistoryEntry[] = [];
  let selected: HistoryEntry | null = null;
  let selectSeq = 0;
  const currentText = () => ctx.host.editor()?.text() ?? doc.text;

  const restoreButton = button(page, uiText('history.restore', 'Restore this version'), 'mod-cta', () => {
    if (!selected) return;
    putIntoEditor(ctx, doc, selected.text, true);
    frame.close();
    ctx.host.toast(uiText('history.restored', 'Restored into the editor; save to write it to disk'), { kind: 'success' });
  });
  frame.actions.append(
    el(page, 'span', 'history-hint', uiText('history.hint', 'Restoring puts the content back into the editor; it is written to disk when you save.')),
    button(page, uiText('history.milestone', 'Save Milestone'), '', () => {
      void saveMilestone(ctx).then((saved) => (saved ? refresh() : undefined));
    }),
    button(page, uiText('history.clear', 'Clear history'), 'mod-danger', () => void clearAll()),
    button(page, uiText('ui.close', 'Close'), '', () => frame.close()),
    restoreButton,
  );

  function showEmptyDiff(): void {
    diffHead.replaceChildren(el(page, 'span', '', uiText('history.pick', 'Pick a version to see the differences')));
    diffBody.replaceChildren();
    restoreButton.disabled = true;
  }

  async function select(entry: HistoryEntry, row: HTMLElement): Promise<void> {
    const seq = ++selectSeq;
    selected = entry;
    restoreButton.disabled = false;
    for (const other of rows.children) other.classList.toggle('is-selected', other === row);
    const legend = el(page, 'span', 'history-legend');
    legend.append(
      el(page, 'span', 'diff-add', `+ ${uiText('history.added', 'Added')}`),
      page.createTextNode(' '),
      el(page, 'span', 'diff-del', `− ${uiText('history.removed', 'Removed')}`),
    );
    diffHead.replaceChildren(el(page, 'span', 'history-compare', uiText('history.compare', 'Compare with the current version')), page.createTextNode(' '), legend);
    const lines = lineDiff(entry.text, currentText());
    const shown = lines.slice(0, DIFF_LINE_LIMIT).map((line) => {
      const mark = line.mark === '-' ? '−' : line.mark;
      return el(page, 'div', line.mark === '+' ? 'diff-add' : line.mark === '-' ? 'diff-del' : 'diff-same', `${mark} ${line.text}`);
    });
    if (lines.length > DIFF_LINE_LIMIT) shown.push(el(page, 'div', 'diff-truncated', uiText('history.truncated', '…… (comparison too long, cut off)')));
    diffBody.replaceChildren(...shown);
    if (!entry.batch) return;
    const batch = await ctx.docs.history.getBatch(entry.batch);
    if (!batch || seq !== selectSeq) return;
    const label = uiText('history.batchRestoreCount', 'Restore the whole batch ({n} files)').replace('{n}', String(batch.files.length));
    diffHead.append(
      button(page, label, 'history-batch-restore', () => {
        void ctx.host
          .confirm({
            title: uiText('history.batchTitle', 'Restore this batch of AI changes?'),
            body: uiText('history.batchBody', 'Each file is checked to see whether it is still the version the AI wrote; files with conflicts are skipped, never overwritten.'),
            confirmLabel: uiText('history.batchConfirm', 'Restore batch'),
            danger: true,
          })
          .then((ok) => (ok ? restoreBatch(ctx, batch) : undefined));
      }),
    );
  }

  function render(): void {
    const now = Date.now();
    listHead.textContent = `${uiText('history.versions', 'Versions')} (${entries.length})`;
    rows.replaceChildren();
    selected = null;
    if (!entries.length) {
      rows.append(el(page, 'div', 'history-empty', uiText('history.empty', 'No versions yet. They appear after saving or after an automatic snapshot.')));
      showEmptyDiff();
      return;
    }
    drawPage(now);
    void select(entries[0]!, rows.firstElementChild as HTMLElement);
  }

  // Draws the next HISTORY_PAGE_ROWS rows, with "Show more" below while rows are left.
  function drawPage(now: number): void {
    rows.querySelector('.history-more')?.remove();
    const from = rows.querySelectorAll('.history-row').length;
    for (const entry of entries.slice(from, from + HISTORY_PAGE_ROWS)) {
      const row = el(page, 'div', `history-row${entry.label !== undefined ? ' history-milestone' : ''}`);
      const relative = relativeLabel(entry.at, now);
      row.append(
        el(page, 'span', 'history-row-time', absoluteLabel(entry.at)),
        el(page, 'span', 'history-row-label', entry.label ?? reasonLabel(entry.reason)),
        el(page, 'small', 'history-row-meta', [relative, sizeLabel(entry.text)].filter(Boolean).join(' · ')),
      );
      row.addEventListener('click', () => void select(entry, row));
      rows.append(row);
    }
    const left = entries.length - rows.querySelectorAll('.history-row').length;
    if (left > 0) rows.append(button(page, pairText(`显示更多（还有 ${left} 个）`, `Show more (${left} left)`), 'history-more', () => drawPage(Date.now())));
  }

  async function refresh(): Promise<void> {
    entries = orderEntries(await ctx.docs.history.list(key));
    render();
  }

  async function clearAll(): Promise<void> {
    const ok = await ctx.host.confirm({
      title: uiText('history.clearTitle', 'Clear this document’s history?'),
      body: uiText('history.clearBody', 'Only the history snapshots on this computer are deleted, milestones included; the document itself is not affected.'),
      confirmLabel: uiText('history.clearConfirm', 'Clear'),
      danger: true,
    });
    if (!ok) return;
    await ctx.docs.history.clear(key);
    entries = [];
    render();
    ctx.host.toast(uiText('history.cleared', 'History cleared'), { kind: 'success' });
  }

  const ready = refresh();
  return { element: frame.modal, close: frame.close, closed: frame.closed, ready };
}

/**
 * Gives `file.history` and `file.milestone` their actions. A registry that can swap the action
 * of a registered command keeps its title, keys and conditions; otherwise the commands are
 * registered anew, enabled while a document is active.
 */
export function installHistoryCommands(registry: CommandSink, ctx: HistoryContext): void {
  const hasDoc = () => ctx.docs.active !== null;
  const actions: Array<[string, string, () => unknown]> = [
    ['file.history', 'File History…', () => openFileHistory(ctx)?.ready],
    ['file.milestone', 'Save Milestone…', () => saveMilestone(ctx)],
  ];
  for (const [id, title, run] of actions) {
    if (registry.setAction?.(id, run)) continue;
    registry.add(id, title, run, { enabled: hasDoc });
  }
}
