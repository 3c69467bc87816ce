// Lists and tasks: bullets, numbers and checkboxes in place of list markers,
// fold toggles, hidden indentation of continuation lines, task keywords,
// inline task fields and task meta lines as chips.

import { foldedRanges } from '@codemirror/language';
import type { SyntaxNode } from '@lezer/common';
import { isOverdue, parseTaskDate, parseTaskLine, taskKeywordStates } from '../../markdown/tasks';
import { countAncestors, quotePrefixRe, type InlineBuilder } from './builder';
import {
  bulletFor, CheckboxWidget, ChipWidget, FoldToggleWidget, ListMarkerWidget, TaskStateWidget, type ChipKind,
} from './widgets';

interface TaskField {
  from: number;
  to: number;
  kind: ChipKind;
  value: string;
}

const fieldKinds: Readonly<Record<string, ChipKind>> = {
  priority: 'priority', due: 'deadline', deadline: 'deadline', scheduled: 'scheduled', remind: 'reminder', reminder: 'reminder',
};

/** Inline task fields with a non-empty value in a line, as offsets into the line. */
export function inlineTaskFields(line: string): TaskField[] {
  const found: TaskField[] = [];
  for (const m of line.matchAll(/\[\s*(priority|due|scheduled|deadline|remind|reminder)\s*::\s*([^\]]*)\]/gi)) {
    const value = m[2].trim();
    if (value) found.push({ from: m.index, to: m.index + m[0].length, kind: fieldKinds[m[1].toLowerCase()], value });
  }
  for (const m of line.matchAll(/\b(SCHEDULED|DEADLINE|REMINDER):[ \t]*<([^>]*)>/g)) {
    const value = m[2].trim();
    if (value) found.push({ from: m.index, to: m.index + m[0].length, kind: fieldKinds[m[1].toLowerCase()], value });
  }
  for (const m of line.matchAll(/(?<=\s)priority::[ \t]*([^\s\]]+)/gi)) {
    if (found.some((f) => m.index >= f.from && m.index < f.to)) continue;
    found.push({ from: m.index, to: m.index + m[0].length, kind: 'priority', value: m[1] });
  }
  return found.sort((a, b) => a.from - b.from).filter((f, i, all) => i === 0 || f.from >= all[i - 1].to);
}

const metaLineRe = /^([ \t]+)(?:(SCHEDULED|DEADLINE|REMINDER):[ \t]*<([^>]*)>|priority::[ \t]*(\S+))[ \t]*$/i;

export function listMark(b: InlineBuilder, mark: SyntaxNode): void {
  const item = mark.parent;
  const list = item?.parent;
  if (!item || !list) return;
  const line = b.doc.lineAt(mark.from);
  if (mark.to >= line.to || !/[ \t]/.test(b.doc.sliceString(mark.to, mark.to + 1))) return;
  const quoteEnd = line.from + (quotePrefixRe.exec(line.text)?.[0].length ?? 0);
  if (mark.from > quoteEnd) b.hide(quoteEnd, mark.from, true);
  const depth = countAncestors(mark, ['BulletList', 'OrderedList']) - 1;
  b.lineStyle(line.from, '--md-list-depth', String(depth));
  const fold = foldRange(b, line, mark.from - quoteEnd);
  const drillable = fold !== null && b.outline;
  const taskMarker = item.getChild('Task')?.getChild('TaskMarker');
  let markerEnd = mark.to;
  if (taskMarker && b.doc.lineAt(taskMarker.from).number === line.number) {
    const checked = /\[[xX]\]/.test(b.doc.sliceString(taskMarker.from, taskMarker.to));
    markerEnd = b.doc.sliceString(taskMarker.to, taskMarker.to + 1) === ' ' ? taskMarker.to + 1 : taskMarker.to;
    b.replace(mark.from, markerEnd, new CheckboxWidget(checked, taskMarker.from - mark.from));
    b.lineClass(line.from, 'md-li', 'md-li-task');
    if (checked) b.lineClass(line.from, 'md-task-done');
    taskChips(b, line);
  } else if (list.name === 'OrderedList') {
    const { label, lastNumber } = orderedLabel(b, item, list);
    b.replace(mark.from, mark.to, new ListMarkerWidget('number', `${label}.`, drillable));
    b.lineClass(line.from, 'md-li', 'md-li-ol');
    b.lineStyle(line.from, '--md-marker', `${(1.75 + 0.55 * (String(lastNumber).length - 1)).toFixed(2)}em`);
  } else {
    b.replace(mark.from, mark.to, new ListMarkerWidget('bullet', bulletFor(depth), drillable));
    b.lineClass(line.from, 'md-li', 'md-li-ul');
  }
  if (fold) {
    b.lineClass(line.from, 'md-li-foldable');
    let folded = false;
    foldedRanges(b.state).between(fold.from, fold.from, (a) => {
      if (a === fold.from) folded = true;
    });
    b.insert(markerEnd, new FoldToggleWidget(fold.to - fold.from, folded), 1);
  }
  taskKeyword(b, line, mark.to);
}

function orderedLabel(b: InlineBuilder, item: SyntaxNode, list: SyntaxNode): { label: number; lastNumber: number } {
  const firstMark = list.firstChild?.getChild('ListMark');
  const parsed = firstMark ? parseInt(b.doc.sliceString(firstMark.from, firstMark.to), 10) : 1;
  const start = Number.isNaN(parsed) ? 0 : parsed;
  let index = 0;
  let count = 0;
  for (let c = list.firstChild; c; c = c.nextSibling) {
    if (c.name !== 'ListItem') continue;
    if (c.from < item.from) index++;
    count++;
  }
  return { label: start + index, lastNumber: start + Math.max(0, count - 1) };
}

/** The range a list item's fold toggle folds, or null when the next non-blank line is not indented deeper. */
function foldRange(b: InlineBuilder, line: { number: number; to: number }, indent: number): { from: number; to: number } | null {
  const indentOf = (text: string) => {
    const rest = text.slice(quotePrefixRe.exec(text)?.[0].length ?? 0);
    return /^[ \t]*/.exec(rest)![0].replace(/\t/g, '    ').length;
  };
  let lastDeeper = 0;
  for (let n = line.number + 1; n <= b.doc.lines && n <= line.number + 5000; n++) {
    const next = b.doc.line(n);
    b.reads(next.from);
    const text = next.text;
    if (!text.trim()) continue;
    if (indentOf(text) <= indent) break;
    lastDeeper = n;
  }
  return lastDeeper ? { from: line.to, to: b.doc.line(lastDeeper).to } : null;
}

export function continuationLines(b: InlineBuilder, item: SyntaxNode, fromLine: number, toLine: number): void {
  const mark = item.getChild('ListMark');
  if (!mark) return;
  const markLine = b.doc.lineAt(mark.from);
  const quoteLen = quotePrefixRe.exec(markLine.text)?.[0].length ?? 0;
  const contentColumn = mark.to - markLine.from - quoteLen + 1;
  const depth = String(countAncestors(mark, ['BulletList', 'OrderedList']) - 1);
  const firstShown = Math.max(fromLine, b.doc.lineAt(b.range.from).number);
  const lastShown = Math.min(toLine, b.doc.lineAt(b.range.to).number);
  for (let n = firstShown; n <= lastShown; n++) {
    const line = b.doc.line(n);
    const prefix = quotePrefixRe.exec(line.text)?.[0].length ?? 0;
    const indent = /^[ \t]*/.exec(line.text.slice(prefix))![0].length;
    b.hide(line.from + prefix, line.from + prefix + Math.min(indent, contentColumn), true);
    b.lineClass(line.from, 'md-li-cont');
    b.lineStyle(line.from, '--md-list-depth', depth);
  }
}

function taskKeyword(b: InlineBuilder, line: { from: number; to: number; text: string }, markTo: number): void {
  const m = /^([ \t]+)([A-Z]+)(?=[ \t]|$)/.exec(b.doc.sliceString(markTo, line.to));
  if (!m || !Object.hasOwn(taskKeywordStates, m[2])) return;
  const from = markTo + m[1].length;
  const to = from + m[2].length;
  if (b.reveal.line(line.from)) b.mark(from, to, `md-task-state-source is-${taskKeywordStates[m[2]]}`);
  else b.replace(from, to, new TaskStateWidget(m[2]));
  taskChips(b, line);
}

function taskChips(b: InlineBuilder, line: { from: number; text: string }): void {
  for (const field of inlineTaskFields(line.text)) {
    b.replace(line.from + field.from, line.from + field.to, chip(b, field.kind, field.value, 0));
  }
}

/** The chip of a task field; its task's line lies `linesUp` lines above the chip's. */
function chip(b: InlineBuilder, kind: ChipKind, value: string, linesUp: number): ChipWidget {
  const date = kind === 'deadline' || kind === 'scheduled' ? parseTaskDate(value) : null;
  const overdue = date !== null && isOverdue(date, b.options.today);
  return new ChipWidget(kind, value, overdue, linesUp);
}

export function taskMetaLine(b: InlineBuilder, line: { from: number; to: number; number: number; text: string }): void {
  const m = metaLineRe.exec(line.text);
  if (!m) return;
  let taskLine: { number: number } | null = null;
  for (let n = line.number - 1; n >= 1 && n >= line.number - 4; n--) {
    const text = b.doc.line(n).text;
    if (parseTaskLine(text)) {
      taskLine = b.doc.line(n);
      break;
    }
    if (!metaLineRe.test(text)) break;
  }
  if (!taskLine || b.inCode(line.from)) return;
  b.lineClass(line.from, 'md-task-meta-line');
  if (b.reveal.line(line.from)) return;
  const kind: ChipKind = m[2] ? fieldKinds[m[2].toLowerCase()] : 'priority';
  const value = (m[3] ?? m[4] ?? '').trim();
  b.replace(line.from + m[1].length, line.to, chip(b, kind, value, line.number - taskLine.number));
}
