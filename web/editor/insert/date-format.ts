// Date formats: a format string read left to right, the longest token at each
// position replaced by its value, text in [brackets] copied as it is.

import type { UiLanguage } from '../../i18n/texts';

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function englishOrdinal(n: number): string {
  const teen = n % 100 >= 11 && n % 100 <= 13;
  const suffix = teen ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] ?? 'th';
  return `${n}${suffix}`;
}

/** The ISO 8601 week-numbering year and week of a local date. */
function isoWeek(d: Date): { year: number; week: number } {
  const thursday = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 3 - ((d.getDay() + 6) % 7));
  const jan1 = new Date(thursday.getFullYear(), 0, 1);
  const days = Math.round((thursday.getTime() - jan1.getTime()) / 86_400_000);
  return { year: thursday.getFullYear(), week: Math.ceil((days + 1) / 7) };
}

function dayOfYear(d: Date): number {
  const start = new Date(d.getFullYear(), 0, 1);
  return Math.round((new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() - start.getTime()) / 86_400_000) + 1;
}

type Token = (d: Date, zh: boolean) => string;

/** Tokens, longest first where one starts another. */
const TOKENS: readonly [string, Token][] = [
  ['YYYY', (d) => pad(d.getFullYear(), 4)],
  ['GGGG', (d) => pad(isoWeek(d).year, 4)],
  ['DDDD', (d) => pad(dayOfYear(d), 3)],
  ['DDD', (d) => String(dayOfYear(d))],
  ['YY', (d) => pad(d.getFullYear() % 100)],
  ['GG', (d) => pad(isoWeek(d).year % 100)],
  ['MM', (d) => pad(d.getMonth() + 1)],
  ['DD', (d) => pad(d.getDate())],
  ['HH', (d) => pad(d.getHours())],
  ['hh', (d) => pad(d.getHours() % 12 || 12)],
  ['mm', (d) => pad(d.getMinutes())],
  ['ss', (d) => pad(d.getSeconds())],
  ['WW', (d) => pad(isoWeek(d).week)],
  ['wo', (d, zh) => (zh ? `${isoWeek(d).week}周` : englishOrdinal(isoWeek(d).week))],
  ['Do', (d, zh) => (zh ? `${d.getDate()}日` : englishOrdinal(d.getDate()))],
  ['Qo', (d, zh) => {
    const q = Math.floor(d.getMonth() / 3) + 1;
    return zh ? `${q}季度` : englishOrdinal(q);
  }],
  ['M', (d) => String(d.getMonth() + 1)],
  ['D', (d) => String(d.getDate())],
  ['H', (d) => String(d.getHours())],
  ['h', (d) => String(d.getHours() % 12 || 12)],
  ['m', (d) => String(d.getMinutes())],
  ['s', (d) => String(d.getSeconds())],
  ['W', (d) => String(isoWeek(d).week)],
  ['E', (d) => String(d.getDay() || 7)],
  ['e', (d, zh) => String(zh ? (d.getDay() + 6) % 7 : d.getDay())],
  ['d', (d) => String(d.getDay())],
  ['Q', (d) => String(Math.floor(d.getMonth() / 3) + 1)],
  ['A', (d, zh) => (d.getHours() < 12 ? (zh ? '上午' : 'AM') : zh ? '下午' : 'PM')],
  ['a', (d, zh) => (d.getHours() < 12 ? (zh ? '上午' : 'am') : zh ? '下午' : 'pm')],
];

/** One piece of a format: a token of the table, or text copied as it is. */
export type FormatPart = { token: string } | { text: string };

/** A format read left to right into tokens and literal text ("[...]" is literal without its brackets). */
export function scanDateFormat(format: string): FormatPart[] {
  const parts: FormatPart[] = [];
  let i = 0;
  outer: while (i < format.length) {
    if (format[i] === '[') {
      const close = format.indexOf(']', i + 1);
      if (close > 0) {
        parts.push({ text: format.slice(i + 1, close) });
        i = close + 1;
        continue;
      }
    }
    for (const [token] of TOKENS) {
      if (format.startsWith(token, i)) {
        parts.push({ token });
        i += token.length;
        continue outer;
      }
    }
    parts.push({ text: format[i++]! });
  }
  return parts;
}

const VALUES = new Map(TOKENS);

/** `date` (local time) written in `format` for the interface language. */
export function formatDate(date: Date, format: string, language: UiLanguage): string {
  const zh = language === 'zh';
  return scanDateFormat(format)
    .map((part) => ('token' in part ? VALUES.get(part.token)!(date, zh) : part.text))
    .join('');
}

const ORDINAL_EN = String.raw`\d{1,2}(?:st|nd|rd|th)`;

/** What each token matches when a name is checked against a format. */
function tokenPattern(token: string, zh: boolean): string {
  switch (token) {
    case 'YYYY':
    case 'GGGG':
      return String.raw`\d{4}`;
    case 'DDDD':
      return String.raw`\d{3}`;
    case 'DDD':
      return String.raw`\d{1,3}`;
    case 'E':
      return '[1-7]';
    case 'e':
    case 'd':
      return '[0-6]';
    case 'Q':
      return '[1-4]';
    case 'wo':
      return zh ? String.raw`\d{1,2}周` : ORDINAL_EN;
    case 'Do':
      return zh ? String.raw`\d{1,2}日` : ORDINAL_EN;
    case 'Qo':
      return zh ? '[1-4]季度' : '[1-4](?:st|nd|rd|th)';
    case 'A':
      return '(?:上午|下午|AM|PM)';
    case 'a':
      return '(?:上午|下午|am|pm)';
    default:
      return token.length === 2 ? String.raw`\d{2}` : String.raw`\d{1,2}`;
  }
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The unanchored pattern source of names written in `format`. */
export function dateFormatPattern(format: string, language: UiLanguage): string {
  const zh = language === 'zh';
  return scanDateFormat(format)
    .map((part) => ('token' in part ? tokenPattern(part.token, zh) : escapeRegExp(part.text)))
    .join('');
}
