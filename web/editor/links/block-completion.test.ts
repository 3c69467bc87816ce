import { describe, expect, it, vi } from 'vitest';
import { collectGlobalBlocks, GLOBAL_FEW_BLOCKS, GLOBAL_SEARCH_HITS, type GlobalBlockSources } from './block-completion';
import type { WikiBlock } from './provider';

const recordedBlock = (path: string, id: string, text: string, line: number): WikiBlock =>
  ({ path, id, text, line, fromLine: line, toLine: line, writeLine: line });

function sources(notes: Record<string, string>, hits: string[], recorded: WikiBlock[], active: GlobalBlockSources['active']) {
  const searchHits = vi.fn((_q: string, _limit: number) => hits);
  const read = vi.fn(async (path: string) => notes[path] ?? null);
  return { searchHits, read, source: { active, searchHits, read, recorded: () => recorded } satisfies GlobalBlockSources };
}

describe('blocks of every note', () => {
  it('lists the shown note without the cursor block, then the notes the full-text index finds, then recorded blocks when few', async () => {
    const notes = {
      'b.md': 'apple pie recipe\n\nno fruit here\n\n- apple tree ^tree',
      'a.md': 'saved apple text', // the shown note: its saved text is not read
      'gone.md': undefined as unknown as string,
    };
    const recorded = [
      recordedBlock('b.md', 'tree', 'apple tree', 4), // found again through the search
      recordedBlock('c.md', 'crab', 'crab apple', 0),
      recordedBlock('a.md', 'old', 'apple old', 0),
      recordedBlock('d.md', 'pear', 'pear', 0),
    ];
    const active = { path: 'a.md', text: 'apple one\n\napple two\n\nthird', cursorLine: 2 };
    const { searchHits, read, source } = sources(notes, ['a.md', 'gone.md', 'b.md'], recorded, active);
    const found = await collectGlobalBlocks('APPLE', source);
    expect(found.map((b) => [b.path, b.text, b.id])).toEqual([
      ['a.md', 'apple one', ''],
      ['b.md', 'apple pie recipe', ''],
      ['b.md', 'apple tree', 'tree'],
      ['c.md', 'crab apple', 'crab'],
    ]);
    expect(searchHits).toHaveBeenCalledWith('APPLE', GLOBAL_SEARCH_HITS);
    expect(read.mock.calls.map((c) => c[0])).toEqual(['gone.md', 'b.md']);
  });

  it('needs every word of the query and skips recorded blocks once enough were found', async () => {
    const many = Array.from({ length: GLOBAL_FEW_BLOCKS }, (_, i) => `red fox ${i}`).join('\n\n');
    const { source } = sources({ 'x.md': many }, ['x.md'], [recordedBlock('y.md', 'fox', 'red fox recorded', 0)], null);
    const found = await collectGlobalBlocks('fox red', source);
    expect(found).toHaveLength(GLOBAL_FEW_BLOCKS);
    expect(found.every((b) => b.path === 'x.md')).toBe(true);
    const { source: one } = sources({ 'x.md': 'red fox\n\nred hen' }, ['x.md'], [recordedBlock('y.md', 'fox', 'red fox recorded', 0)], null);
    expect((await collectGlobalBlocks('fox red', one)).map((b) => b.text)).toEqual(['red fox', 'red fox recorded']);
  });
});
