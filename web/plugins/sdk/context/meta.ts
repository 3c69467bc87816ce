// `context.meta`: the metadata index — headings, links, the graph, pages and tasks.
import { unsupported, type ContextScope } from './scope';

export function metaMembers({ host, own, isolated, callable }: ContextScope) {
  const meta = () => {
    if (!host.meta) throw unsupported('元数据索引');
    return host.meta;
  };
  return {
    headings: (path: string) => meta().headings(/\.md$/i.test(path) ? path : `${path}.md`),
    outgoing: (path: string) => meta().outgoing(path),
    backlinks: (path: string) => meta().backlinks(path),
    graph: (opts?: unknown) => {
      const graph = meta().graph;
      if (!graph) throw unsupported('关系图');
      return graph(opts ?? {});
    },
    index: (opts?: unknown) => meta().index(opts ?? {}),
    pages: (opts?: unknown) => meta().pages(opts ?? {}),
    tasks: (opts?: unknown) => meta().tasks(opts ?? {}),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(meta().onChange(isolated('metaChange', () => fn())));
    },
  };
}
