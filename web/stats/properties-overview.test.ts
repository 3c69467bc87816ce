// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { OverviewRow } from '../index/property-index';
import { filterOverview, overviewBody, overviewSummary, type OverviewHost } from './properties-overview';

const rows: OverviewRow[] = [
  { key: 'status', count: 3, values: ['draft', 'done'], paths: ['a/one.md', 'two.md'], type: 'text' },
  { key: 'Due', count: 2, values: ['2026-01-02'], paths: ['three.md'], type: 'date' },
  { key: 'rating', count: 1, values: ['4'], paths: ['four.md'], type: 'number' },
];

function host(overrides: Partial<OverviewHost> = {}): OverviewHost {
  return { document, rows: () => rows, userTypes: () => ({}), open: vi.fn(), modal: vi.fn(async () => null), ...overrides };
}

describe('properties overview', () => {
  it.each([
    ['', ['status', 'Due', 'rating']],
    ['  DU ', ['Due']],
    ['at', ['status', 'rating']],
    ['zzz', []],
  ])('filters keys by %j ignoring case', (query, keys) => {
    expect(filterOverview(rows, query).map((r) => r.key)).toEqual(keys);
  });

  it('summarises the count, and the found count while filtering', () => {
    expect(overviewSummary(3, 3, false)).toBe('3 properties');
    expect(overviewSummary(1, 3, true)).toBe('Found 1 / 3 properties');
  });

  it('shows each key with its type (the user type winning), notes and values', () => {
    const body = overviewBody(host({ userTypes: () => ({ rating: 'text' }) }), () => undefined);
    const row = (key: string) => body.querySelector<HTMLElement>(`.props-overview-row[data-key="${key}"]`)!;
    expect(row('status').querySelector('.props-overview-count')!.textContent).toBe('3 notes');
    expect(row('status').querySelector('.props-overview-values')!.textContent).toBe('draft · done');
    expect(row('Due').querySelector('.props-overview-type')!.textContent).toBe('Date');
    expect(row('rating').querySelector('.props-overview-type')!.textContent).toBe('Text');
    const note = row('status').querySelector<HTMLButtonElement>('.props-overview-note')!;
    expect([note.textContent, note.getAttribute('aria-label')]).toEqual(['one.md', 'Open a/one.md']);
  });

  it('closes then opens a note; filtering to nothing offers a clear button that restores all', () => {
    const calls: string[] = [];
    const h = host({ open: (path) => calls.push(`open ${path}`) });
    const body = overviewBody(h, () => calls.push('close'));
    body.querySelector<HTMLButtonElement>('.props-overview-note')!.click();
    expect(calls).toEqual(['close', 'open a/one.md']);
    const search = body.querySelector<HTMLInputElement>('.props-overview-search')!;
    search.value = 'nothing';
    search.dispatchEvent(new Event('input'));
    expect(body.querySelector('.props-overview-summary')!.textContent).toBe('Found 0 / 3 properties');
    expect(body.querySelector('.props-overview-empty')!.textContent).toContain('No matching properties');
    body.querySelector<HTMLButtonElement>('.props-overview-clear-empty')!.click();
    expect(search.value).toBe('');
    expect(body.querySelectorAll('.props-overview-row')).toHaveLength(3);
  });

  it('moves from the search field to the first note button on Arrow Down', () => {
    const body = overviewBody(host(), () => undefined);
    document.body.append(body);
    const search = body.querySelector<HTMLInputElement>('.props-overview-search')!;
    search.focus();
    search.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement?.textContent).toBe('one.md');
    body.remove();
  });
});
