import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { formatDate } from './date-format';
import { parseDateEntry, parseReminderEntry } from './task-dates';
import { findTask, setDeadlineIn, writeTask } from './task-properties';

describe('date formats', () => {
  const d = new Date(2026, 0, 4, 15, 7, 9); // a Sunday, ISO week 2026-W01
  it.each([
    ['YYYY-MM-DD HH:mm', 'en', '2026-01-04 15:07'],
    ['YY/M/D H:m:s', 'en', '26/1/4 15:7:9'],
    ['GGGG-[W]WW E e d', 'en', '2026-W01 7 0 0'],
    ['GGGG-[W]WW E e d', 'zh', '2026-W01 7 6 0'],
    ['Do wo Qo Q DDDD DDD', 'en', '4th 1st 1st 1 004 4'],
    ['Do wo Qo', 'zh', '4日 1周 1季度'],
    ['hh:mm A a', 'en', '03:07 PM pm'],
    ['h A', 'zh', '3 下午'],
    ['[YYYY] [x', 'en', 'YYYY [x'],
  ] as const)('%s (%s)', (format, lang, expected) => {
    expect(formatDate(d, format, lang)).toBe(expected);
  });

  it('gives 11th to 13th their th', () => {
    expect(formatDate(new Date(2026, 0, 12), 'Do', 'en')).toBe('12th');
  });
});

describe('typed task dates', () => {
  it.each([
    ['19900501', '1990-05-01'],
    ['1990-5-1', '1990-05-01'],
    [' 2026-11-30 ', '2026-11-30'],
    ['2026-02-30', null],
    ['tomorrow', null],
    ['2026-11-30 9:30', null],
  ])('date %j', (text, expected) => {
    expect(parseDateEntry(text)).toBe(expected);
  });

  it.each([
    ['2026-11-30 9:30', '2026-11-30 09:30'],
    ['19900501 09:30', '1990-05-01 09:30'],
    ['2026-11-30', '2026-11-30 09:00'],
    ['2026-11-30 23:59', '2026-11-30 23:59'],
    ['2026-11-30 24:00', null],
    ['2026-11-30 10:60', null],
    ['2026-11-30 soon', null],
  ])('reminder %j', (text, expected) => {
    expect(parseReminderEntry(text)).toBe(expected);
  });
});

function state(doc: string): EditorState {
  const at = doc.indexOf('|');
  return EditorState.create({ doc: doc.replace('|', ''), selection: EditorSelection.cursor(at) });
}
const applied = (s: EditorState, spec: ReturnType<typeof writeTask>) => s.update(spec).state.doc.toString();

describe('task properties', () => {
  it.each([
    ['- [ ] a|', 1],
    ['- [ ] a\n  SCHEDULED: <2026-01-01>\n  DEADLINE: <2026-01-02>|', 1],
    ['x\n- [ ] a\n|plain', null],
    ['plain|', null],
  ])('finds the task of %j', (doc, line) => {
    expect(findTask(state(doc))?.line ?? null).toBe(line);
  });

  it('writes metadata lines below a task and applies a changed state', () => {
    const s = state('- [ ] call|\nnext');
    const found = findTask(s)!;
    expect(applied(s, writeTask(s, found, { state: 'done', deadline: '2026-11-30', reminder: '2026-11-29 09:30', priority: 'A' })))
      .toBe('- [x] call [priority:: A]\n  DEADLINE: <2026-11-30>\n  REMINDER: <2026-11-29 09:30>\nnext');
  });

  it('updates inline fields on a task that keeps them there', () => {
    expect(findTask(state('TODO x| [due:: 2026-01-01]'))).toBeNull();
    const t = state('- TODO x [due:: 2026-01-01]|');
    const found = findTask(t)!;
    expect(found.inline).toBe(true);
    expect(applied(t, writeTask(t, found, { deadline: '2026-02-02', scheduled: '' }))).toBe('- TODO x [due:: 2026-02-02]');
  });

  it('sets the deadline relative to today', () => {
    const s = state('- [ ] a\n  DEADLINE: <2020-01-01>|');
    expect(applied(s, setDeadlineIn(s, 7, new Date(2026, 11, 28))!)).toBe('- [ ] a\n  DEADLINE: <2027-01-04>');
    expect(setDeadlineIn(state('no task|'), 0)).toBeNull();
  });
});
