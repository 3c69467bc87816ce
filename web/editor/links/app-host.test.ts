import { describe, expect, it } from 'vitest';
import type { OpenDocument } from '../../documents';
import { AppLinks, type AppLinkParts } from './app-host';

const note = (path: string) => ({ id: path, location: { kind: 'workspace', workspaceId: 'w', path } }) as unknown as OpenDocument;

describe('the link provider of each pane', () => {
  it('resolves links against the note its own pane shows, not the active one', () => {
    const [active, second] = [note('a/active.md'), note('b/second.md')];
    // "sibling" names a note only from inside folder b.
    const metadata = {
      on: () => undefined,
      paths: ['a/active.md', 'b/second.md', 'b/sibling.md'],
      aliases: [],
      getFirstLinkpathDest: (path: string, source: string) => (path === 'sibling' && source.startsWith('b/') ? { path: 'b/sibling.md' } : null),
    };
    const parts = {
      bench: { host: { document }, doc: active, pane: null, docs: { workspaces: new Map() } },
      metadata,
      indexedWorkspace: () => null,
      desktopFS: () => null,
      desktop: false,
      linkFormat: () => 'wikilink',
      views: () => [],
    } as unknown as AppLinkParts;
    const links = new AppLinks(parts);
    const main = links.editorHost({ doc: () => active, text: () => '' }).wikiLinks!;
    const split = links.editorHost({ doc: () => second, text: () => '' }).wikiLinks!;
    expect([main.sourcePath(), split.sourcePath()]).toEqual(['a/active.md', 'b/second.md']);
    expect(split.resolve('sibling', split.sourcePath())).toBe(true);
    expect(split.resolvePath('sibling')).toBe('b/sibling.md');
    expect(main.resolve('sibling', main.sourcePath())).toBe(false);
    expect(main.resolvePath('sibling')).toBeNull();
  });
});
