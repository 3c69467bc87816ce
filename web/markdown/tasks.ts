// Task lines: checkbox and keyword states, inline fields, ⏰ reminders and the
// SCHEDULED / DEADLINE / REMINDER meta lines below a task.

import { markdownTexts, type TextPair } from './vocabulary';

export type TaskState = 'open' | 'doing' | 'done';
export type TaskPriority = 'high' | 'medium' | 'low';

export const taskKeywordStates: Readonly<Record<string, TaskState>> = {
  TODO: 'open', LATER: 'open', WAITING: 'open', DOING: 'doing', NOW: 'doing', DONE: 'done', CANCELED: 'done',
};
/** Keywords in the order of the keyword menu. */
export const taskKeywords = ['TODO', 'LATER', 'WAITING', 'DOING', 'NOW', 'DONE', 'CANCELED'] as const;
const stateKeyword: Readonly<Record<TaskState, string>> = { open: 'TODO', doing: 'DOING', done: 'DONE' };

export const taskStateLabels: Readonly<Record<TaskState, TextPair>> = {
  open: markdownTexts.taskOpen, doing: markdownTexts.taskDoing, done: markdownTexts.taskDone,
};
export const priorityLabels: Readonly<Record<TaskPriority, TextPair>> = {
  high: markdownTexts.priorityHigh, medium: markdownTexts.priorityMedium, low: markdownTexts.priorityLow,
};

export function nextTaskState(state: TaskState): TaskState {
  return state === 'open' ? 'doing' : state === 'doing' ? 'done' : 'open';
}

export interface TaskDate {
  /** YYYY-MM-DD */
  date: string;
  /** HH:MM; 09:00 when the value names no time. */
  time: string;
  /** The value as written. */
  raw: string;
}

export interface Task {
  indent: number;
  /** The list marker: `-`, `*`, `+`, or a number with `.` or `)`. */
  bullet: string;
  /** `[ ]`, `[x]`, `[X]` or the keyword as written. */
  marker: string;
  checkbox: boolean;
  state: TaskState;
  text: string;
  priority: TaskPriority | null;
  /** The raw priority value (A, B, C or other text). */
  priorityValue: string | null;
  scheduled: TaskDate | null;
  deadline: TaskDate | null;
  reminder: TaskDate | null;
}

export function parseTaskDate(value: string): TaskDate | null {
  const m = /^\s*(\d{4}-\d{2}-\d{2})(?:[ T]+(\d{1,2}):(\d{2}))?/.exec(value);
  if (!m) return null;
  const time = m[2] === undefined ? '09:00' : `${m[2].padStart(2, '0')}:${m[3]}`;
  return { date: m[1], time, raw: value.trim() };
}

/** Whether a date lies before `today` (a YYYY-MM-DD text, today's local date by default). */
export function isOverdue(date: TaskDate, today: string = localDate(new Date())): boolean {
  return date.date < today;
}

function localDate(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function priorityOf(value: string): TaskPriority | null {
  const v = value.trim().toUpperCase();
  return v === 'A' ? 'high' : v === 'B' ? 'medium' : v === 'C' ? 'low' : null;
}

const taskLineRe = /^([ \t]*)([-*+]|\d{1,9}[.)])([ \t]+)(\[[ xX]\]|TODO|LATER|WAITING|DOING|NOW|DONE|CANCELED)(?=[ \t])(.*)$/;
const fieldRe = /\[\s*(priority|due|scheduled|deadline|remind|reminder)\s*::\s*([^\]]*)\]/gi;
const orgRe = /\b(SCHEDULED|DEADLINE):\s*<([^>]*)>/g;
const barePriorityRe = /(^|\s)priority::\s*(\S+)/i;
const alarmRe = /⏰\s*(\d{4}-\d{2}-\d{2}[ T]\d{1,2}:\d{2})/;

type FieldKey = 'priority' | 'deadline' | 'scheduled' | 'reminder';

function fieldKey(key: string): FieldKey {
  const k = key.toLowerCase();
  return k === 'due' || k === 'deadline' ? 'deadline' : k === 'remind' || k === 'reminder' ? 'reminder' : k as FieldKey;
}

function applyValue(task: Task, key: FieldKey, value: string): void {
  if (key === 'priority') {
    task.priorityValue = value.trim();
    task.priority = priorityOf(value);
    return;
  }
  task[key] = parseTaskDate(value);
}

/** The task on a list line (any bullet or number, as the editor's task lists take them), or null. */
export function parseTaskLine(line: string): Task | null {
  const m = taskLineRe.exec(line);
  if (!m) return null;
  const marker = m[4];
  const checkbox = marker.startsWith('[');
  const task: Task = {
    indent: m[1].replace(/\t/g, '    ').length, bullet: m[2], marker, checkbox,
    state: checkbox ? (marker === '[ ]' ? 'open' : 'done') : taskKeywordStates[marker],
    text: '', priority: null, priorityValue: null, scheduled: null, deadline: null, reminder: null,
  };
  let rest = m[5];
  rest = rest.replace(fieldRe, (_all, key: string, value: string) => { applyValue(task, fieldKey(key), value); return ' '; });
  rest = rest.replace(orgRe, (_all, key: string, value: string) => { applyValue(task, fieldKey(key), value); return ' '; });
  rest = rest.replace(barePriorityRe, (_all, lead: string, value: string) => { applyValue(task, 'priority', value); return lead; });
  rest = rest.replace(alarmRe, (_all, value: string) => { task.reminder = parseTaskDate(value); return ' '; });
  task.text = rest.replace(/\s+/g, ' ').trim();
  return task;
}

const metaLineRe = /^\s*(SCHEDULED|DEADLINE|REMINDER):\s*<([^>]*)>\s*$/i;
const metaPriorityRe = /^\s*priority::\s*(.+?)\s*$/i;
const indentOf = (line: string) => /^[ \t]*/.exec(line)![0].replace(/\t/g, '    ').length;

/** Indices of the meta lines below the task at `index`. */
function metaLineIndices(lines: readonly string[], index: number, task: Task): number[] {
  const found: number[] = [];
  for (let i = index + 1; i < lines.length; i++) {
    const line = lines[i];
    if (!line.trim() || indentOf(line) <= task.indent || parseTaskLine(line)) break;
    if (metaLineRe.test(line) || metaPriorityRe.test(line)) found.push(i);
  }
  return found;
}

/** Add the meta lines below task `index` to `task` (which is changed and returned). */
export function readTaskMetaLines(lines: readonly string[], index: number, task: Task): Task {
  for (const i of metaLineIndices(lines, index, task)) {
    const meta = metaLineRe.exec(lines[i]);
    if (meta) applyValue(task, fieldKey(meta[1]), meta[2]);
    else applyValue(task, 'priority', metaPriorityRe.exec(lines[i])![1]);
  }
  return task;
}

/** The line with its task state written back. */
export function setTaskState(line: string, state: TaskState): string {
  const m = taskLineRe.exec(line);
  if (!m) return line;
  const marker = m[4].startsWith('[') ? (state === 'done' ? '[x]' : '[ ]') : stateKeyword[state];
  return `${m[1]}${m[2]}${m[3]}${marker}${m[5]}`;
}

export interface TaskChanges {
  priority?: string;
  deadline?: string;
  scheduled?: string;
  reminder?: string;
}

function stripPriority(line: string): string {
  return line.replace(/\s*\[\s*priority\s*::[^\]]*\]/gi, '').replace(/(^|\s)priority::\s*\S+/i, '$1').replace(/[ \t]+$/, '');
}

/**
 * Rewrite the meta lines of task `index` (SCHEDULED, DEADLINE, REMINDER in that
 * order) and its priority field; an empty value removes a property. Returns the
 * new lines.
 */
export function writeTaskMeta(lines: readonly string[], index: number, changes: TaskChanges): string[] {
  const task = parseTaskLine(lines[index]);
  if (!task) return lines.slice();
  readTaskMetaLines(lines, index, task);
  const existing = metaLineIndices(lines, index, task);
  const indent = existing.length ? /^[ \t]*/.exec(lines[existing[0]])![0] : /^[ \t]*/.exec(lines[index])![0] + '  ';
  const value = (key: keyof TaskChanges, current: TaskDate | null) => (key in changes ? changes[key] ?? '' : current?.raw ?? '').trim();
  const meta: string[] = [];
  const scheduled = value('scheduled', task.scheduled), deadline = value('deadline', task.deadline), reminder = value('reminder', task.reminder);
  if (scheduled) meta.push(`${indent}SCHEDULED: <${scheduled}>`);
  if (deadline) meta.push(`${indent}DEADLINE: <${deadline}>`);
  if (reminder) meta.push(`${indent}REMINDER: <${reminder}>`);
  let head = lines[index];
  const priority = ('priority' in changes ? changes.priority ?? '' : task.priorityValue ?? '').trim();
  if ('priority' in changes || existing.some((i) => metaPriorityRe.test(lines[i]))) {
    head = stripPriority(head);
    if (priority) head += ` [priority:: ${priority}]`;
  }
  const skip = new Set(existing);
  const result: string[] = [];
  lines.forEach((line, i) => {
    if (skip.has(i)) return;
    if (i !== index) { result.push(line); return; }
    result.push(head, ...meta);
  });
  return result;
}

/**
 * Rewrite the inline fields of a task line: every field goes to the end of the
 * line as ` [key:: value]`; an existing `due` keeps its spelling, a new deadline
 * is written as `due`.
 */
export function writeTaskFields(line: string, changes: TaskChanges): string {
  const fields = new Map<FieldKey, { key: string; value: string }>();
  const body = line.replace(fieldRe, (_all, key: string, value: string) => {
    fields.set(fieldKey(key), { key: key.trim().toLowerCase(), value: value.trim() });
    return '';
  }).replace(/[ \t]+$/, '');
  const names: Record<FieldKey, string> = { priority: 'priority', deadline: 'due', scheduled: 'scheduled', reminder: 'reminder' };
  for (const key of Object.keys(changes) as FieldKey[]) {
    const value = (changes[key] ?? '').trim();
    if (!value) { fields.delete(key); continue; }
    fields.set(key, { key: fields.get(key)?.key ?? names[key], value });
  }
  let out = body.replace(/ {2,}/g, (s, offset: number) => (offset === 0 ? s : ' '));
  for (const { key, value } of fields.values()) out += ` [${key}:: ${value}]`;
  return out;
}
