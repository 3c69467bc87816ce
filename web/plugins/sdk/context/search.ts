// `context.search`: full-text search, by the page's index when it has one, else line by line.
import { searchLines } from '../vault';
import type { ContextScope } from './scope';
import type { VaultAccess } from './vault';

interface SearchResult {
  path: string;
  line: number;
  text: string;
  title: string;
  score: number;
}

const titleOf = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');

export function searchMembers({ host }: ContextScope, { workspaceOf, listNotes }: VaultAccess) {
  return {
    query: async (text: string, opts: { limit?: number; folder?: string } = {}): Promise<SearchResult[]> => {
      const limit = Math.max(1, Math.min(100, Math.floor(Number(opts.limit ?? 20)) || 20));
      const query = String(text ?? '').trim();
      if (!query) return [];
      const folder = typeof opts.folder === 'string' ? opts.folder : '';
      const hits = host.search?.query(query, Math.min(100, limit * 4)) ?? null;
      const workspace = workspaceOf();
      if (!hits) {
        const lines = await searchLines(await listNotes(), (path) => workspace.readText(path), query, { limit, folder });
        return lines.map((hit) => ({ path: hit.path, line: hit.line, text: hit.text, title: titleOf(hit.path), score: 0 }));
      }
      const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
      const results: SearchResult[] = [];
      for (const hit of await hits) {
        if (results.length >= limit) break;
        if (folder && !hit.path.startsWith(folder)) continue;
        let lines: string[] = [];
        try {
          lines = (await workspace.readText(hit.path)).split('\n');
        } catch {
          continue;
        }
        let at = lines.findIndex((line) => line.toLowerCase().includes(query.toLowerCase()));
        if (at < 0) at = lines.findIndex((line) => terms.some((term) => line.toLowerCase().includes(term)));
        const title = hit.title ?? titleOf(hit.path);
        results.push({ path: hit.path, line: at < 0 ? 1 : at + 1, text: at < 0 ? '' : lines[at]!.trim().slice(0, 200), title, score: hit.score });
      }
      return results;
    },
  };
}
