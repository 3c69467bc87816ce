// The notes' index for plugins: metadata queries and the link graph, full-text search,
// diagrams, daily notes and image uploaders.
import { whenReady } from '../../../platform/ready';
import { diagramControls } from '../../../editor';
import type { SdkHost } from '../types';
import type { HostScope } from './scope';

/** The plugins' graph: resolved links between existing notes, optionally walked from one note. */
export function linkGraph(resolved: Record<string, Record<string, number>>, exists: (path: string) => boolean, options: { from?: string; depth?: number } = {}) {
  const label = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
  const edges: { from: string; to: string; count: number }[] = [];
  for (const [from, targets] of Object.entries(resolved)) {
    if (!exists(from)) continue;
    for (const [to, count] of Object.entries(targets)) if (exists(to)) edges.push({ from, to, count });
  }
  let kept = edges;
  let nodes = new Set(edges.flatMap((e) => [e.from, e.to]));
  if (options.from) {
    const seen = new Set([options.from]);
    let frontier = [options.from];
    for (let round = 0; round < Math.max(1, options.depth ?? 1) && frontier.length; round++) {
      const next: string[] = [];
      for (const edge of edges) {
        for (const [a, b] of [[edge.from, edge.to], [edge.to, edge.from]] as const) {
          if (frontier.includes(a) && !seen.has(b)) {
            seen.add(b);
            next.push(b);
          }
        }
      }
      frontier = next;
    }
    nodes = seen;
    kept = edges.filter((e) => seen.has(e.from) && seen.has(e.to));
  }
  return { nodes: [...nodes].map((path) => ({ path, label: label(path) })), edges: kept };
}

export function indexHost({ app, parts }: HostScope): Pick<SdkHost, 'meta' | 'markdown' | 'search' | 'daily' | 'images'> {
  return {
    meta: {
      headings: (path) => parts.metaQueries?.headings(path) ?? Promise.resolve([]),
      outgoing: (path) => parts.metaQueries?.outgoing(path) ?? [],
      backlinks: (path) => parts.metaQueries?.backlinks(path) ?? [],
      graph: (options) => parts.metaQueries?.graph(options as { from?: string; depth?: number }) ?? linkGraph(app.metadata.resolvedLinks, (path) => app.indexer?.vault?.getFile(path) != null, options as { from?: string; depth?: number }),
      index: (options) => parts.metaQueries?.index(options) ?? [],
      pages: (options) => parts.metaQueries?.pages(options) ?? [],
      tasks: (options) => parts.metaQueries?.tasks(options) ?? [],
      onChange: (listener) => parts.metaQueries?.onChange(listener) ?? app.metadata.on('changed', listener),
    },
    markdown: {
      diagramControls: (element) => diagramControls(element),
    },
    search: {
      query: (text, max) => {
        if (!app.searchIndex.size) return null;
        return Promise.resolve(app.searchIndex.search(text, max).hits.map((hit) => ({ path: hit.path, score: hit.score, title: app.searchIndex.titleOf(hit.path) })));
      },
    },
    ...(whenReady(() => app.dailyNotes)
      ? {
          daily: {
            open: (date, options) => app.dailyNotes.daily.open(date, options),
            path: (date) => app.dailyNotes.daily.path(date),
            calendarOptions: () => app.dailyNotes.daily.calendarOptions(),
          },
        }
      : {}),
    ...(parts.imageUploaders
      ? {
          images: {
            register: (_id, uploader) => {
              const list = parts.imageUploaders!;
              const entry = uploader as { id: string; name?: string; upload: (...args: unknown[]) => unknown };
              list.push(entry);
              return () => {
                const at = list.indexOf(entry);
                if (at >= 0) list.splice(at, 1);
              };
            },
            list: () => parts.imageUploaders!.map((u) => ({ id: u.id ?? u.name ?? '', name: u.name ?? u.id ?? '' })),
          },
        }
      : {}),
  };
}
