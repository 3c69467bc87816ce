import { afterEach, describe, expect, it, vi } from 'vitest';
import { Calendar, type CalendarOptions } from './calendar-view';

const pad = (n: number) => String(n).padStart(2, '0');
const pathOf = (d: Date) => `daily/${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}.md`;

function make(over: Partial<CalendarOptions> & { existing?: string[]; options?: { weekStart: string; showWeekNumbers: boolean; showLunar: boolean }; zh?: boolean } = {}) {
  const existing = new Set(over.existing ?? []);
  const batches: string[][] = [];
  const open = vi.fn(async () => null);
  const calendar = new Calendar(document, {
    t: (zh, en) => (over.zh ? zh : en),
    chinese: () => over.zh === true,
    daily: { open, path: pathOf, calendarOptions: () => over.options ?? { weekStart: 'monday', showWeekNumbers: false, showLunar: true } },
    existsMany: async (paths) => {
      batches.push(paths);
      return paths.map((p) => existing.has(p));
    },
    now: () => new Date(2026, 1, 17),
    ...over,
  });
  document.body.append(calendar.element);
  return { calendar, batches, open, existing };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('calendar view', () => {
  it('draws the month with its classes, then marks notes after one batch of existence checks', async () => {
    const { calendar, batches } = make({ existing: ['daily/2026-02-03.md', 'daily/2026-02-16.md'] });
    calendar.draw();
    const el = calendar.element;
    expect(el.querySelector('.cal-title')?.textContent).toBe('February 2026');
    expect([...el.querySelectorAll('.cal-nav button')].map((b) => b.textContent)).toEqual(['‹', 'Today', '›']);
    expect(el.querySelectorAll('.cal-day')).toHaveLength(35);
    expect(el.querySelector('.cal-day.is-today')?.textContent).toBe('17');
    expect(el.querySelectorAll('.cal-day.is-outside')).toHaveLength(7);
    expect(el.querySelector('.cal-lunar')).toBeNull();
    await flush();
    await flush();
    expect(batches).toHaveLength(1);
    expect([...el.querySelectorAll('.cal-day.has-note')].map((d) => d.querySelector('.cal-num')?.textContent)).toEqual(['3', '16']);
    expect(el.querySelector('.cal-day.is-today')!.getAttribute('title')).toBe('daily/2026-02-17.md');
    // Yesterday's note is the only review row.
    expect([...el.querySelectorAll('.cal-review-row')].map((r) => r.textContent)).toEqual(['Yesterdaydaily/2026-02-16.md']);
    calendar.draw();
    await flush();
    expect(batches).toHaveLength(1);
  });

  it('shows lunar dates, week numbers and a Sunday start in the Chinese interface', () => {
    const { calendar } = make({ zh: true, options: { weekStart: 'sunday', showWeekNumbers: true, showLunar: true } });
    calendar.draw();
    const el = calendar.element;
    expect(el.querySelector('.cal-title')?.textContent).toBe('2026年2月');
    expect([...el.querySelectorAll('.cal-weekday')].map((w) => w.textContent)).toEqual(['W', '日', '一', '二', '三', '四', '五', '六']);
    // 17 February 2026 is the lunar new year.
    const today = el.querySelector('.cal-day.is-today')!;
    expect(today.querySelector('.cal-lunar.is-month')?.textContent).toBe('正月');
    expect(today.getAttribute('title')).toBe('daily/2026-02-17.md（丙午马年 正月初一）');
    // The row of Sunday 1 February holds Monday 2 February, ISO week 6.
    expect(el.querySelector('.cal-week')?.textContent).toBe('6');
  });

  it('opens a day asking before creating, and redraws 120 ms later', async () => {
    vi.useFakeTimers();
    const { calendar, open } = make();
    calendar.draw();
    await vi.advanceTimersByTimeAsync(0);
    const draw = vi.spyOn(calendar, 'draw');
    (calendar.element.querySelector('.cal-day.is-today') as HTMLElement).click();
    expect(open).toHaveBeenCalledWith(new Date(2026, 1, 17), { confirmCreate: true });
    await vi.advanceTimersByTimeAsync(119);
    expect(draw).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(draw).toHaveBeenCalled();
  });

  it('has six plain weeks and no review, menu or today button in the compact variant', () => {
    const { calendar } = make({ variant: 'compact', zh: true, existing: ['daily/2026-02-16.md'] });
    calendar.draw();
    const el = calendar.element;
    expect(el.querySelectorAll('.cal-day')).toHaveLength(42);
    expect(el.querySelector('.cal-today, .cal-review, .cal-lunar, .cal-week')).toBeNull();
  });

  it('saves week start from the header menu and records draw times', () => {
    const setPreference = vi.fn();
    const { calendar } = make({ setPreference });
    calendar.draw();
    calendar.element.querySelector('.cal-head')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
    const items = [...document.querySelectorAll('.cal-menu-item')] as HTMLElement[];
    expect(items.map((i) => i.textContent)).toEqual(['✓ Monday', 'Sunday', 'Show week numbers']);
    items[1]!.click();
    expect(setPreference).toHaveBeenCalledWith('calendarWeekStart', 'sunday');
    expect(document.querySelector('.cal-menu')).toBeNull();
    const globals = window as unknown as { __velkCalendarDrawMs: number; __velkCalendarDrawWindows: number[] };
    expect(typeof globals.__velkCalendarDrawMs).toBe('number');
    expect(globals.__velkCalendarDrawWindows.length).toBeGreaterThan(0);
  });
});
