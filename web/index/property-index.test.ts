import { describe, expect, it } from 'vitest';
import { EMPTY_CACHE, type NoteMetadata } from './extract';
import { PropertyIndex, inferType, isDateLikeKey } from './property-index';

const note = (frontmatter: Record<string, unknown>, tags: string[] = []): NoteMetadata =>
  ({ ...EMPTY_CACHE, frontmatter, tags: tags.map((tag) => ({ tag, sources: ['frontmatter' as const] })) }) as NoteMetadata;

function index(notes: Record<string, NoteMetadata>, current: string | null = 'proj/now.md') {
  return new PropertyIndex({ notes: () => Object.entries(notes), currentPath: () => current, today: () => new Date(2025, 2, 7) });
}

describe('property suggestions', () => {
  const notes = {
    'proj/now.md': note({ title: 'x' }),
    'proj/other.md': note({ status: 'open', stage: 'one', long: 'y'.repeat(120) }),
    'else/a.md': note({ status: 'done', due: '2025-01-01', 'bad key': 1 }, ['work']),
    'else/b.md': note({ status: 'done', rating: 3 }),
  };

  it('offers status once as a folder key, ranked by score and prefix', () => {
    expect(index(notes).suggest({ kind: 'key', query: 'sta' })).toEqual([
      { value: 'stage', hint: 'folder' },
      { value: 'status', hint: 'folder' },
    ]);
    const all = index(notes).suggest({ kind: 'key', limit: 50 });
    expect(all[0]).toEqual({ value: 'title', hint: 'doc' });
    expect(all.map((s) => s.value)).not.toContain('bad key');
    expect(index(notes).suggest({ kind: 'key', limit: 50, exclude: 'title' }).map((s) => s.value)).not.toContain('title');
  });

  it('offers values from the folder and the workspace, never a long one, with today first for a date key', () => {
    expect(index(notes).suggest({ kind: 'value', key: 'status' })).toEqual([
      { value: 'open', hint: 'folder' },
      { value: 'done', hint: 'vault' },
    ]);
    expect(index(notes).suggest({ kind: 'value', key: 'long', limit: 20 })).toEqual([]);
    expect(index(notes).suggest({ kind: 'value', key: 'due' })[0]).toEqual({ value: '2025-03-07', hint: 'today' });
    expect(index(notes).suggest({ kind: 'value', key: 'tags' })).toEqual([{ value: 'work', hint: 'vault' }]);
    expect(index(notes).suggest({ kind: 'value', key: 'done', type: 'boolean' })).toEqual([
      { value: 'false', hint: 'boolean' }, { value: 'true', hint: 'boolean' },
    ]);
  });

  it('rebuilds only after invalidate', () => {
    const live: Record<string, NoteMetadata> = { 'a.md': note({ k: 'v1' }) };
    const idx = index(live, null);
    expect(idx.suggest({ kind: 'value', key: 'k' }).map((s) => s.value)).toEqual(['v1']);
    live['b.md'] = note({ k: 'v2' });
    expect(idx.suggest({ kind: 'value', key: 'k' }).map((s) => s.value)).toEqual(['v1']);
    idx.invalidate();
    expect(idx.suggest({ kind: 'value', key: 'k' }).map((s) => s.value)).toEqual(['v1', 'v2']);
  });
});

describe('property overview', () => {
  it('counts keys, samples values and infers types (a list anywhere makes a list)', () => {
    const rows = index({
      'a.md': note({ mixed: [1, 2], flag: true, when: '2024-01-02', n: 3 }),
      'b.md': note({ mixed: 4, flag: 'FALSE', when: '2024-02-03', n: '4.5' }),
      'c.md': note({ mixed: 5, note: 'hello' }),
    }, null).overview();
    expect(rows.map((r) => [r.key, r.count, r.type])).toEqual([
      ['mixed', 3, 'list'], ['flag', 2, 'boolean'], ['n', 2, 'number'], ['when', 2, 'date'], ['note', 1, 'text'],
    ]);
    expect(rows[0]).toMatchObject({ values: ['1', '2', '4'], paths: ['a.md', 'b.md', 'c.md'] });
  });

  it.each([
    ['due_date', true], ['start', true], ['project_end', true], ['Updated', true], ['weekend', false], ['status', false],
  ])('date-like key %s → %s', (key, expected) => {
    expect(isDateLikeKey(key)).toBe(expected);
  });

  it('infers text without samples', () => {
    expect(inferType([])).toBe('text');
  });
});
