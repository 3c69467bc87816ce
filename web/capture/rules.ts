// What a capture turns into: task lines with their due dates, the source and time marks, and
// the text each kind of addition appends to the end of a note (plain text, task lines, an image link).

const pad = (n: number) => String(n).padStart(2, '0');
const isoDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
/** Monday 1 … Sunday 7. */
const weekday = (d: Date) => d.getDay() || 7;

/** The next such weekday (1 = Monday), counting the day itself. */
const nextWeekday = (today: Date, target: number) => addDays(today, (target - weekday(today) + 7) % 7);
/** That weekday in the week `weeks` after this one (weeks begin on Monday). */
const weekdayInWeek = (today: Date, target: number, weeks: number) => addDays(today, 7 * weeks - (weekday(today) - 1) + (target - 1));

const CHINESE_WEEKDAYS = '一二三四五六日天';
const ENGLISH_WEEKDAYS: readonly [RegExp, number][] = [
  [/^(?:monday|mon)(?![a-z])/i, 1],
  [/^(?:tuesday|tues|tue)(?![a-z])/i, 2],
  [/^(?:wednesday|wed)(?![a-z])/i, 3],
  [/^(?:thursday|thurs|thu)(?![a-z])/i, 4],
  [/^(?:friday|fri)(?![a-z])/i, 5],
  [/^(?:saturday|sat)(?![a-z])/i, 6],
  [/^(?:sunday|sun)(?![a-z])/i, 7],
];
const WORD_DAYS: readonly [RegExp, number][] = [
  [/^大后天/, 3],
  [/^后天/, 2],
  [/^(?:明天|明日|tomorrow(?![A-Za-z0-9_]))/, 1],
  [/^(?:今天|今日|today(?![A-Za-z0-9_]))/, 0],
];

function weekdayDate(text: string, today: Date): Date | null {
  const zh = /^(下下|下)?(?:周|星期|礼拜)([一二三四五六日天])/.exec(text);
  if (zh) {
    const target = Math.min(CHINESE_WEEKDAYS.indexOf(zh[2]!) + 1, 7);
    if (!zh[1]) return nextWeekday(today, target);
    return weekdayInWeek(today, target, zh[1] === '下下' ? 2 : 1);
  }
  const next = /^next\s+([A-Za-z]+)/.exec(text);
  if (next) {
    const index = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'].indexOf(next[1]!.slice(0, 3).toLowerCase());
    return index < 0 ? null : weekdayInWeek(today, index + 1, 1);
  }
  for (const [pattern, day] of ENGLISH_WEEKDAYS) if (pattern.test(text)) return nextWeekday(today, day);
  return null;
}

function calendarDate(text: string, today: Date): Date | null {
  const forms = [
    /^(?:(\d{4})年)?(\d{1,2})月(\d{1,2})[日号]/,
    /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})/,
    /^()(\d{1,2})[-/.](\d{1,2})(?![\d/-])/,
  ];
  for (const form of forms) {
    const m = form.exec(text);
    if (!m) continue;
    const month = Number(m[2]);
    const day = Number(m[3]);
    if (month < 1 || month > 12 || day < 1 || day > 31) return null;
    if (m[1]) return new Date(Number(m[1]), month - 1, day);
    const date = new Date(today.getFullYear(), month - 1, day);
    return date < new Date(today.getFullYear(), today.getMonth(), today.getDate()) ? new Date(today.getFullYear() + 1, month - 1, day) : date;
  }
  return null;
}

/** The date a text starts with, as "YYYY-MM-DD"; null when it names none. */
export function parseDueDate(text: string, today: Date): string | null {
  const rest = text.replace(/^[ \t]+/, '');
  for (const [pattern, days] of WORD_DAYS) if (pattern.test(rest)) return isoDate(addDays(today, days));
  const date = weekdayDate(rest, today) ?? calendarDate(rest, today);
  return date ? isoDate(date) : null;
}

/** One line of a task-mode capture as a Markdown task; null for a blank line. */
export function taskLine(line: string, done: boolean, today: Date): string | null {
  const expanded = line.replace(/\t/g, '  ');
  const indent = /^ */.exec(expanded)![0].length;
  const content = expanded.slice(indent).trim();
  if (!content) return null;
  const lead = '  '.repeat(Math.min(Math.floor(indent / 2), 6));
  const due = parseDueDate(content, today);
  const suffix = due ? ` [due:: ${due}]` : '';
  const written = /^\[([ xX])\]\s+(.+)$/s.exec(content);
  if (written) return `${lead}- [${written[1] === ' ' ? ' ' : 'x'}] ${written[2]!.trim()}${suffix}`;
  const finished = /^(?:done|已完成|完成)(?:[:：]|\s)(.*)$/is.exec(content);
  if (finished) return `${lead}- [x] ${finished[1]!.trim()}${suffix}`;
  const text = content.replace(/^(?:todo|待办)(?:[:：]|\s)/i, '').trim();
  return `${lead}- [${done ? 'x' : ' '}] ${text}${suffix}`;
}

export interface CaptureMarks {
  source?: string | null;
  time?: string | null;
  /** The interface language: the source mark is written in it. */
  language: 'zh' | 'en';
}

/** The mark naming where a capture came from. */
export function sourceSuffix(source: string, language: 'zh' | 'en'): string {
  return language === 'zh' ? `（来自：${source}）` : ` (From: ${source})`;
}

export type PreparedCapture = { kind: 'plain'; text: string } | { kind: 'tasks'; lines: string[] };

/** A capture's text made ready to append; null when it is blank. */
export function prepareCapture(raw: string, task: boolean, done: ReadonlySet<number>, marks: CaptureMarks, today: Date): PreparedCapture | null {
  const text = raw.replace(/\r\n?/g, '\n').trim();
  if (!text) return null;
  const suffix = marks.source ? sourceSuffix(marks.source, marks.language) : '';
  if (!task) {
    const timed = marks.time ? `${marks.time} ${text}` : text;
    return { kind: 'plain', text: timed + suffix };
  }
  const lines = text
    .split('\n')
    .map((line, i) => taskLine(line, done.has(i), today))
    .filter((line): line is string => line !== null);
  if (lines.length && marks.time) lines[0] = lines[0]!.replace(/^(\s*- \[[ x]\] )/, `$1${marks.time} `);
  if (lines.length && suffix) lines[lines.length - 1] += suffix;
  return { kind: 'tasks', lines };
}

// ---- appending to a note: each rule answers the text to add at the note's end ----

const LIST_OR_HEADING = /^([ \t]*)(?:#{1,6}|[-*+]|\d{1,9}[.)])[ \t](.*)$/;
const lastLine = (text: string) => text.slice(text.lastIndexOf('\n') + 1);

function listOrHeading(line: string): { indent: string; empty: boolean } | null {
  const m = LIST_OR_HEADING.exec(line);
  return m ? { indent: m[1]!, empty: m[2]!.trim() === '' } : null;
}

const endsOnEmptyItem = (text: string) => listOrHeading(lastLine(text))?.empty === true;
/** The separator of a plain note: nothing, one or two line breaks so that a blank line comes before the addition. */
const plainSeparator = (text: string) => (text === '' || text.endsWith('\n\n') ? '' : text.endsWith('\n') ? '\n' : '\n\n');
const lineBreakIfNeeded = (text: string) => (text !== '' && !text.endsWith('\n') ? '\n' : '');

/** Plain text appended to a note. */
export function plainAddition(note: string, addition: string, outline: boolean): string {
  const text = addition.replace(/\r\n?/g, '\n');
  if (!text.trim()) return '';
  if (outline) {
    if (endsOnEmptyItem(note)) return text.trim();
    const lines = text.split('\n').filter((line) => line.trim() !== '');
    return lineBreakIfNeeded(note) + lines.map((line, i) => (i === 0 ? `- ${line}` : `  ${line}`)).join('\n');
  }
  return plainSeparator(note) + text + (text.endsWith('\n') ? '' : '\n');
}

/** Task lines appended to a note. */
export function taskAddition(note: string, lines: readonly string[], outline: boolean): string {
  if (!lines.length) return '';
  let head = '';
  let rest = lines;
  if (outline && endsOnEmptyItem(note)) {
    head = lines[0]!.replace(/^- /, '');
    rest = lines.slice(1);
  }
  if (!rest.length) return head;
  const sofar = note + head;
  return head + lineBreakIfNeeded(sofar) + rest.join('\n') + (outline ? '' : '\n');
}

/** The Markdown of an image link; a path with white space or brackets is wrapped in <>. */
export function imageLink(path: string): string {
  return `![](${/[\s()]/.test(path) ? `<${path}>` : path})`;
}

/** An image link appended to a note. */
export function imageAddition(note: string, path: string, outline: boolean): string {
  const link = imageLink(path);
  if (!outline) return plainSeparator(note) + link + '\n';
  if (endsOnEmptyItem(note)) return link;
  const last = lastLine(note);
  const item = listOrHeading(last);
  const indent = item ? `${item.indent}  ` : /^[ \t]*/.exec(last)![0];
  return lineBreakIfNeeded(note) + indent + link;
}
