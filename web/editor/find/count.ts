// The find panel's match count: matches from the document start, stopping at
// a cap, and which of them holds the main selection.

import type { EditorState } from '@codemirror/state';
import type { SearchQuery } from '@codemirror/search';

export const FIND_COUNT_CAP = 500;

export interface MatchCount {
  /** 1-based number of the match holding the selection (1 when none does); 0 without matches. */
  current: number;
  total: number;
  /** The count stopped at the cap: more matches follow. */
  capped: boolean;
}

export function countMatches(state: EditorState, query: SearchQuery, cap = FIND_COUNT_CAP): MatchCount {
  if (!query.search || !query.valid) return { current: 0, total: 0, capped: false };
  const { from, to } = state.selection.main;
  const cursor = query.getCursor(state);
  let total = 0;
  let current = 0;
  let capped = false;
  for (let next = cursor.next(); !next.done; next = cursor.next()) {
    if (total === cap) {
      capped = true;
      break;
    }
    total++;
    if (next.value.from <= from && next.value.to >= to) current = total;
  }
  return { current: total ? current || 1 : 0, total, capped };
}

/** "current/total", with "+" after a capped total. */
export function countLabel(count: MatchCount): string {
  return `${count.current}/${count.total}${count.capped ? '+' : ''}`;
}
