// Today's note: its starting text, finding or creating it, the default workspace's note, and
// how shared or captured text is laid out when it is appended to a note.
import { formatDate } from '../editor';
import { isOutlineDocument, outlineLine } from '../markdown/outline';
import { uiText, type UiLanguage } from '../i18n/texts';
import { parentPath } from '../workspace';
import type { Workspace } from '../workspace';
import { DEFAULT_DATE_FORMAT, dailyNotePath, type DailySettings } from './paths';

export interface DailyPrefs extends DailySettings {
  dailyMode: string;
  dailyTemplate: string;
  inboxNoteMode: string;
  inboxNotePath: string;
}

export interface DailyNote {
  path: string;
  created: boolean;
  outline: boolean;
}

export interface InboxTarget {
  workspace: Workspace;
  path: string;
  outline: boolean;
  noteMode: 'daily' | 'fixed';
}

const pad = (n: number) => String(n).padStart(2, '0');
export const isOutlineMode = (prefs: Pick<DailyPrefs, 'dailyMode'>) => prefs.dailyMode !== 'document';

/** The template's placeholders filled in: {{title}}, {{time}} ("HH:mm") and {{date[:FORMAT]}}. */
export function fillDailyTemplate(template: string, title: string, date: Date, language: UiLanguage): string {
  return template
    .replace(/\{\{\s*title\s*\}\}/g, () => title)
    .replace(/\{\{\s*time\s*\}\}/g, () => `${pad(date.getHours())}:${pad(date.getMinutes())}`)
    .replace(/\{\{\s*date\s*(?::([^}]*))?\}\}/g, (_all, format: string | undefined) => formatDate(date, format?.trim() || DEFAULT_DATE_FORMAT, language));
}

/** The starting text of a new daily note: "- " for outlines, else the template or "# <title>" and a blank line. */
export async function dailyNoteBodyFor(workspace: Workspace, date: Date, prefs: DailyPrefs, language: UiLanguage): Promise<{ body: string; outline: boolean; timed: boolean }> {
  if (isOutlineMode(prefs)) return { body: '- ', outline: true, timed: false };
  const title = formatDate(date, prefs.dailyFormat.trim() || DEFAULT_DATE_FORMAT, language);
  const templatePath = prefs.dailyTemplate.trim();
  let template: string | null = null;
  if (templatePath) {
    try {
      if (await workspace.exists(templatePath)) template = await workspace.readText(templatePath);
    } catch {
      template = null;
    }
  }
  if (template === null) return { body: `# ${title}\n\n`, outline: false, timed: false };
  const filled = fillDailyTemplate(template, title, date, language);
  return { body: filled.endsWith('\n') ? filled : `${filled}\n`, outline: false, timed: /\{\{\s*time\s*\}\}/.test(template) };
}

export type Confirm = (title: string, message: string, label: string) => Promise<boolean>;

/** The confirm text's place: "<workspace name> › <path>", or the path alone for a nameless workspace. */
export function confirmPlace(workspace: Workspace, path: string): string {
  return workspace.name ? `${workspace.name} › ${path}` : path;
}

async function writeNew(workspace: Workspace, path: string, text: string): Promise<void> {
  const folder = parentPath(path);
  if (folder && workspace.createFolder && !(await workspace.exists(folder))) await workspace.createFolder(folder);
  await workspace.writeText(path, text);
}

/** Finds the date's daily note or creates it (asking first when `confirm` is given); null when declined. */
export async function ensureDailyNoteIn(
  workspace: Workspace,
  date: Date,
  prefs: DailyPrefs,
  language: UiLanguage,
  confirm?: Confirm,
): Promise<DailyNote | null> {
  const path = dailyNotePath(prefs, date, language);
  const outline = isOutlineMode(prefs);
  if (await workspace.exists(path)) return { path, created: false, outline };
  if (confirm) {
    const message = uiText('daily.confirmBody', '“{path}” does not exist yet. Create it?').replace('{path}', confirmPlace(workspace, path));
    const ok = await confirm(uiText('daily.confirmTitle', 'Create daily note?'), message, uiText('daily.confirmCreate', 'Create'));
    if (!ok) return null;
  }
  const { body } = await dailyNoteBodyFor(workspace, date, prefs, language);
  await writeNew(workspace, path, body);
  return { path, created: true, outline };
}

/** The note of the default workspace that receives captures: its daily note, or one fixed note. */
export async function ensureInboxNote(workspace: Workspace, date: Date, prefs: DailyPrefs, language: UiLanguage): Promise<InboxTarget> {
  if (prefs.inboxNoteMode !== 'fixed') {
    const note = await ensureDailyNoteIn(workspace, date, prefs, language);
    return { workspace, path: note!.path, outline: note!.outline, noteMode: 'daily' };
  }
  const path = prefs.inboxNotePath.trim().replace(/^\/+/, '') || '收集箱.md';
  if (!(await workspace.exists(path))) {
    await writeNew(workspace, path, '');
    return { workspace, path, outline: false, noteMode: 'fixed' };
  }
  return { workspace, path, outline: isOutlineDocument(await workspace.readText(path)), noteMode: 'fixed' };
}

/** Shared text as lines: trimmed, LF line breaks, empty lines dropped for outlines. */
export function sharedLines(text: string, outline: boolean): string[] {
  const lines = text.replace(/\r\n?/g, '\n').trim().split('\n');
  return outline ? lines.filter((line) => line.trim() !== '') : lines;
}

/** "- " before the first line, two spaces before every following non-empty line. */
export function captureLines(lines: readonly string[], indent = ''): string[] {
  return lines.map((line, i) => (i === 0 ? `${indent}- ${line}` : line === '' ? '' : `${indent}  ${line}`));
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * Appending shared lines to a note's text: an outline's empty last item takes the first line;
 * otherwise the capture goes after one line break (outline) or after a blank line (document).
 */
export function appendSharedChange(noteText: string, lines: readonly string[], outline: boolean): TextChange {
  const end = noteText.length;
  const lastStart = noteText.lastIndexOf('\n') + 1;
  const last = noteText.slice(lastStart);
  const item = outline ? outlineLine(last) ?? /^([ \t]*)([-*+])[ \t]*$/.exec(last) : null;
  if (outline && item && lines.length) {
    const indent = Array.isArray(item) ? item[1]! : item.indent;
    const marker = Array.isArray(item) ? `${item[2]} ` : item.marker;
    const content = Array.isArray(item) ? '' : item.content;
    if (Array.isArray(item) || (item.kind === 'list' && content.trim() === '')) {
      const rest = lines.slice(1).map((line) => (line === '' ? '' : `\n${indent}  ${line}`)).join('');
      return { from: lastStart, to: end, insert: `${indent}${marker}${lines[0]}${rest}` };
    }
  }
  const body = captureLines(lines).join('\n');
  if (outline) return { from: end, to: end, insert: (noteText === '' || noteText.endsWith('\n') ? '' : '\n') + body };
  const lead = noteText === '' || noteText.endsWith('\n\n') ? '' : noteText.endsWith('\n') ? '\n' : '\n\n';
  return { from: end, to: end, insert: `${lead}${body}\n` };
}
