// A workspace held in a map, with writes that can be made to fail, for the guide tests.
import type { TreeNode, Workspace } from '../workspace';
import type { GuideTexts } from './content';

export class MemoryWorkspace implements Workspace {
  readonly kind = 'library' as const;
  name = 'Guides';
  readonly files = new Map<string, string | Blob>();
  /** Paths whose next writes fail. */
  readonly failing = new Set<string>();
  writes: string[] = [];

  constructor(readonly id = 'library') {}

  tree = async (): Promise<TreeNode> => ({ name: this.name, path: '', kind: 'directory', children: [] });
  async readText(path: string): Promise<string> {
    const value = this.files.get(path);
    if (typeof value !== 'string') throw new Error(`${path}: not found`);
    return value;
  }
  readAllTexts = async () => new Map([...this.files].filter((e): e is [string, string] => typeof e[1] === 'string'));
  private write(path: string, value: string | Blob): void {
    if (this.failing.has(path)) throw new Error(`${path}: write refused`);
    this.files.set(path, value);
    this.writes.push(path);
  }
  async writeText(path: string, text: string): Promise<void> {
    this.write(path, text);
  }
  async writeBlob(path: string, blob: Blob): Promise<void> {
    this.write(path, blob);
  }
  readBlob = async (path: string) => {
    const value = this.files.get(path);
    return value instanceof Blob ? value : null;
  };
  exists = async (path: string) => this.files.has(path);
  stat = async () => null;
  async rename(from: string, to: string): Promise<void> {
    const value = this.files.get(from);
    if (value === undefined) throw new Error(`${from}: not found`);
    this.files.delete(from);
    this.files.set(to, value);
  }
}

/** Texts for every path: "<language>:<path>"; the named guides likewise. */
export function echoTexts(missing: ReadonlySet<string> = new Set()): GuideTexts {
  return {
    text: async (language, path) => (missing.has(path) ? null : `${language}:${path}`),
    named: async (language, name) => `${language}:${name}`,
  };
}

export function memoryMarkers(initial: Record<string, unknown> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    get: async (key: string) => data.get(key),
    set: async (key: string, value: unknown) => void data.set(key, value),
  };
}
