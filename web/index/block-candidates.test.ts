import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { blockCandidates } from './block-candidates';
import { MetadataCache } from './metadata-cache';
import { Vault } from './vault';

const NOTE = [
  '---',            // 0  front matter is never offered
  'title: T',
  '---',
  '# Heading',      // 3
  'First line',     // 4  paragraph of two lines
  'second line',
  '',
  '- item one ^one', // 7 item with its continuation
  '  more of one',
  '  - nested',     // 9  its own candidate
  '- item two',     // 10
  '```',            // 11 fenced lines are skipped
  'code',
  '```',
  'Marked ^mid',    // 14 an id ends its paragraph
  'after',
].join('\n');

const rows = (text: string, query?: string, max?: number) =>
  blockCandidates(text, query, max).map((c) => [c.id, c.text, c.fromLine, c.toLine, c.writeLine]);

describe('block candidates', () => {
  it('groups headings, paragraphs and list items, skipping front matter and fences', () => {
    expect(rows(NOTE)).toEqual([
      ['', 'Heading', 3, 3, 3],
      ['', 'First line second line', 4, 5, 5],
      ['one', 'item one more of one', 7, 8, 7],
      ['', 'nested', 9, 9, 9],
      ['', 'item two', 10, 10, 10],
      ['mid', 'Marked', 14, 14, 14],
      ['', 'after', 15, 15, 15],
    ]);
  });

  it.each([
    ['LINE second', [4]],
    ['one', [7]],
    ['mid', [14]],
    ['item nothing', []],
  ])('query %j keeps blocks where every word occurs in text or id', (query, from) => {
    expect(blockCandidates(NOTE, query).map((c) => c.fromLine)).toEqual(from);
  });

  it('stops at the maximum', () => {
    const text = Array.from({ length: 300 }, (_, i) => `p${i}\n`).join('\n');
    expect(blockCandidates(text)).toHaveLength(200);
    expect(blockCandidates(text, '', 3).map((c) => c.text)).toEqual(['p0', 'p1', 'p2']);
  });
});

describe('block candidates of a link target', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it('reads the note the link resolves to, and nothing for attachments or missing notes', async () => {
    const texts: Record<string, string> = { 'a/Target.md': 'para ^p\n\nother', 'pic.png': 'x' };
    const vault = new Vault({
      list: async () => Object.keys(texts).map((path) => ({ path, mtime: 1, size: 1 })),
      read: async (path) => texts[path],
    });
    await vault.refresh();
    const metadata = new MetadataCache();
    metadata.bindVault(vault);
    expect((await metadata.blockCandidates('Target#^', 'b/src.md')).map((c) => c.id)).toEqual(['p', '']);
    expect(await metadata.blockCandidates('Target', 'b/src.md', 'other')).toHaveLength(1);
    expect(await metadata.blockCandidates('pic.png', 'b/src.md')).toEqual([]);
    expect(await metadata.blockCandidates('Nowhere', 'b/src.md')).toEqual([]);
  });
});
