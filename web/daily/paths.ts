// Where daily notes live: the folder template with its {{date}} parts, the note's path for a
// date, and the check that a workspace path is a daily note.
import type { UiLanguage } from '../i18n/texts';
import { dateFormatPattern, formatDate } from '../editor';

export const DEFAULT_DATE_FORMAT = 'YYYY-MM-DD';

export interface DailySettings {
  dailyFolder: string;
  dailyFormat: string;
}

const DATE_PART = /\{\{\s*date\s*(?::([^}]*))?\}\}/g;

const trimSlashes = (text: string) => text.replace(/^\/+|\/+$/g, '');
const formatOf = (format: string | undefined) => format?.trim() || DEFAULT_DATE_FORMAT;

/** The daily folder for the date: the template trimmed, outer slashes removed, {{date:FORMAT}} parts filled in. */
export function dailyFolderFor(settings: DailySettings, date: Date, language: UiLanguage): string {
  const template = trimSlashes(settings.dailyFolder.trim());
  return template.replace(DATE_PART, (_all, format: string | undefined) => formatDate(date, formatOf(format), language));
}

/** The workspace path of the date's daily note. */
export function dailyNotePath(settings: DailySettings, date: Date, language: UiLanguage): string {
  const folder = dailyFolderFor(settings, date, language);
  const name = formatDate(date, formatOf(settings.dailyFormat), language);
  return `${folder ? `${folder}/` : ''}${name}.md`;
}

/** Today's daily folder is not empty and is this folder (outer slashes ignored). */
export function isDailyFolder(settings: DailySettings, folder: string, language: UiLanguage, now = new Date()): boolean {
  const today = dailyFolderFor(settings, now, language);
  return today !== '' && today === trimSlashes(folder);
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The anchored pattern of daily-note paths: the folder template by parts, then the name format and ".md". */
export function dailyPathPattern(settings: DailySettings, language: UiLanguage): RegExp {
  const template = trimSlashes(settings.dailyFolder.trim());
  let folder = '';
  let last = 0;
  for (const match of template.matchAll(DATE_PART)) {
    folder += escapeRegExp(template.slice(last, match.index)) + dateFormatPattern(formatOf(match[1]), language);
    last = match.index! + match[0].length;
  }
  folder += escapeRegExp(template.slice(last));
  const name = dateFormatPattern(formatOf(settings.dailyFormat), language);
  return new RegExp(`^${folder ? `${folder}/` : ''}${name}\\.md$`);
}

export function isDailyNotePath(settings: DailySettings, path: string, language: UiLanguage): boolean {
  return dailyPathPattern(settings, language).test(path);
}
