import { describe, expect, it } from 'vitest';
import { imageAddition, parseDueDate, plainAddition, prepareCapture, taskAddition, taskLine } from './rules';

// A Wednesday.
const today = new Date(2026, 11, 16, 10, 30);

describe('due dates', () => {
  it.each([
    ['明天 开会', '2026-12-17'],
    ['  today x', '2026-12-16'],
    ['todayx', null],
    ['Tomorrow', null],
    ['后天', '2026-12-18'],
    ['大后天', '2026-12-19'],
    ['12-31', '2026-12-31'],
    ['1-5', '2027-01-05'],
    ['13-5', null],
    ['12-5-', null],
    ['2027/2/30', '2027-03-02'],
    ['3月8号', '2027-03-08'],
    ['2026年12月20日', '2026-12-20'],
    ['下周一', '2026-12-21'],
    ['下下周日', '2027-01-03'],
    ['周三', '2026-12-16'],
    ['星期二', '2026-12-22'],
    ['next friday', '2026-12-25'],
    ['next week', null],
    ['Fri lunch', '2026-12-18'],
    ['friends', null],
    ['meeting tomorrow', null],
  ])('%s', (text, due) => expect(parseDueDate(text, today)).toBe(due));
});

describe('task lines', () => {
  it.each([
    ['done: x', false, '- [x] x'],
    ['[X] y', false, '- [x] y'],
    ['[ ] y', true, '- [ ] y'],
    ['todo：z', false, '- [ ] z'],
    ['TODO z', true, '- [x] z'],
    ['完成 写报告', false, '- [x] 写报告'],
    ['\t\tdeep', false, '    - [ ] deep'],
    [' '.repeat(20) + 'x', false, '            - [ ] x'],
    ['明天 开会', false, '- [ ] 明天 开会 [due:: 2026-12-17]'],
    ['   ', false, null],
  ])('%j', (line, done, expected) => expect(taskLine(line, done, today)).toBe(expected));
});

describe('prepareCapture', () => {
  it('counts blank lines in the done indices, puts the time after the first box and the source last', () => {
    expect(prepareCapture('a\n\n  b', true, new Set([2]), { language: 'en', time: '09:05', source: 'Notes' }, today)).toEqual({
      kind: 'tasks',
      lines: ['- [ ] 09:05 a', '  - [x] b (From: Notes)'],
    });
  });
  it('marks plain text with the time first and the source in the interface language', () => {
    expect(prepareCapture('\r\n x\r\ny \n', false, new Set(), { language: 'zh', time: '08:00', source: 'Notes' }, today)).toEqual({
      kind: 'plain',
      text: '08:00 x\ny（来自：Notes）',
    });
    expect(prepareCapture(' \n ', false, new Set(), { language: 'en' }, today)).toBeNull();
  });
});

describe('appending to a note', () => {
  it.each([
    ['abc', 'x', false, 'abc\n\nx\n'],
    ['abc\n', 'x', false, 'abc\n\nx\n'],
    ['abc\n\n', 'x\n', false, 'abc\n\nx\n'],
    ['', 'x', false, 'x\n'],
    ['abc', '  ', false, 'abc'],
    ['- a\n- ', ' x ', true, '- a\n- x'],
    ['- a', 'x\n\ny', true, '- a\n- x\n  y'],
    ['', 'x', true, '- x'],
  ])('plain %j + %j (outline %s)', (note, addition, outline, result) => expect(note + plainAddition(note, addition, outline)).toBe(result));

  it.each([
    ['abc', ['- [ ] a', '- [ ] b'], false, 'abc\n- [ ] a\n- [ ] b\n'],
    ['- ', ['- [ ] a', '  - [ ] b'], true, '- [ ] a\n  - [ ] b'],
    ['# Day\n', ['- [ ] a'], true, '# Day\n- [ ] a'],
    ['abc', [], false, 'abc'],
  ])('tasks %j (outline %s)', (note, lines, outline, result) => expect(note + taskAddition(note, lines, outline)).toBe(result));

  it.each([
    ['abc', 'a/b.png', false, 'abc\n\n![](a/b.png)\n'],
    ['- ', 'a b.png', true, '- ![](<a b.png>)'],
    ['  - item', 'x(1).png', true, '  - item\n    ![](<x(1).png>)'],
    ['', 'x.png', true, '![](x.png)'],
  ])('image into %j (outline %s)', (note, path, outline, result) => expect(note + imageAddition(note, path, outline)).toBe(result));
});
