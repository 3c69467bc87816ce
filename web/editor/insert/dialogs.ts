// Small dialogs and pickers for insert commands: the task properties, the
// table size picker and custom size, and the callout kind picker.

import type { EditorView } from '@codemirror/view';
import { pairText, type TextPair } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { calloutIconSvg, calloutKinds } from '../../markdown/vocabulary';
import type { TaskPriority, TaskState } from '../../markdown/tasks';
import { parseDateEntry, parseReminderEntry } from './task-dates';
import { writeTask, type FoundTask, type TaskValues } from './task-properties';
import { el } from '../../ui/dom';

const t = (zh: string, en: string) => pairText(zh, en);

/** A labelled row holding `controls`. */
function row(doc: Document, label: string, ...controls: Node[]): HTMLElement {
  const wrap = el(doc, 'div', 'insert-dialog-row');
  wrap.append(el(doc, 'span', 'insert-dialog-label', label), ...controls);
  return wrap;
}

function textField(doc: Document, value: string, placeholder: string, title?: string): HTMLInputElement {
  const input = el(doc, 'input', 'modal-input insert-dialog-input');
  input.type = 'text';
  input.value = value;
  input.placeholder = placeholder;
  input.spellcheck = false;
  if (title) input.title = title;
  return input;
}

/** A text field with its Clear button. */
function clearable(doc: Document, input: HTMLInputElement): HTMLElement {
  const wrap = el(doc, 'span', 'insert-dialog-field');
  const clear = el(doc, 'button', 'modal-button insert-dialog-clear', t('清除', 'Clear'));
  clear.type = 'button';
  clear.addEventListener('click', () => {
    input.value = '';
    input.focus();
  });
  wrap.append(input, clear);
  return wrap;
}

function choiceSelect<T extends string>(doc: Document, options: readonly [T, string][], value: T): HTMLSelectElement {
  const select = el(doc, 'select', 'modal-input insert-dialog-select');
  for (const [v, label] of options) {
    const option = doc.createElement('option');
    option.value = v;
    option.textContent = label;
    select.append(option);
  }
  select.value = value;
  return select;
}

const DATE_PLACEHOLDER = (): string => t('年-月-日', 'yyyy-mm-dd');
const DATE_TIP = (): string => t('输入 19900501 或 1990-5-1 均可', 'Type 19900501 or 1990-5-1');
const REMINDER_PLACEHOLDER = (): string => t('年-月-日 时:分', 'yyyy-mm-dd hh:mm');
const REMINDER_TIP = (): string => t('输入 19900501 09:30 或 1990-5-1 9:30', 'Type 19900501 09:30 or 1990-5-1 9:30');
const PRIORITY_VALUE: Record<TaskPriority, string> = { high: 'A', medium: 'B', low: 'C' };

/** A task date as shown in the fields: date, plus the time for a reminder. */
const shown = (date: { date: string; time: string } | null, withTime = false) => (date ? (withTime ? `${date.date} ${date.time}` : date.date) : '');

interface DialogResult<T> {
  /** Reads the fields; an error is shown and keeps the dialog open. */
  read(): { value: T } | { error: string };
}

async function formDialog<T>(doc: Document, title: string, className: string, body: HTMLElement, form: DialogResult<T>): Promise<T | null> {
  const error = el(doc, 'div', 'insert-dialog-error');
  error.setAttribute('role', 'alert');
  error.hidden = true;
  body.append(error);
  let value: T | null = null;
  const answer = await modal<'apply' | 'cancel'>({
    title,
    body,
    className: `insert-dialog ${className}`,
    dismissValue: 'cancel',
    buttons: [
      { label: t('取消', 'Cancel'), value: 'cancel' },
      { label: t('应用', 'Apply'), value: 'apply', primary: true },
    ],
    resolveButton: (choice) => {
      if (choice !== 'apply') return true;
      const read = form.read();
      if ('error' in read) {
        error.textContent = read.error;
        error.hidden = false;
        return false;
      }
      value = read.value;
      return true;
    },
    onOpen: (dialog) => {
      // Enter in a text field applies, like the Apply button.
      dialog.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' || event.isComposing || !(event.target instanceof HTMLInputElement)) return;
        event.preventDefault();
        dialog.querySelector<HTMLButtonElement>('.modal-button.is-primary')?.click();
      });
    },
  }, doc);
  return answer === 'apply' ? value : null;
}

/** A dialog with Cancel and Apply, Enter in a text field applying; true on Apply. */
export async function applyDialog(doc: Document, title: string, className: string, body: HTMLElement): Promise<boolean> {
  return (await formDialog(doc, title, className, body, { read: () => ({ value: true }) })) === true;
}

/** The task properties dialog; answers the values to write, or null when cancelled. */
export async function taskPropertiesDialog(found: FoundTask, doc: Document = document): Promise<TaskValues | null> {
  const { task } = found;
  const body = el(doc, 'div', 'insert-dialog-body');
  const states: [TaskState, string][] = task.checkbox
    ? [['open', t('待办', 'Open')], ['done', t('完成', 'Done')]]
    : [['open', 'TODO'], ['doing', 'DOING'], ['done', 'DONE']];
  const stateSelect = choiceSelect(doc, states, task.checkbox && task.state === 'doing' ? 'open' : task.state);
  const scheduled = textField(doc, shown(task.scheduled), DATE_PLACEHOLDER(), DATE_TIP());
  const deadline = textField(doc, shown(task.deadline), DATE_PLACEHOLDER(), DATE_TIP());
  const reminder = textField(doc, shown(task.reminder, true), REMINDER_PLACEHOLDER(), REMINDER_TIP());
  const priority = choiceSelect(doc, [['', t('无', 'None')], ['A', t('高', 'High')], ['B', t('中', 'Medium')], ['C', t('低', 'Low')]],
    task.priority ? PRIORITY_VALUE[task.priority] : '');
  body.append(
    row(doc, t('状态', 'State'), stateSelect),
    row(doc, t('计划日期', 'Scheduled'), clearable(doc, scheduled)),
    row(doc, t('截止日期', 'Deadline'), clearable(doc, deadline)),
    row(doc, t('提醒时间', 'Reminder'), clearable(doc, reminder)),
    row(doc, t('优先级', 'Priority'), priority),
  );
  const unreadable = t('日期格式无法识别，请用 2026-11-30 或 20261130。', 'Unrecognized date; use 2026-11-30 or 20261130.');
  return formDialog<TaskValues>(doc, t('任务属性', 'Task properties'), 'task-properties-dialog', body, {
    read: () => {
      const values: TaskValues = { state: stateSelect.value as TaskState };
      for (const [key, input] of [['scheduled', scheduled], ['deadline', deadline]] as const) {
        const text = input.value.trim();
        const date = text ? parseDateEntry(text) : '';
        if (date === null) return { error: unreadable };
        // An unchanged field keeps the value as written.
        if (text !== shown(task[key])) values[key] = date;
      }
      const reminderText = reminder.value.trim();
      const reminderValue = reminderText ? parseReminderEntry(reminderText) : '';
      if (reminderValue === null) return { error: unreadable };
      if (reminderText !== shown(task.reminder, true)) values.reminder = reminderValue;
      const currentPriority = task.priority ? PRIORITY_VALUE[task.priority] : '';
      if (priority.value !== currentPriority) values.priority = priority.value;
      return { value: values };
    },
  });
}

/** The reminder-only dialog; answers the reminder ('' clears it), or null when cancelled. */
export async function reminderDialog(found: FoundTask, doc: Document = document): Promise<string | null> {
  const body = el(doc, 'div', 'insert-dialog-body');
  const reminder = textField(doc, shown(found.task.reminder, true), REMINDER_PLACEHOLDER(), REMINDER_TIP());
  body.append(row(doc, t('提醒时间', 'Reminder'), clearable(doc, reminder)));
  return formDialog<string>(doc, t('提醒时间', 'Reminder'), 'task-reminder-dialog', body, {
    read: () => {
      const text = reminder.value.trim();
      const value = text ? parseReminderEntry(text) : '';
      return value === null ? { error: t('日期格式无法识别，请用 2026-11-30 09:30。', 'Unrecognized time; use 2026-11-30 09:30.') } : { value };
    },
  });
}

/** Writes values chosen in a dialog to the task, when they change anything. */
export function applyTaskValues(view: EditorView, found: FoundTask, values: TaskValues): void {
  const spec = writeTask(view.state, found, values);
  const change = spec.changes as { from: number; to: number; insert: string };
  if (view.state.sliceDoc(change.from, change.to) === change.insert) return;
  view.dispatch(spec);
}

/** Rows (including the header) and columns of the custom table dialog; null when cancelled. */
export async function tableSizeDialog(doc: Document = document): Promise<{ rows: number; columns: number } | null> {
  const body = el(doc, 'div', 'insert-dialog-body');
  const number = (value: number, max: number) => {
    const input = el(doc, 'input', 'modal-input insert-dialog-input');
    input.type = 'number';
    input.min = '1';
    input.max = String(max);
    input.value = String(value);
    return input;
  };
  const columns = number(3, 30);
  const rows = number(3, 100);
  body.append(row(doc, t('列数', 'Columns'), columns), row(doc, t('行数', 'Rows'), rows));
  const clamp = (input: HTMLInputElement, max: number) => Math.max(1, Math.min(max, Math.round(Number(input.value)) || 1));
  const size = await formDialog(doc, t('插入表格', 'Insert table'), 'table-size-dialog', body, {
    read: () => ({ value: { rows: clamp(rows, 100), columns: clamp(columns, 30) } }),
  });
  return size;
}

const GRID = 8;

/**
 * The 8 × 8 table size grid: hovering or dragging selects a size, arrow keys
 * move it and Enter or a click picks it; the custom size entry below it.
 */
export function tableSizeGrid(pick: (rows: number, columns: number) => void, custom: () => void, doc: Document = document): HTMLElement {
  const root = el(doc, 'div', 'table-size-picker');
  root.tabIndex = 0;
  root.setAttribute('role', 'grid');
  const title = el(doc, 'div', 'table-size-title', t('插入表格', 'Insert table'));
  const size = el(doc, 'span', 'table-size-value');
  title.append(' ', size);
  const grid = el(doc, 'div', 'table-size-grid');
  const cells: HTMLElement[] = [];
  let current = { rows: 3, columns: 3 };
  const show = () => {
    size.textContent = `${current.rows} × ${current.columns}`;
    cells.forEach((cell, i) => {
      const r = Math.floor(i / GRID) + 1;
      const c = (i % GRID) + 1;
      cell.classList.toggle('is-selected', r <= current.rows && c <= current.columns);
    });
  };
  for (let r = 1; r <= GRID; r++) {
    for (let c = 1; c <= GRID; c++) {
      const cell = el(doc, 'div', 'table-size-cell');
      cell.dataset.rows = String(r);
      cell.dataset.columns = String(c);
      cells.push(cell);
      grid.append(cell);
    }
  }
  const cellAt = (event: MouseEvent) => {
    // A touch or pen drag keeps sending events to the pressed cell: look under the pointer.
    const dragging = 'pointerType' in event && (event as PointerEvent).pointerType !== 'mouse';
    const target = dragging ? doc.elementFromPoint(event.clientX, event.clientY) ?? event.target : event.target;
    return target instanceof HTMLElement && target.classList.contains('table-size-cell') ? target : null;
  };
  const select = (cell: HTMLElement | null) => {
    if (!cell) return;
    current = { rows: Number(cell.dataset.rows), columns: Number(cell.dataset.columns) };
    show();
  };
  grid.addEventListener('pointermove', (event) => select(cellAt(event)));
  grid.addEventListener('pointerover', (event) => select(cellAt(event)));
  grid.addEventListener('click', (event) => {
    select(cellAt(event));
    pick(current.rows, current.columns);
  });
  root.addEventListener('keydown', (event) => {
    const moves: Record<string, [number, number]> = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    const move = moves[event.key];
    if (move) {
      event.preventDefault();
      current = {
        rows: Math.max(1, Math.min(GRID, current.rows + move[0])),
        columns: Math.max(1, Math.min(GRID, current.columns + move[1])),
      };
      show();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      pick(current.rows, current.columns);
    }
  });
  const more = el(doc, 'button', 'table-size-custom', t('自定义行列…', 'Custom size…'));
  more.type = 'button';
  more.addEventListener('click', custom);
  root.append(title, grid, more);
  show();
  return root;
}

/** The callout kind picker; answers the chosen kind, or null. */
export async function calloutKindDialog(current: string, doc: Document = document): Promise<string | null> {
  const body = el(doc, 'div', 'callout-kind-grid');
  const buttons = calloutKinds.map((info) => {
    const button = el(doc, 'button', 'callout-kind-option');
    button.type = 'button';
    button.dataset.kind = info.kind;
    button.style.color = info.color;
    const iconEl = el(doc, 'span', 'callout-kind-icon');
    iconEl.innerHTML = calloutIconSvg(info.icon);
    button.append(iconEl, el(doc, 'span', 'callout-kind-label', pairText(info.labelPair as TextPair)), el(doc, 'code', 'callout-kind-code', `[!${info.kind}]`));
    body.append(button);
    return button;
  });
  let chosen: string | null = null;
  await modal<null>({
    title: t('Callout 类型', 'Callout type'),
    body,
    className: 'insert-dialog callout-kind-dialog',
    dismissValue: null,
    onOpen: (_dialog, close) => {
      buttons.forEach((button, i) => {
        button.addEventListener('click', () => {
          chosen = button.dataset.kind ?? null;
          close(null);
        });
        button.addEventListener('keydown', (event) => {
          const step = ({ ArrowLeft: -1, ArrowRight: 1, ArrowUp: -3, ArrowDown: 3 } as Record<string, number>)[event.key];
          if (step === undefined) return;
          event.preventDefault();
          buttons[Math.max(0, Math.min(buttons.length - 1, i + step))].focus();
        });
      });
      (buttons.find((b) => b.dataset.kind === current) ?? buttons[0]).focus();
    },
  }, doc);
  return chosen;
}
