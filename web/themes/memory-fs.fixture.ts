// A theme folder in memory for the tests of the theme folder and library.
import type { ThemeFs } from './folder';

/** A folder tree in memory: path → text, or a number for a file of that many bytes. */
export function memoryFs(files: Record<string, string | number>): ThemeFs & { files: Map<string, string | number>; reads: string[] } {
  const map = new Map(Object.entries(files));
  const reads: string[] = [];
  const missing = (path: string) => Promise.reject(`${path}: No such file or directory (os error 2)`);
  const isDir = (path: string) => [...map.keys()].some((p) => p.startsWith(`${path}/`));
  return {
    files: map,
    reads,
    async list(path) {
      if (!isDir(path)) return missing(path);
      const names = new Map<string, boolean>();
      for (const p of map.keys()) {
        if (!p.startsWith(`${path}/`)) continue;
        const rest = p.slice(path.length + 1);
        const [head, ...tail] = rest.split('/');
        names.set(head!, tail.length > 0 || names.get(head!) === true);
      }
      return [...names].map(([name, dir]) => ({ name, isDir: dir }));
    },
    async readText(path) {
      reads.push(path);
      const v = map.get(path);
      return typeof v === 'string' ? v : missing(path);
    },
    async readBytes(path) {
      reads.push(path);
      const v = map.get(path);
      if (v === undefined) return missing(path);
      return typeof v === 'string' ? new TextEncoder().encode(v) : new Uint8Array(v);
    },
    async size(path) {
      const v = map.get(path);
      if (v === undefined) return missing(path);
      return typeof v === 'string' ? new TextEncoder().encode(v).length : v;
    },
    async writeText(path, text) {
      map.set(path, text);
    },
    async makeDir() {},
    async remove(path) {
      for (const p of [...map.keys()]) if (p === path || p.startsWith(`${path}/`)) map.delete(p);
    },
  };
}
