// The theme folder: finding themes in it, reading one theme with its imports and assets,
// and writing theme folders (imports, editable copies of built-in themes) and deleting.
// Every name a theme supplies (manifest file names, ids, delete targets) stays inside the
// theme's own folder, and so does every file a theme is read from once its links are resolved.
import { isPlainObject } from '../platform/decode';
import { cleanThemeCss } from './css-tools';
import { themeFileName } from './theme-id';
import type { ThemeMode, ThemeRecord } from './theme-record';

/** The largest file a theme may inline as a data URL. */
export const MAX_INLINE_BYTES = 12_582_912;
const IMPORT_DEPTH = 4;

export interface FolderEntry {
  name: string;
  isDir: boolean;
}

/** The file operations the theme folder needs, on absolute paths with "/" separators. */
export interface ThemeFs {
  list(path: string): Promise<FolderEntry[]>;
  readText(path: string): Promise<string>;
  readBytes(path: string): Promise<Uint8Array>;
  /** Size in bytes; rejects when the file is missing. */
  size(path: string): Promise<number>;
  /** The path with every link resolved; rejects when it does not exist. */
  realPath(path: string): Promise<string>;
  writeText(path: string, text: string): Promise<void>;
  makeDir(path: string): Promise<void>;
  remove(path: string): Promise<void>;
}

export interface FolderTheme extends ThemeRecord {
  version?: string;
  author?: string;
  description?: string;
  homepage?: string;
  repo?: string;
  preview?: string;
  changelog?: string;
}

export interface ScanResult {
  themes: FolderTheme[];
  error?: string;
}

export function joinPath(dir: string, name: string): string {
  return dir.endsWith('/') ? `${dir}${name}` : `${dir}/${name}`;
}

function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

function dirName(path: string): string {
  const at = path.lastIndexOf('/');
  return at <= 0 ? '/' : path.slice(0, at);
}

function stemOf(name: string): string {
  return name.replace(/\.css$/i, '');
}

/** A folder's theme file: theme.css, obsidian.css or "<folder name>.css", any case. */
export function themeFileIn(entries: readonly FolderEntry[], folderName: string): string | null {
  const wanted = ['theme.css', 'obsidian.css', `${folderName.toLowerCase()}.css`];
  for (const name of wanted) {
    const hit = entries.find((e) => !e.isDir && e.name.toLowerCase() === name);
    if (hit) return hit.name;
  }
  return null;
}

interface Candidate {
  /** The folder the theme owns, or the scanned folder for loose sheets. */
  dir: string;
  main: string;
  /** The dark sheet found beside a loose sheet. */
  dark?: string;
  /** True when the theme has a folder of its own (and so a manifest). */
  ownFolder: boolean;
  /** The name shown when there is no manifest name. */
  label: string;
}

/** Loose ".css" sheets of a folder, with "<stem>-dark.css"/"<stem>.dark.css" paired to "<stem>.css". */
export function looseSheets(entries: readonly FolderEntry[]): { main: string; dark?: string }[] {
  const sheets = entries.filter((e) => !e.isDir && !e.name.startsWith('.') && /\.css$/i.test(e.name)).map((e) => e.name);
  const lower = new Map(sheets.map((name) => [name.toLowerCase(), name]));
  const darkOf = new Map<string, string>();
  for (const name of sheets) {
    const m = /^(.*)[-.]dark\.css$/i.exec(name);
    if (!m) continue;
    const base = lower.get(`${m[1]!.toLowerCase()}.css`);
    if (base && !darkOf.has(base)) darkOf.set(base, name);
  }
  const paired = new Set(darkOf.values());
  return sheets.filter((name) => !paired.has(name)).map((main) => ({ main, dark: darkOf.get(main) }));
}

async function candidates(fs: ThemeFs, root: string, rootLabel: string): Promise<Candidate[]> {
  const entries = await fs.list(root);
  const rootFile = themeFileIn(entries, baseName(root));
  if (rootFile) return [{ dir: root, main: rootFile, ownFolder: true, label: rootLabel }];
  const found: Candidate[] = looseSheets(entries).map(({ main, dark }) => ({
    dir: root,
    main,
    dark,
    ownFolder: false,
    label: stemOf(main),
  }));
  const folders = entries.filter((e) => e.isDir && !e.name.startsWith('.'));
  for (const folder of folders) {
    const path = joinPath(root, folder.name);
    const inner = await fs.list(path).catch(() => [] as FolderEntry[]);
    const file = themeFileIn(inner, folder.name);
    if (file) {
      found.push({ dir: path, main: file, ownFolder: true, label: folder.name });
      continue;
    }
    if (!/^themes?$/i.test(folder.name)) continue;
    for (const sub of inner.filter((e) => e.isDir && !e.name.startsWith('.'))) {
      const subPath = joinPath(path, sub.name);
      const subEntries = await fs.list(subPath).catch(() => [] as FolderEntry[]);
      const subFile = themeFileIn(subEntries, sub.name);
      if (subFile) found.push({ dir: subPath, main: subFile, ownFolder: true, label: sub.name });
    }
  }
  return found;
}

/** "my_theme-name" → "My Theme Name". */
export function displayNameFrom(label: string): string {
  return label
    .replace(/[-_]+/g, ' ')
    .trim()
    .replace(/(^|\s)(\S)/g, (_, space: string, c: string) => space + c.toUpperCase());
}

/** The djb2 hash of a text, in base 36. */
export function djb2(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i += 1) hash = ((hash << 5) + hash + text.charCodeAt(i)) >>> 0;
  return hash.toString(36);
}

/** "theme:" + a manifest id, or "folder:" + a slug of the main file's path and its hash. */
export function folderThemeId(manifestId: string | undefined, mainPath: string): string {
  if (manifestId) {
    const safe = themeFileName(manifestId.replace(/[^\p{L}\p{N}._-]/gu, '-'));
    if (safe) return `theme:${safe}`;
  }
  const slug = mainPath
    .toLowerCase()
    .replace(/[^a-z0-9\u3400-\u4dbf\u4e00-\u9fff]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return `folder:${slug || 'theme'}-${djb2(mainPath)}`;
}

interface Manifest {
  id?: string;
  name?: string;
  nameEn?: string;
  version?: string;
  author?: string;
  description?: string;
  repo?: string;
  homepage?: string;
  preview?: string;
  changelog?: string;
  modes?: ThemeMode[];
  dark?: string;
  light?: string;
  export?: string;
  base?: string;
}

/** A file name a manifest gives: only a plain name inside the theme's folder counts. */
export function manifestFileName(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const name = value.trim();
  if (!name || name === '.' || name === '..' || /[/\\:]/.test(name)) return undefined;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f]/.test(name)) return undefined;
  return name;
}

export function parseManifest(text: string): Manifest | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(data)) return null;
  const manifest: Manifest = {};
  for (const key of ['id', 'name', 'nameEn', 'version', 'author', 'description', 'repo', 'homepage', 'changelog', 'base'] as const) {
    const value = data[key];
    if (typeof value === 'string' && value.trim()) manifest[key] = value.trim();
  }
  for (const key of ['dark', 'light', 'export', 'preview'] as const) {
    const name = manifestFileName(data[key]);
    if (name) manifest[key] = name;
  }
  if (Array.isArray(data.modes)) {
    const modes = data.modes.filter((m): m is ThemeMode => m === 'light' || m === 'dark');
    if (modes.length) manifest.modes = [...new Set(modes)];
  }
  return manifest;
}

const MIME_TYPES: Readonly<Record<string, string>> = {
  woff2: 'font/woff2',
  woff: 'font/woff',
  ttf: 'font/ttf',
  otf: 'font/otf',
  eot: 'application/vnd.ms-fontobject',
  css: 'text/css',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  avif: 'image/avif',
  ico: 'image/x-icon',
};

export function mimeTypeOf(name: string): string {
  const ext = /\.([a-z0-9]+)$/i.exec(name)?.[1]?.toLowerCase() ?? '';
  return MIME_TYPES[ext] ?? 'application/octet-stream';
}

/**
 * A relative reference resolved against the folder of the sheet that holds it, or null
 * when it has a scheme, starts with "//", "#", "/" or "\", holds ":" once decoded, or
 * climbs out of the theme's folder. Query and fragment are ignored.
 */
export function resolveThemeRef(ref: string, sheetDir: string, themeDir: string): string | null {
  const raw = ref.trim();
  if (!raw || /^[a-z][a-z0-9+.-]*:/i.test(raw) || /^(\/\/|#|\/|\\)/.test(raw)) return null;
  const path = raw.replace(/[?#].*$/, '');
  let decoded: string;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    return null;
  }
  if (!decoded || decoded.includes(':') || decoded.includes('\\')) return null;
  const base = sheetDir.split('/').filter(Boolean);
  for (const segment of decoded.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      base.pop();
      continue;
    }
    base.push(segment);
  }
  const resolved = `/${base.join('/')}`;
  const inside = themeDir.replace(/\/+$/, '');
  return resolved.startsWith(`${inside}/`) ? resolved : null;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

async function dataUrl(fs: ThemeFs, path: string): Promise<string | null> {
  try {
    if ((await fs.size(path)) > MAX_INLINE_BYTES) return null;
    const bytes = await fs.readBytes(path);
    if (bytes.length > MAX_INLINE_BYTES) return null;
    return `data:${mimeTypeOf(path)};base64,${toBase64(bytes)}`;
  } catch {
    return null;
  }
}

const IMPORT_RULE = /@import\s+(?:url\(\s*(['"]?)([^'")]+)\1\s*\)|(['"])([^'"]+)\3)\s*([^;]*);/g;
const URL_REF = /url\(\s*(['"]?)([^'")]*)\1\s*\)/g;

async function replaceAsync(text: string, pattern: RegExp, replace: (match: RegExpExecArray) => Promise<string>): Promise<string> {
  const parts: string[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    parts.push(text.slice(last, match.index), await replace(match as RegExpExecArray));
    last = match.index! + match[0].length;
  }
  parts.push(text.slice(last));
  return parts.join('');
}

/** A sheet with its relative imports inlined (4 levels) and its relative assets as data URLs. */
export async function loadSheet(fs: ThemeFs, path: string, themeDir: string, depth = 0): Promise<string> {
  const css = await fs.readText(path);
  const sheetDir = dirName(path);
  const withImports = await replaceAsync(css, IMPORT_RULE, async (m) => {
    const target = resolveThemeRef(m[2] ?? m[4] ?? '', sheetDir, themeDir);
    if (!target || depth + 1 > IMPORT_DEPTH) return m[0];
    try {
      const inner = await loadSheet(fs, target, themeDir, depth + 1);
      const media = (m[5] ?? '').trim();
      return media ? `@media ${media} {\n${inner}\n}` : inner;
    } catch {
      return m[0];
    }
  });
  return replaceAsync(withImports, URL_REF, async (m) => {
    const target = resolveThemeRef(m[2] ?? '', sheetDir, themeDir);
    if (!target) return m[0];
    const url = await dataUrl(fs, target);
    return url ? `url("${url}")` : m[0];
  });
}

/** True when `path` is `folder` or lies below it (both resolved, "/" separators). */
export function isWithin(path: string, folder: string): boolean {
  const inside = folder.replace(/\/+$/, '');
  return path === inside || path.startsWith(`${inside}/`) || inside === '';
}

/**
 * The folder's files as the theme may read them: a path is read at its real place, and only
 * when that lies inside `realDir`. A link in a received theme (`leak.png -> /etc/passwd`, a
 * linked sub-folder) would otherwise be inlined into the theme and every export.
 */
export function confinedFs(fs: ThemeFs, realDir: string): ThemeFs {
  const real = async (path: string) => {
    const resolved = await fs.realPath(path);
    if (!isWithin(resolved, realDir)) throw new Error(`${path}: outside the theme folder`);
    return resolved;
  };
  return {
    ...fs,
    readText: async (path) => fs.readText(await real(path)),
    readBytes: async (path) => fs.readBytes(await real(path)),
    size: async (path) => fs.size(await real(path)),
    realPath: real,
  };
}

async function readable(fs: ThemeFs, path: string): Promise<boolean> {
  try {
    await fs.size(path);
    return true;
  } catch {
    return false;
  }
}

async function readCandidate(folderFs: ThemeFs, c: Candidate, realRoot: string): Promise<FolderTheme> {
  const realDir = await folderFs.realPath(c.dir);
  if (!isWithin(realDir, realRoot)) throw new Error(`${c.dir}: outside the theme folder`);
  const fs = confinedFs(folderFs, realDir);
  let manifest: Manifest | null = null;
  if (c.ownFolder) manifest = parseManifest(await fs.readText(joinPath(c.dir, 'manifest.json')).catch(() => ''));
  const mainPath = joinPath(c.dir, c.main);
  const manifestLight = manifest?.light ? joinPath(c.dir, manifest.light) : null;
  const lightPath = manifestLight && (await readable(fs, manifestLight)) ? manifestLight : mainPath;
  let darkPath: string | null = c.dark ? joinPath(c.dir, c.dark) : null;
  if (!darkPath && manifest?.dark) darkPath = joinPath(c.dir, manifest.dark);
  if (!darkPath && lightPath !== mainPath) darkPath = mainPath;
  if (!darkPath && !manifest?.light) {
    const stem = stemOf(c.main);
    const names = ['theme-dark.css', `${stem}-dark.css`, `${stem}.dark.css`];
    if (c.main.toLowerCase() === 'obsidian.css') names.push('obsidian-dark.css');
    for (const name of names) {
      const candidate = joinPath(dirName(lightPath), name);
      if (await readable(fs, candidate)) {
        darkPath = candidate;
        break;
      }
    }
  }
  const css = cleanThemeCss(await loadSheet(fs, lightPath, c.dir));
  let darkCss: string | undefined;
  if (darkPath) {
    try {
      darkCss = cleanThemeCss(await loadSheet(fs, darkPath, c.dir));
    } catch {
      darkCss = undefined;
    }
  }
  let exportExtra: string | undefined;
  if (manifest?.export) exportExtra = await loadSheet(fs, joinPath(c.dir, manifest.export), c.dir).catch(() => undefined);
  let preview: string | undefined;
  if (manifest?.preview) preview = (await dataUrl(fs, joinPath(c.dir, manifest.preview))) ?? undefined;
  const name = manifest?.name ?? displayNameFrom(c.label);
  const theme: FolderTheme = {
    id: folderThemeId(manifest?.id, mainPath),
    name,
    nameEn: manifest?.nameEn ?? name,
    css,
    builtin: false,
    external: true,
    source: lightPath,
  };
  if (darkCss !== undefined) theme.darkCss = darkCss;
  if (manifest?.modes) theme.modes = manifest.modes;
  if (exportExtra) theme.exportExtra = exportExtra;
  if (preview) theme.preview = preview;
  for (const key of ['version', 'author', 'description', 'homepage', 'repo', 'changelog', 'base'] as const) {
    if (manifest?.[key]) theme[key] = manifest[key];
  }
  return theme;
}

/** Every theme of the folder, sorted by name; a theme that fails to read is skipped. */
export async function scanThemeFolder(fs: ThemeFs, root: string, rootLabel = baseName(root)): Promise<ScanResult> {
  let found: Candidate[];
  let realRoot: string;
  try {
    found = await candidates(fs, root, rootLabel);
    realRoot = await fs.realPath(root);
  } catch (error) {
    return { themes: [], error: error instanceof Error ? error.message : String(error) };
  }
  const themes: FolderTheme[] = [];
  for (const c of found) {
    try {
      themes.push(await readCandidate(fs, c, realRoot));
    } catch {
      console.warn(`[themes] skipped ${joinPath(c.dir, c.main)}`);
    }
  }
  themes.sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
  return { themes };
}

// ---------------------------------------------------------------------------
// Writing

/** A theme name as a folder name: no path or reserved characters, no outer dots. */
export function themeFolderName(name: string): string {
  const cleaned = name
    .replace(/[/\\:*?"<>|]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^\.+|\.+$/g, '')
    .trim();
  return cleaned || 'Theme';
}

/** Writes files into a new folder named after the theme ("-2", "-3", … when taken); answers its path. */
export async function writeThemeFolder(
  fs: ThemeFs,
  root: string,
  name: string,
  files: Readonly<Record<string, string>>,
  overwrite = false,
): Promise<string> {
  const base = themeFolderName(name);
  const taken = new Set((await fs.list(root).catch(() => [] as FolderEntry[])).map((e) => e.name.toLowerCase()));
  let folder = base;
  if (overwrite) {
    if (taken.has(base.toLowerCase())) await fs.remove(joinPath(root, base));
  } else {
    for (let n = 2; taken.has(folder.toLowerCase()); n += 1) folder = `${base}-${n}`;
  }
  const dir = joinPath(root, folder);
  await fs.makeDir(dir);
  for (const [file, text] of Object.entries(files)) await fs.writeText(joinPath(dir, file), text);
  return dir;
}

/** The files of an editable copy of a built-in theme. */
export function builtinCopyFiles(theme: ThemeRecord): Record<string, string> {
  const modes = theme.modes ?? ['light'];
  // theme.css carries the whole light look; theme-dark.css is appended in dark mode.
  const light = theme.lightCss ? `${theme.css}\n${theme.lightCss}` : theme.css;
  const dark = theme.darkCss ?? (theme.lightCss ? theme.css : undefined);
  const files: Record<string, string> = { 'theme.css': light };
  const manifest: Record<string, unknown> = { name: theme.name, nameEn: theme.nameEn, version: '1.0.0', modes, base: theme.id };
  if (dark !== undefined) {
    files['theme-dark.css'] = dark;
    manifest.dark = 'theme-dark.css';
  }
  files['export.css'] = theme.exportExtra ?? '';
  manifest.export = 'export.css';
  files['manifest.json'] = `${JSON.stringify(manifest, null, 2)}\n`;
  return files;
}

export const INVALID_THEME_PATH = '无效的主题路径。';

/**
 * What deleting a folder theme removes: its folder when its source is "<folder>/theme.css",
 * else its file. Only a path inside the theme folder (never the folder itself) qualifies.
 */
export function deleteTarget(theme: Pick<ThemeRecord, 'source'>, root: string): string {
  const source = theme.source ?? '';
  const inside = root.replace(/\/+$/, '');
  const segments = source.split('/');
  if (!source.startsWith(`${inside}/`) || segments.some((s) => s === '..' || s === '.')) throw new Error(INVALID_THEME_PATH);
  const target = /\/theme\.css$/i.test(source) ? dirName(source) : source;
  if (target === inside || !target.startsWith(`${inside}/`)) throw new Error(INVALID_THEME_PATH);
  return target;
}
