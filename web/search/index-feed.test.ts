import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { parseNote } from '../index/extract';
import { WorkspaceIndexer } from '../index/indexer';
import { MetadataCache } from '../index/metadata-cache';
import { MetadataWorkerClient } from '../index/worker-client';
import { closeDatabase } from '../workspace/idb';
import type { Workspace } from '../workspace/types';
import { SearchIndex, termSinkFor } from './full-text';

function flatFolder(files: Record<string, string>): Workspace {
  return {
    id: 'ws', kind: 'folder', name: 'w',
    tree: async () => ({
      name: 'w', path: '', kind: 'directory',
      children: Object.entries(files).map(([path, text]) => ({ name: path, path, kind: 'file' as const, mtime: 1, size: text.length })),
    }),
    readText: async (p) => files[p]!, readAllTexts: async () => new Map(), writeText: async () => undefined,
    readBlob: async () => null, exists: async (p) => p in files, stat: async () => null,
  };
}

function indexerFeeding(fullText: SearchIndex, parsed: string[]) {
  return new WorkspaceIndexer(new MetadataCache(), {
    storage: { getItem: () => null, setItem: () => undefined },
    events: new EventTarget(),
    notice: () => ({ dismiss: () => undefined }),
    vaultKey: async () => 'vault',
    terms: termSinkFor(fullText),
    worker: { parse: async (path: string, text: string) => { parsed.push(path); return parseNote(path, text); }, ready: () => true, destroy: () => undefined } as unknown as MetadataWorkerClient,
  });
}

async function settle(ms: number): Promise<void> {
  for (let t = 0; t < ms; t += 50) {
    await vi.advanceTimersByTimeAsync(50);
    await new Promise((r) => setImmediate(r));
  }
}

beforeEach(() => {
  closeDatabase();
  globalThis.indexedDB = new IDBFactory();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});
afterEach(() => { vi.useRealTimers(); });

/** Opens the folder in a fresh indexer feeding a fresh full-text index; answers both and the notes it parsed. */
async function openFresh(files: Record<string, string>) {
  const index = new SearchIndex();
  const parsed: string[] = [];
  const indexer = indexerFeeding(index, parsed);
  const opened = indexer.open(flatFolder(files));
  await settle(12000);
  await opened;
  return { index, parsed, indexer };
}

it('takes the indexer\'s terms, and after a restart answers from the stored records without parsing', async () => {
  const files = { '会议.md': '# 周会记录\n讨论搜索功能', 'en.md': 'quarterly budget review' };
  const first = await openFresh(files);
  await first.indexer.persist();
  await settle(100);
  expect(first.parsed.sort()).toEqual(['en.md', '会议.md']);
  expect(first.index.search('搜索').hits.map((h) => h.path)).toEqual(['会议.md']);
  expect(first.index.titleOf('会议.md')).toBe('周会记录');
  first.indexer.dispose();

  const second = await openFresh(files);
  expect(second.parsed).toEqual([]);
  expect(second.index.search('budget').hits.map((h) => h.path)).toEqual(['en.md']);
  expect(second.index.search('索').hits.map((h) => h.path)).toEqual(['会议.md']);
  second.indexer.dispose();
});
