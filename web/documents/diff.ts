// Line diff of an old version against the current text, for the File History dialog.

export type DiffMark = ' ' | '+' | '-';

export interface DiffLine {
  mark: DiffMark;
  text: string;
}

/** Above this many table cells the middle part is shown as removed, then added, unaligned. */
export const DIFF_CELL_LIMIT = 1_200_000;
/** The dialog shows at most this many lines. */
export const DIFF_LINE_LIMIT = 3000;

const line = (mark: DiffMark) => (text: string): DiffLine => ({ mark, text });

export function lineDiff(oldText: string, newText: string): DiffLine[] {
  const a = oldText.split('\n');
  const b = newText.split('\n');
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const head = a.slice(0, start).map(line(' '));
  const tail = a.slice(endA).map(line(' '));
  const oldMid = a.slice(start, endA);
  const newMid = b.slice(start, endB);
  return [...head, ...middleDiff(oldMid, newMid), ...tail];
}

function middleDiff(a: string[], b: string[]): DiffLine[] {
  const n = a.length;
  const m = b.length;
  if (n === 0 || m === 0 || n * m > DIFF_CELL_LIMIT) return [...a.map(line('-')), ...b.map(line('+'))];
  // lcs[i * (m + 1) + j]: length of the longest common subsequence of a[i..] and b[j..].
  const width = m + 1;
  const lcs = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * width + j] = a[i] === b[j] ? lcs[(i + 1) * width + j + 1]! + 1 : Math.max(lcs[(i + 1) * width + j]!, lcs[i * width + j + 1]!);
    }
  }
  const out: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      out.push({ mark: ' ', text: a[i]! });
      i++;
      j++;
    } else if (lcs[(i + 1) * width + j]! >= lcs[i * width + j + 1]!) {
      out.push({ mark: '-', text: a[i++]! });
    } else {
      out.push({ mark: '+', text: b[j++]! });
    }
  }
  while (i < n) out.push({ mark: '-', text: a[i++]! });
  while (j < m) out.push({ mark: '+', text: b[j++]! });
  return out;
}
