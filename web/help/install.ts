// Writing the built-in guides into the library workspace: at a start whose installed version
// differs from this build's, on a reset, and the on-demand guides. Every write is tried on
// its own; a failure skips that item and the others go on.
import type { Workspace } from '../workspace';
import {
  EXAMPLES,
  GUIDE_ASSETS_DIR,
  GUIDE_ASSETS_VERSION,
  GUIDE_ASSETS_VERSION_KEY,
  GUIDE_DOCUMENTS,
  GUIDE_ILLUSTRATIONS,
  IMAGE_SOURCE_DIR,
  isExamplePath,
  MANUAL_ASSETS_DIR,
  MANUAL_IMAGES,
  MANUAL_VERSION,
  MANUAL_LANGUAGE_KEY,
  MANUAL_VERSION_KEY,
} from './catalog';
import type { GuideLanguage, GuideTexts } from './content';

export interface MarkerStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<unknown>;
}

/** A former example name and the name it has now (both workspace paths). */
export interface Leftover {
  from: string;
  to: string;
}

/**
 * Names an earlier version wrote that this one renames. None so far: no earlier version
 * wrote the examples under another name.
 */
export const LEFTOVERS: readonly Leftover[] = [];

export interface GuideInstallerOptions {
  texts: GuideTexts;
  markers: MarkerStore;
  language(): GuideLanguage;
  /** The bytes of a shipped image; rejects when it cannot be fetched. */
  fetchImage(name: string): Promise<Blob>;
  leftovers?: readonly Leftover[];
  log?(message: string, detail?: unknown): void;
}

export type SkipTest = (path: string) => boolean;

export function imageSource(name: string): string {
  return `${IMAGE_SOURCE_DIR}/${name}`;
}

export class GuideInstaller {
  private readonly leftovers: readonly Leftover[];

  constructor(private readonly options: GuideInstallerOptions) {
    this.leftovers = options.leftovers ?? LEFTOVERS;
  }

  private log(message: string, detail?: unknown): void {
    this.options.log?.(message, detail);
  }

  /** Tries one item; true when it was written. */
  private async attempt(what: string, write: () => Promise<boolean>): Promise<boolean> {
    try {
      return await write();
    } catch (error) {
      this.log(`[help] ${what}`, error);
      return false;
    }
  }

  private async writeDocument(workspace: Workspace, path: string): Promise<boolean> {
    return this.attempt(path, async () => {
      const text = await this.options.texts.text(this.options.language(), path);
      if (text === null) return false;
      await workspace.writeText(path, text);
      return true;
    });
  }

  private async writeImages(workspace: Workspace, skip: SkipTest): Promise<number> {
    let written = 0;
    for (const name of MANUAL_IMAGES) {
      const path = `${MANUAL_ASSETS_DIR}/${name}`;
      if (skip(path)) continue;
      if (await this.attempt(path, () => this.writeImage(workspace, name, path))) written++;
    }
    return written;
  }

  private async writeImage(workspace: Workspace, name: string, path: string): Promise<boolean> {
    if (!workspace.writeBlob) return false;
    const blob = await this.options.fetchImage(name);
    await workspace.writeBlob(path, blob);
    return true;
  }

  private async markerIs(key: string, value: string): Promise<boolean> {
    try {
      return (await this.options.markers.get(key)) === value;
    } catch {
      return false;
    }
  }

  private async setMarker(key: string, value: string): Promise<void> {
    await this.options.markers.set(key, value).catch((error) => this.log(`[help] marker ${key}`, error));
  }

  /**
   * Writes the documents and images unless this build's version is installed; an example
   * that exists and every path `skip` names are left alone. Answers whether anything was
   * written; the version is stored only then, so a start that wrote nothing tries again.
   */
  async installGuides(workspace: Workspace, skip: SkipTest = () => false): Promise<boolean> {
    // Installed already, unless the version changed or the interface switched language.
    const language = this.options.language();
    if ((await this.markerIs(MANUAL_VERSION_KEY, MANUAL_VERSION)) && (await this.markerIs(MANUAL_LANGUAGE_KEY, language))) return false;
    await this.renameLeftovers(workspace);
    let written = false;
    for (const path of GUIDE_DOCUMENTS) {
      if (skip(path)) continue;
      if (isExamplePath(path) && (await workspace.exists(path).catch(() => false))) continue;
      if (await this.writeDocument(workspace, path)) written = true;
    }
    if ((await this.writeImages(workspace, skip)) > 0) written = true;
    if (written) await Promise.all([this.setMarker(MANUAL_VERSION_KEY, MANUAL_VERSION), this.setMarker(MANUAL_LANGUAGE_KEY, language)]);
    return written;
  }

  /** The welcome and showcase illustrations, unless their version is installed and each file is there. */
  async installGuideAssets(workspace: Workspace): Promise<boolean> {
    const current = await this.markerIs(GUIDE_ASSETS_VERSION_KEY, GUIDE_ASSETS_VERSION);
    let written = false;
    for (const name of GUIDE_ILLUSTRATIONS) {
      const path = `${GUIDE_ASSETS_DIR}/${name}`;
      if (current && (await workspace.exists(path).catch(() => false))) continue;
      if (await this.attempt(path, () => this.writeImage(workspace, name, path))) written = true;
    }
    if (written) await this.setMarker(GUIDE_ASSETS_VERSION_KEY, GUIDE_ASSETS_VERSION);
    return written;
  }

  /** Writes every document (examples included, overwriting) and image; answers the documents written. */
  async resetGuides(workspace: Workspace): Promise<number> {
    await this.renameLeftovers(workspace);
    let count = 0;
    for (const path of GUIDE_DOCUMENTS) if (await this.writeDocument(workspace, path)) count++;
    await this.writeImages(workspace, () => false);
    await Promise.all([this.setMarker(MANUAL_VERSION_KEY, MANUAL_VERSION), this.setMarker(MANUAL_LANGUAGE_KEY, this.options.language())]);
    return count;
  }

  /** Former example names: their mentions replaced, then each file given its current name (or a free copy name). */
  async renameLeftovers(workspace: Workspace): Promise<void> {
    if (this.leftovers.length === 0) return;
    const mentioning = new Set([...EXAMPLES.filter((path) => /开始|壁纸主页|数据看板/.test(path)), ...this.leftovers.map((l) => l.from)]);
    for (const path of mentioning) {
      await this.attempt(`rename mentions in ${path}`, async () => {
        if (!(await workspace.exists(path))) return false;
        const before = await workspace.readText(path);
        let after = before;
        for (const { from, to } of this.leftovers) after = after.split(stem(from)).join(stem(to));
        if (after !== before) await workspace.writeText(path, after);
        return true;
      });
    }
    for (const { from, to } of this.leftovers) {
      await this.attempt(`rename ${from}`, async () => {
        if (!workspace.rename || !(await workspace.exists(from))) return false;
        await workspace.rename(from, await freeName(workspace, to));
        return true;
      });
    }
  }
}

function stem(path: string): string {
  return (path.split('/').pop() ?? path).replace(/\.md$/i, '');
}

/** The path itself when free, else "{name}-旧副本.md", then "-旧副本-2.md", "-旧副本-3.md", … */
export async function freeName(workspace: Pick<Workspace, 'exists'>, path: string): Promise<string> {
  if (!(await workspace.exists(path))) return path;
  const base = path.replace(/\.md$/i, '');
  const first = `${base}-旧副本.md`;
  if (!(await workspace.exists(first))) return first;
  for (let n = 2; ; n++) {
    const candidate = `${base}-旧副本-${n}.md`;
    if (!(await workspace.exists(candidate))) return candidate;
  }
}
