// The registry actions of the insert pickers and dialogs, task properties and
// tidy passes, acting on the active pane's editor.

import { undo } from '@codemirror/commands';
import type { EditorView } from '@codemirror/view';
import { pairText, uiLanguage } from '../../i18n/texts';
import { TYPING_RANK, type EditorSlotSet } from '../core/extension-slots';
import { modal } from '../../ui/modal';
import type { MenuAnchor, MenuItem } from '../../ui/menu';
import type { ToastOptions } from '../../ui/toast';
import { insertBlock, tableTemplate, type BlockTemplate } from '../commands/blocks';
import { applyHighlight, removeHighlight } from '../commands/formats';
import { insertCallout } from '../commands/quotes';
import { editFootnote } from '../live-preview/footnote-editor';
import { focusTableAtCursor } from '../tables/widget';
import { highlightColors } from '../../markdown/vocabulary';
import { runRemoveBlankLines, runTidyPass, TIDY_PASSES, type TidyUi } from '../tidy/commands';
import { formatDate } from './date-format';
import { autoGalleryDialog, captionNumberingDialog, imageSettingsDialog, imageSizeDialog, type ImageUi } from './image-dialogs';
import { applyTaskValues, calloutKindDialog, reminderDialog, tableSizeDialog, tableSizeGrid, taskPropertiesDialog } from './dialogs';
import { highlightTrigger } from './highlight-trigger';
import { findTask, setDeadlineIn, type FoundTask } from './task-properties';
import './insert.css';
import { closeTooltips } from '../../ui/tooltip';

export interface InsertCommandHost {
  /** The active pane's editor view, or null. */
  activeView(): EditorView | null;
  prefs(): { insertDateFormat: string; insertTimeFormat: string };
  toast(message: string, options?: ToastOptions): unknown;
  menu(items: MenuItem[], anchor: MenuAnchor): unknown;
  /** Closes an open popup menu (the table fly-out's menu after a pick). */
  closeMenu?(): void;
  /** The natural width of an image source of the note in `view`, or null. */
  measureImage?(view: EditorView, src: string): Promise<number | null>;
  now?(): Date;
  document?: Document;
}

/** The colour offer after a typed `==`: "Default (no color)" and the colours, a colour inserting its emoji. */
export function colourOfferItems(view: EditorView): MenuItem[] {
  const insertEmoji = (emoji: string) => () => {
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: emoji }, selection: { anchor: at + emoji.length }, userEvent: 'input.highlight' });
    view.focus();
  };
  return [
    { label: t('默认（无颜色）', 'Default (no color)'), run: () => view.focus() },
    ...highlightColors.map((c): MenuItem => ({ label: pairText(c.label), swatch: c.background, run: insertEmoji(c.emoji) })),
  ];
}

/** Adds the `==` colour offer to the typing rules of `slots` (editors built afterwards get it). */
export function installHighlightTrigger(slots: EditorSlotSet,
  menu: (items: MenuItem[], anchor: MenuAnchor) => { close(): void; readonly element: HTMLElement | null } | unknown): void {
  const trigger = highlightTrigger((view) => {
    const coords = view.coordsAtPos(view.state.selection.main.head);
    const handle = menu(colourOfferItems(view), coords ? { x: coords.left, y: coords.bottom + 4 } : view.dom) as
      { close(): void; readonly element: HTMLElement | null } | undefined;
    if (!handle) return null;
    return { close: () => handle.close(), isOpen: () => handle.element?.isConnected ?? false };
  });
  slots.addTypingRules('highlight', TYPING_RANK.highlight, () => trigger);
}

export interface ActionTarget {
  setAction(id: string, run: () => unknown): boolean;
}

const t = (zh: string, en: string) => pairText(zh, en);

/** A table of `rows` rows (the header included; at least one body row) and `columns` columns, the cursor in its first body cell. */
export function tableInsertTemplate(rows: number, columns: number): BlockTemplate {
  return tableTemplate(Math.max(1, rows - 1), columns);
}

export function insertTable(view: EditorView, rows: number, columns: number): boolean {
  const done = insertBlock(tableInsertTemplate(rows, columns))(view);
  if (done) {
    view.focus();
    focusTableAtCursor(view);
  }
  return done;
}

/** The text `format` gives for now, replacing the selection. */
function insertNow(view: EditorView, text: string, userEvent: string): boolean {
  if (view.state.readOnly) return false;
  view.dispatch(view.state.replaceSelection(text), { userEvent, scrollIntoView: true });
  return true;
}

/** Where a popup opens: under a press less than 1200 ms old, else under the cursor, else near the top centre. */
class PopupPlacement {
  private lastPress: { x: number; y: number; at: number } | null = null;

  constructor(doc: Document, private readonly now: () => number) {
    doc.addEventListener('pointerdown', (event) => {
      this.lastPress = { x: event.clientX, y: event.clientY, at: this.now() };
    }, true);
  }

  anchor(view: EditorView | null): { x: number; y: number } {
    if (this.lastPress && this.now() - this.lastPress.at < 1200) return { x: this.lastPress.x, y: this.lastPress.y + 8 };
    const coords = view?.coordsAtPos(view.state.selection.main.head);
    if (coords) return { x: coords.left, y: coords.bottom + 4 };
    const win = view?.dom.ownerDocument.defaultView;
    return { x: (win?.innerWidth ?? 800) / 2 - 100, y: 60 };
  }
}

/** Shows `element` as a popup at `at`, closed by Escape, a press outside, resizing, scrolling or losing focus. */
function showPopup(element: HTMLElement, at: { x: number; y: number }, doc: Document): () => void {
  const win = doc.defaultView;
  element.classList.add('insert-popup');
  element.style.position = 'fixed';
  element.style.left = `${Math.max(4, at.x)}px`;
  element.style.top = `${Math.max(4, at.y)}px`;
  closeTooltips(doc);
  doc.body.append(element);
  const rect = element.getBoundingClientRect();
  if (win && rect.right > win.innerWidth) element.style.left = `${Math.max(4, win.innerWidth - rect.width - 4)}px`;
  if (win && rect.bottom > win.innerHeight) element.style.top = `${Math.max(4, at.y - rect.height - 16)}px`;
  const onPress = (event: Event) => {
    if (!(event.target instanceof Node) || !element.contains(event.target)) close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };
  const onScroll = (event: Event) => {
    if (!(event.target instanceof Node) || !element.contains(event.target)) close();
  };
  const close = () => {
    doc.removeEventListener('pointerdown', onPress, true);
    doc.removeEventListener('keydown', onKey, true);
    doc.removeEventListener('scroll', onScroll, true);
    win?.removeEventListener('resize', close);
    win?.removeEventListener('blur', close);
    element.remove();
  };
  doc.addEventListener('pointerdown', onPress, true);
  doc.addEventListener('keydown', onKey, true);
  doc.addEventListener('scroll', onScroll, true);
  win?.addEventListener('resize', close);
  win?.addEventListener('blur', close);
  element.focus();
  return close;
}

/** The callout kind at the cursor, when the cursor is inside one. */
function calloutKindAt(view: EditorView): string {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  for (let n = line.number; n >= 1; n--) {
    const text = view.state.doc.line(n).text;
    if (!/^\s*>/.test(text)) break;
    const kind = /^\s*>\s*\[!([\w-]+)\]/.exec(text);
    if (kind) return kind[1].toLowerCase();
  }
  return 'note';
}

/** Gives the insert, task and tidy ids their actions; answers the ids installed and the table fly-out. */
export function installInsertCommands(target: ActionTarget, host: InsertCommandHost,
  wrap: (id: string, run: () => unknown) => () => unknown = (_id, run) => run): { installed: string[]; tableSizeFlyout(): HTMLElement } {
  const doc = host.document ?? document;
  const now = () => host.now?.() ?? new Date();
  const placement = new PopupPlacement(doc, () => now().getTime());
  const tidyUi: TidyUi = {
    preview: async (title, body) => (await modal<boolean>({
      title, body, className: 'tidy-preview-dialog', dismissValue: false,
      buttons: [{ label: t('取消', 'Cancel'), value: false }, { label: t('应用', 'Apply'), value: true, primary: true }],
    }, doc)) === true,
    toast: (message, undoIt) => void host.toast(message, undoIt ? { action: { label: t('撤销', 'Undo'), run: undoIt } } : {}),
  };
  const imageUi: ImageUi = {
    toast: (message, options) => void host.toast(message, options),
    measure: host.measureImage ? (view, src) => host.measureImage!(view, src) : undefined,
    doc,
  };
  const withTask = (missing: [string, string], run: (view: EditorView, found: FoundTask) => unknown) => (view: EditorView) => {
    const found = findTask(view.state);
    if (!found) {
      host.toast(t(...missing), { kind: 'warning' });
      return false;
    }
    return run(view, found);
  };
  const due = (days: number) => withTask(['把光标放在任务行上再设置截止日期。', 'Put the cursor on a task line first.'], (view) => {
    const spec = setDeadlineIn(view.state, days, now());
    if (spec) view.dispatch(spec);
    return spec !== null;
  });
  const customTable = (view: EditorView) => void tableSizeDialog(doc).then((size) => {
    if (size) insertTable(view, size.rows, size.columns);
  });
  const tableGrid = (view: EditorView, done: () => void) => tableSizeGrid(
    (rows, columns) => {
      done();
      insertTable(view, rows, columns);
    },
    () => {
      done();
      customTable(view);
    },
    doc,
  );
  let closeTablePicker: (() => void) | null = null;
  const openTablePicker = (view: EditorView) => {
    closeTablePicker?.();
    const at = placement.anchor(view);
    const grid = tableGrid(view, () => closeTablePicker?.());
    const close = showPopup(grid, at, doc);
    closeTablePicker = () => {
      close();
      closeTablePicker = null;
    };
    return true;
  };

  const viewActions: Record<string, (view: EditorView) => unknown> = {
    'para.footnote': (view) => {
      editFootnote(view, null);
      return true;
    },
    'edit.insertDate': (view) => insertNow(view, formatDate(now(), host.prefs().insertDateFormat || 'YYYY-MM-DD', uiLanguage()), 'input.insertDate'),
    'edit.insertTime': (view) => insertNow(view, formatDate(now(), host.prefs().insertTimeFormat || 'HH:mm', uiLanguage()), 'input.insertTime'),
    'para.table': openTablePicker,
    'para.callout.pick': (view) => void calloutKindDialog(calloutKindAt(view), doc).then((kind) => {
      if (kind && insertCallout(kind)(view)) view.focus();
    }),
    'fmt.highlight': (view) => {
      const coords = view.coordsAtPos(view.state.selection.main.head);
      const run = (command: typeof removeHighlight) => () => {
        command(view);
        view.focus();
      };
      host.menu([
        ...highlightColors.map((c): MenuItem => ({ label: pairText(c.label), swatch: c.background, run: run(applyHighlight(c.name)) })),
        { separator: true },
        { label: t('默认高亮', 'Default highlight'), run: run(applyHighlight()) },
        { label: t('移除高亮', 'Remove highlight'), run: run(removeHighlight) },
      ], coords ? { x: coords.left, y: coords.bottom + 4 } : view.dom);
      return true;
    },
    'para.taskProperties': withTask(['把光标放在任务行上再打开任务属性。', 'Put the cursor on a task line first.'], (view, found) =>
      void taskPropertiesDialog(found, doc).then((values) => {
        if (values) applyTaskValues(view, found, values);
        view.focus();
      })),
    'task.dueToday': due(0),
    'task.dueTomorrow': due(1),
    'task.dueNextWeek': due(7),
    'task.setReminder': withTask(['把光标放在任务行上再设置提醒。', 'Put the cursor on a task line first.'], (view, found) =>
      void reminderDialog(found, doc).then((reminder) => {
        if (reminder !== null) applyTaskValues(view, found, { reminder });
        view.focus();
      })),
    ...Object.fromEntries(Object.entries(TIDY_PASSES).map(([id, pass]) => [id, (view: EditorView) => void runTidyPass(view, pass, tidyUi)])),
    'format.removeBlankLines': (view) => runRemoveBlankLines(view, tidyUi, (v) => undo(v)),
    'fmt.imageSettings': (view) => void imageSettingsDialog(view, imageUi).then(() => view.focus()),
    'image.captionNumbering': (view) => void captionNumberingDialog(view, imageUi).then(() => view.focus()),
    'format.imageSize': (view) => void imageSizeDialog(view, imageUi).then(() => view.focus()),
    'format.autoGallery': (view) => void autoGalleryDialog(view, imageUi, tidyUi.preview).then(() => view.focus()),
  };

  const installed: string[] = [];
  for (const [id, action] of Object.entries(viewActions)) {
    const run = wrap(id, () => {
      const view = host.activeView();
      return view ? action(view) ?? true : false;
    });
    if (target.setAction(id, run)) installed.push(id);
  }
  return {
    installed,
    tableSizeFlyout: () => tableSizeGrid(
      (rows, columns) => {
        host.closeMenu?.();
        const view = host.activeView();
        if (view) insertTable(view, rows, columns);
      },
      () => {
        host.closeMenu?.();
        const view = host.activeView();
        if (view) customTable(view);
      },
      doc,
    ),
  };
}
