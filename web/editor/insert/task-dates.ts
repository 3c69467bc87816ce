// Task dates typed by hand: eight digits or year-month-day with one- or
// two-digit month and day, and a reminder's optional hours and minutes.

const pad = (n: number) => String(n).padStart(2, '0');

function validDate(y: number, m: number, d: number): string | null {
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return `${String(y).padStart(4, '0')}-${pad(m)}-${pad(d)}`;
}

const DATE = /^(?:(\d{4})(\d{2})(\d{2})|(\d{4})[-/.](\d{1,2})[-/.](\d{1,2}))/;

function readDate(text: string): { date: string; rest: string } | null {
  const m = DATE.exec(text);
  if (!m) return null;
  const [y, mo, d] = m[1] ? [m[1], m[2], m[3]] : [m[4], m[5], m[6]];
  const date = validDate(Number(y), Number(mo), Number(d));
  return date ? { date, rest: text.slice(m[0].length) } : null;
}

/** A typed date as yyyy-mm-dd, or null when it is not a date. */
export function parseDateEntry(text: string): string | null {
  const read = readDate(text.trim());
  return read && !read.rest.trim() ? read.date : null;
}

/** A typed reminder as "yyyy-mm-dd hh:mm" (09:00 when no time is given), or null. */
export function parseReminderEntry(text: string): string | null {
  const read = readDate(text.trim());
  if (!read) return null;
  const rest = read.rest.trim();
  if (!rest) return `${read.date} 09:00`;
  const time = /^(?:T\s*)?(\d{1,2}):(\d{2})$/.exec(rest);
  if (!time || Number(time[1]) > 23 || Number(time[2]) > 59) return null;
  return `${read.date} ${pad(Number(time[1]))}:${time[2]}`;
}

/** Today plus `days` as yyyy-mm-dd (local time). */
export function dayFrom(today: Date, days: number): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + days);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
