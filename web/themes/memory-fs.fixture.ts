// A theme folder in memory for the tests of the theme folder and library.
import type { ThemeFs } from './folder';

/**
 * A folder tree in memory: path → text, or a number for a file of that many bytes. `links`
 * maps a path to the absolute path it points to (a symbolic link, to a file or a folder):
 * reads follow them, listings show a link to a folder as a file (as the native listing does).
 */
export function memoryFs(
  files: Record<string, string | number>,
  links: Record<string, string> = {},
): ThemeFs & { files: Map<string, string | number>; reads: string[] } {
  const map = new Map(Object.entries(files));
  const reads: string[] = [];
  const missing = (path: string) => Promise.reject(`${path}: No such file or directory (os error 2)`);
  const isDir = (path: string) => [...map.keys()].some((p) => p.startsWith(`${path}/`));
  const resolve = (path: string): string => {
    let real = '';
    for (const part of path.split('/').filter(Boolean)) {
      if (part === '.') continue;
      if (part === '..') {
        real = real.slice(0, real.lastIndexOf('/'));
        continue;
      }
      real = `${real}/${part}`;
      for (let hops = 0; links[real] !== undefined && hops < 40; hops++) real = resolve(links[real]!);
    }
    return real || '/';
  };
  const linkNames = (path: string) =>
    Object.keys(links).filter((p) => p.startsWith(`${path}/`) && !p.slice(path.length + 1).includes('/'));
  return {
    files: map,
    reads,
    async list(path) {
      const real = resolve(path);
      if (!isDir(real) && !linkNames(path).length) return missing(path);
      const names = new Map<string, boolean>();
      for (const p of map.keys()) {
        if (!p.startsWith(`${real}/`)) continue;
        const rest = p.slice(real.length + 1);
        const [head, ...tail] = rest.split('/');
        names.set(head!, tail.length > 0 || names.get(head!) === true);
      }
      for (const p of linkNames(path)) names.set(p.slice(path.length + 1), false);
      return [...names].map(([name, dir]) => ({ name, isDir: dir }));
    },
    async readText(path) {
      reads.push(path);
      const v = map.get(resolve(path));
      return typeof v === 'string' ? v : missing(path);
    },
    async readBytes(path) {
      reads.push(path);
      const v = map.get(resolve(path));
      if (v === undefined) return missing(path);
      return typeof v === 'string' ? new TextEncoder().encode(v) : new Uint8Array(v);
    },
    async size(path) {
      const v = map.get(resolve(path));
      if (v === undefined) return missing(path);
      return typeof v === 'string' ? new TextEncoder().encode(v).length : v;
    },
    async realPath(path) {
      const real = resolve(path);
      return map.has(real) || isDir(real) ? real : missing(path);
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
