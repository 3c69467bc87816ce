import { describe, expect, it } from 'vitest';
// @ts-expect-error the reference library ships without types
import { Solar } from 'lunar-javascript';
import { isoWeek, monthGrid, monthTitle, reviewDates, reviewRows, weekdayLabels } from './grid';
import { lunarDate, lunarFull } from './lunar';

interface RefLunar { getYear(): number; getMonth(): number; getDay(): number }
const reference = (y: number, m: number, d: number) => (Solar.fromYmd(y, m, d).getLunar() as RefLunar);

describe('lunar dates', () => {
  it('agree with the reference library on days across the whole table', () => {
    const days: [number, number, number][] = [[1900, 1, 31], [1900, 6, 15], [1933, 7, 21], [1966, 9, 2], [1984, 2, 2], [2000, 1, 1], [2020, 5, 23], [2023, 3, 22], [2023, 4, 20], [2020, 6, 21], [2025, 7, 25], [2026, 2, 17], [2057, 9, 28], [2099, 12, 31], [2100, 12, 31]];
    for (let y = 1901; y <= 2100; y += 7) days.push([y, ((y * 5) % 12) + 1, ((y * 11) % 28) + 1]);
    for (const [y, m, d] of days) {
      const ref = reference(y, m, d);
      const ours = lunarDate(new Date(y, m - 1, d));
      expect(ours, `${y}-${m}-${d}`).toEqual({ year: ref.getYear(), month: Math.abs(ref.getMonth()), day: ref.getDay(), leap: ref.getMonth() < 0 });
    }
  });

  it('names the first day and leap months, and has none outside the table', () => {
    expect(lunarFull(lunarDate(new Date(1900, 0, 31))!)).toBe('庚子鼠年 正月初一');
    expect(lunarFull(lunarDate(new Date(2025, 0, 29))!)).toBe('乙巳蛇年 正月初一');
    // 2023 has a leap second month from 22 March.
    expect(lunarFull(lunarDate(new Date(2023, 2, 22))!)).toBe('癸卯兔年 闰二月初一');
    expect(lunarFull(lunarDate(new Date(2023, 3, 20))!)).toBe('癸卯兔年 三月初一');
    expect(lunarFull(lunarDate(new Date(2026, 2, 19))!)).toBe('丙午马年 二月初一');
    expect(lunarDate(new Date(1900, 0, 30))).toBeNull();
    expect(lunarDate(new Date(1899, 11, 31))).toBeNull();
    expect(lunarDate(new Date(2101, 0, 1))).toBeNull();
  });
});

describe('month grid', () => {
  it.each([
    ['February 2026 from Monday', 2026, 1, 'monday', 5, '2026-1-26'],
    ['a 28-day month starting Monday', 2027, 1, 'monday', 4, '2027-2-1'],
    ['February 2026 from Sunday', 2026, 1, 'sunday', 4, '2026-2-1'],
    ['March 2026 from Monday', 2026, 2, 'monday', 6, '2026-2-23'],
  ] as const)('%s', (_name, year, month, start, weeks, first) => {
    const grid = monthGrid(year, month, start);
    expect(grid).toHaveLength(weeks);
    const d = grid[0]!.days[0]!.date;
    expect(`${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`).toBe(first);
  });

  it('marks days outside the month and weekends, and fills six weeks in the compact variant', () => {
    const grid = monthGrid(2026, 1, 'monday');
    expect(grid[0]!.days.map((d) => d.outside)).toEqual([true, true, true, true, true, true, false]);
    expect(grid[0]!.days.map((d) => d.weekend)).toEqual([false, false, false, false, false, true, true]);
    expect(monthGrid(2027, 1, 'monday', true)).toHaveLength(6);
  });

  it('numbers ISO weeks across year ends', () => {
    expect([isoWeek(new Date(2020, 11, 31)), isoWeek(new Date(2021, 0, 3)), isoWeek(new Date(2021, 0, 4)), isoWeek(new Date(2024, 11, 30)), isoWeek(new Date(2026, 0, 1))]).toEqual([53, 53, 1, 1, 1]);
    const grid = monthGrid(2021, 0, 'sunday');
    // The Sunday 3 January row belongs to the week of Monday 4 January.
    expect(grid.map((w) => w.week)).toEqual([53, 1, 2, 3, 4, 5]);
  });

  it('titles and labels in both languages', () => {
    expect(monthTitle(2026, 1, false)).toBe('February 2026');
    expect(monthTitle(2026, 1, true)).toBe('2026年2月');
    expect(weekdayLabels('sunday', true)).toEqual(['日', '一', '二', '三', '四', '五', '六']);
    expect(weekdayLabels('monday', false)[0]).toBe('Mo');
  });
});

describe('on this day', () => {
  const t = (_zh: string, en: string) => en;
  it('keeps at most five existing notes and never one path twice', () => {
    const entries = reviewDates(new Date(2026, 2, 1), t);
    expect(entries.map((e) => e.label)).toEqual(['Yesterday', 'A week ago', '30 days ago', 'Last year', 'Two years ago', '2023', '2022', '2021']);
    const byMonth = (d: Date) => `${d.getFullYear()}-${d.getMonth() + 1}.md`;
    // Yesterday and a week ago fall in February: one row.
    expect(reviewRows(entries, byMonth, () => true).map((r) => r.label)).toEqual(['Yesterday', '30 days ago', 'Last year', 'Two years ago', '2023']);
    expect(reviewRows(entries, byMonth, (p) => p.startsWith('2022'))).toEqual([{ label: '2022', path: '2022-3.md' }]);
  });

  it('takes 28 February for 29 February in other years', () => {
    const last = reviewDates(new Date(2024, 1, 29), t)[3]!.date;
    expect([last.getFullYear(), last.getMonth(), last.getDate()]).toEqual([2023, 1, 28]);
  });
});
