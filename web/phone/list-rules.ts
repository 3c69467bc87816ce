// Pure rules of the phone notes list: the date a card is filed under, month groups, the
// breadcrumb and the word count of the document info sheet.
import { pairText, type TextPair } from '../i18n/texts';

/** Cards rendered per step before "Show more". */
export const CARDS_PER_STEP = 60;

export const LIST_TEXTS = {
  folders: { zh: '文件夹', en: 'Folders' },
  showMore: { zh: '显示更多', en: 'Show more' },
  noMatches: { zh: '没有匹配的笔记。', en: 'No matching notes.' },
  reading: { zh: '正在读取文件夹…', en: 'Reading folder…' },
  search: { zh: '搜索', en: 'Search' },
} as const satisfies Record<string, TextPair>;

// Year, month and day in a file name, separated by "-", "_", "/", "." or 年/月 (日 optional).
const NAME_DATE = /(?<!\d)(\d{4})\s*(?:[-_/.]|年)\s*(\d{1,2})\s*(?:[-_/.]|月)\s*(\d{1,2})(?!\d)/;

export interface CardDate {
  /** Milliseconds. */
  at: number;
  /** The date came from the file name. */
  dated: boolean;
}

/**
 * The date a card is sorted and grouped by: the date in its file name with the file's creation
 * time of day, else the creation time, else the modification time. Impossible dates (month 13,
 * 30 February) are not taken from the name.
 */
export function cardDate(name: string, ctime?: number, mtime?: number): CardDate {
  const fileTime = ctime || mtime || 0;
  const match = NAME_DATE.exec(name);
  if (match) {
    const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
    const time = new Date(fileTime);
    const date = new Date(year, month - 1, day, time.getHours(), time.getMinutes(), time.getSeconds());
    if (date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day) {
      return { at: date.getTime(), dated: true };
    }
  }
  return { at: fileTime, dated: false };
}

const EN_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export function monthHeading(at: number): string {
  const date = new Date(at);
  return pairText(`${date.getFullYear()} 年 ${date.getMonth() + 1} 月`, `${EN_MONTHS[date.getMonth()]} ${date.getFullYear()}`);
}

export function notesCountText(n: number): string {
  return pairText(`${n} 篇笔记`, `${n} notes`);
}

export interface MonthGroup<T> {
  /** "YYYY-MM". */
  key: string;
  items: T[];
}

/** Sorts newest first and groups by month of `at`. */
export function groupByMonth<T extends { at: number }>(cards: readonly T[]): MonthGroup<T>[] {
  const sorted = [...cards].sort((a, b) => b.at - a.at);
  const groups: MonthGroup<T>[] = [];
  for (const card of sorted) {
    const date = new Date(card.at);
    const key = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}`;
    const last = groups[groups.length - 1];
    if (last?.key === key) last.items.push(card);
    else groups.push({ key, items: [card] });
  }
  return groups;
}

/** The title's breadcrumb: every part when there are four or fewer, else first, "…", last two. */
export function breadcrumb(parts: readonly string[]): string[] {
  if (parts.length <= 4) return [...parts];
  return [parts[0]!, '…', ...parts.slice(-2)];
}

/** Day block of a dated card: day number, weekday and "YYYY-MM HH:mm". */
export function dayBlock(at: number): { day: string; weekday: string; stamp: string } {
  const date = new Date(at);
  const pad = (n: number) => String(n).padStart(2, '0');
  const weekday = pairText('日一二三四五六'.split('').map((c) => `周${c}`)[date.getDay()]!, ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][date.getDay()]!);
  return {
    day: String(date.getDate()),
    weekday,
    stamp: `${date.getFullYear()}-${pad(date.getMonth() + 1)} ${pad(date.getHours())}:${pad(date.getMinutes())}`,
  };
}

/** Words: every Han character counts one, and every run of ASCII letters, digits, "_", "'" and "-". */
export function wordCount(text: string): number {
  const han = text.match(/\p{Script=Han}/gu)?.length ?? 0;
  const runs = text.match(/[A-Za-z0-9_'-]+/g)?.length ?? 0;
  return han + runs;
}
