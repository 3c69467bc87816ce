// The built-in manual pages are read-only wherever they lie; a note can also be locked by
// its own front matter (`readonly: true`). The predicates the rest of the page asks.
import type { OpenDocument } from '../documents';
import { frontMatterEnd } from '../markdown/frontmatter';
import { isReadonlyMarked } from '../workbench';

const MANUAL = 'Velk Guides/手册';
const PLUGINS = `${MANUAL}/plugins`;
const DEVELOPER = 'Velk Guides/开发者文档';

/** The manual pages, plugin pages and developer documents, by workspace path. */
export const BUILTIN_DOC_PATHS: readonly string[] = [
  ...['帮助中心', 'start', 'write', 'organize', 'look', 'export', 'devices', 'settings', 'faq', 'features', 'compare', 'releases'].map((name) => `${MANUAL}/${name}.md`),
  ...[
    'calendar', 'graph', 'image-host', 'dataview', 'dashboard', 'tasks', 'ai-assistant', 'outline',
    'editing-toolbar', 'slash-commands', 'sidenote', 'workspace-replace', 'plantuml', 'drawio',
  ].map((name) => `${PLUGINS}/${name}.md`),
  ...['README', 'PLUGIN-DEVELOPMENT', 'PLUGIN-SDK', 'THEME-DEVELOPMENT'].map((name) => `${DEVELOPER}/${name}.md`),
];

const BUILTIN_SET = new Set(BUILTIN_DOC_PATHS);

export function isBuiltinDocPath(path: string): boolean {
  return BUILTIN_SET.has(path);
}

/** A built-in document, or a folder that holds one. */
export function isProtectedPath(path: string): boolean {
  if (!path) return false;
  if (BUILTIN_SET.has(path)) return true;
  const prefix = `${path}/`;
  return BUILTIN_DOC_PATHS.some((doc) => doc.startsWith(prefix));
}

/** A workspace note at a built-in document's path, in whichever workspace. */
export function isProtectedDoc(doc: Pick<OpenDocument, 'location'>): boolean {
  return doc.location.kind === 'workspace' && isBuiltinDocPath(doc.location.path);
}

/** A front-matter `readonly` value as the metadata index keeps it: true, 1, or "true"/"yes"/"on"/"1". */
export function isReadonlyValue(value: unknown): boolean {
  if (value === true || value === 1) return true;
  return typeof value === 'string' && ['true', 'yes', 'on', '1'].includes(value.trim().toLowerCase());
}

export function isUserLockedDoc(doc: Pick<OpenDocument, 'location' | 'readonlyMarked'>): boolean {
  return !isProtectedDoc(doc) && doc.readonlyMarked === true;
}

export { isReadonlyMarked };

/**
 * The text with every `readonly:` line of its front matter blanked (the opening delimiter
 * written as "---\n"); the text unchanged when it has no front matter.
 */
export function withoutReadonlyLines(text: string): string {
  const lines = text.split('\n');
  const close = frontMatterEnd(lines);
  if (close < 0) return text;
  lines[0] = lines[0]!.startsWith('\uFEFF') ? '\uFEFF---' : '---';
  for (let i = 1; i < close; i++) {
    const line = lines[i]!.replace(/\r$/, '').trim();
    if (/^readonly\s*:/i.test(line)) lines[i] = lines[i]!.endsWith('\r') ? '\r' : '';
  }
  return lines.join('\n');
}
