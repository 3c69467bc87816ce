// The plugin folder: where it is, what the scan finds in it, and writing a package into it.
import { pluginFolderName, readManifest, type InstalledPluginRecord, type VelkManifest } from './manifest';

/** The file operations the plugin folder needs, on absolute paths with "/" separators. */
export interface PluginFs {
  list(path: string): Promise<{ name: string; isDir: boolean }[]>;
  readText(path: string): Promise<string>;
  writeText(path: string, text: string): Promise<void>;
  makeDir(path: string): Promise<void>;
  remove(path: string): Promise<void>;
}

export interface ScannedPlugin {
  dirName: string;
  path: string;
  manifest: VelkManifest;
  mainJs: string;
  styles: string;
}

export function joinPath(dir: string, name: string): string {
  return dir.endsWith('/') ? `${dir}${name}` : `${dir}/${name}`;
}

export function trimSlashes(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

/** True when `path` lies strictly inside `folder` (no "." or ".." components on the way). */
export function isInsideFolder(path: string, folder: string): boolean {
  if (!folder || !path.startsWith('/') || !folder.startsWith('/')) return false;
  const base = trimSlashes(folder);
  const target = trimSlashes(path);
  if (!target.startsWith(`${base}/`)) return false;
  const rest = target.slice(base.length + 1).split('/');
  return rest.every((part) => part !== '' && part !== '.' && part !== '..');
}

/** The folder from the preference, trimmed and without trailing slashes, else `<data>/plugins`. */
export class PluginFolder {
  private cached: Promise<string> | null = null;

  constructor(
    private readonly preference: () => string,
    private readonly dataDir: (() => Promise<string>) | null,
  ) {}

  path(): Promise<string> {
    this.cached ??= this.compute();
    return this.cached;
  }

  invalidate(): void {
    this.cached = null;
  }

  private async compute(): Promise<string> {
    if (!this.dataDir) return '';
    const chosen = this.preference().trim().replace(/\/+$/, '');
    if (chosen) return chosen;
    try {
      return joinPath(await this.dataDir(), 'plugins');
    } catch {
      return '';
    }
  }
}

/** Reads one plugin folder: a parseable manifest and a non-blank `main.js`, else null. */
export async function readPluginDir(fs: Pick<PluginFs, 'readText'>, path: string): Promise<Omit<ScannedPlugin, 'dirName' | 'path'> | null> {
  let manifest: VelkManifest | null;
  let mainJs: string;
  try {
    manifest = readManifest(JSON.parse(await fs.readText(joinPath(path, 'manifest.json'))));
    mainJs = await fs.readText(joinPath(path, 'main.js'));
  } catch {
    return null;
  }
  if (!manifest || !mainJs.trim()) return null;
  const styles = await fs.readText(joinPath(path, 'styles.css')).catch(() => '');
  return { manifest, mainJs, styles };
}

/** Every plugin in the folder's sub-folders (hidden ones skipped); `ok` false when it cannot be listed. */
export async function scanPluginFolderDetailed(fs: PluginFs | null, folder: string): Promise<{ ok: boolean; plugins: ScannedPlugin[] }> {
  if (!fs || !folder) return { ok: false, plugins: [] };
  let entries: { name: string; isDir: boolean }[];
  try {
    entries = await fs.list(folder);
  } catch {
    return { ok: false, plugins: [] };
  }
  const plugins: ScannedPlugin[] = [];
  for (const entry of entries) {
    if (!entry.isDir || entry.name.startsWith('.')) continue;
    const path = joinPath(folder, entry.name);
    const found = await readPluginDir(fs, path);
    if (found) plugins.push({ dirName: entry.name, path, ...found });
  }
  return { ok: true, plugins };
}

/** Writes a record's package into `<folder>/<folder name of its id>`; returns that path. */
export async function writePluginDir(fs: PluginFs, folder: string, record: Pick<InstalledPluginRecord, 'id' | 'manifest' | 'mainJs' | 'styles'>): Promise<string> {
  const dir = joinPath(folder, pluginFolderName(record.id));
  await fs.makeDir(dir);
  await fs.writeText(joinPath(dir, 'manifest.json'), `${JSON.stringify(record.manifest, null, 2)}\n`);
  await fs.writeText(joinPath(dir, 'main.js'), record.mainJs);
  if (record.styles.trim()) await fs.writeText(joinPath(dir, 'styles.css'), record.styles);
  else await fs.remove(joinPath(dir, 'styles.css')).catch(() => undefined);
  return dir;
}
