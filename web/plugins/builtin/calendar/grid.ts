// The month grid: which days a month's page shows, week by week, with ISO-8601 week numbers.

export type WeekStart = 'monday' | 'sunday';

export interface GridDay {
  date: Date;
  outside: boolean;
  weekend: boolean;
}

export interface GridWeek {
  /** ISO-8601 week number of the week's Monday. */
  week: number;
  days: GridDay[];
}

/** ISO-8601 week number of a day. */
export function isoWeek(date: Date): number {
  const d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  const weekday = d.getUTCDay() || 7;
  d.setUTCDate(d.getUTCDate() + 4 - weekday);
  const yearStart = Date.UTC(d.getUTCFullYear(), 0, 1);
  return Math.ceil(((d.getTime() - yearStart) / 86400000 + 1) / 7);
}

/** The weeks shown for a month (0-based `month`); six in the compact variant. */
export function monthGrid(year: number, month: number, weekStart: WeekStart, fixedSix = false): GridWeek[] {
  const first = new Date(year, month, 1);
  const days = new Date(year, month + 1, 0).getDate();
  const lead = weekStart === 'sunday' ? first.getDay() : (first.getDay() + 6) % 7;
  const count = fixedSix ? 6 : Math.ceil((lead + days) / 7);
  const weeks: GridWeek[] = [];
  for (let w = 0; w < count; w++) {
    const row: GridDay[] = [];
    for (let i = 0; i < 7; i++) {
      const date = new Date(year, month, 1 - lead + w * 7 + i);
      const weekday = date.getDay();
      row.push({ date, outside: date.getMonth() !== month, weekend: weekday === 0 || weekday === 6 });
    }
    const monday = row.find((d) => d.date.getDay() === 1)!.date;
    weeks.push({ week: isoWeek(monday), days: row });
  }
  return weeks;
}

/** Weekday labels in the grid's order. */
export function weekdayLabels(weekStart: WeekStart, chinese: boolean): string[] {
  const monday = chinese ? ['一', '二', '三', '四', '五', '六', '日'] : ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
  return weekStart === 'sunday' ? [monday[6]!, ...monday.slice(0, 6)] : monday;
}

const EN_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export function monthTitle(year: number, month: number, chinese: boolean): string {
  return chinese ? `${year}年${month + 1}月` : `${EN_MONTHS[month]} ${year}`;
}

export interface ReviewEntry { label: string; date: Date }

/** The "on this day" candidates, nearest first. */
export function reviewDates(today: Date, t: (zh: string, en: string) => string): ReviewEntry[] {
  const shift = (days: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - days);
  const years = (n: number) => {
    const d = new Date(today.getFullYear() - n, today.getMonth(), today.getDate());
    // 29 February in a year without it falls back to 28 February.
    return d.getMonth() === today.getMonth() ? d : new Date(today.getFullYear() - n, today.getMonth() + 1, 0);
  };
  const list: ReviewEntry[] = [
    { label: t('昨天', 'Yesterday'), date: shift(1) },
    { label: t('上周今天', 'A week ago'), date: shift(7) },
    { label: t('30 天前', '30 days ago'), date: shift(30) },
    { label: t('去年今天', 'Last year'), date: years(1) },
    { label: t('前年今天', 'Two years ago'), date: years(2) },
  ];
  for (let n = 3; n <= 5; n++) {
    const d = years(n);
    list.push({ label: t(`${d.getFullYear()}年今天`, String(d.getFullYear())), date: d });
  }
  return list;
}

/** At most five rows of existing notes, never one path twice. */
export function reviewRows(entries: readonly ReviewEntry[], pathOf: (date: Date) => string | null, exists: (path: string) => boolean): { label: string; path: string }[] {
  const seen = new Set<string>();
  const rows: { label: string; path: string }[] = [];
  for (const entry of entries) {
    const path = pathOf(entry.date);
    if (!path || seen.has(path) || !exists(path)) continue;
    seen.add(path);
    rows.push({ label: entry.label, path });
    if (rows.length === 5) break;
  }
  return rows;
}
