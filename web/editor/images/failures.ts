// Page-wide memory of images that failed to load (shown broken at once for 60 s, without a
// new load) and of the natural sizes of images (so a figure keeps its height while loading).
// Every clearing of the failures moves an epoch that image widgets compare, so they redraw.

export const FAILURE_MS = 60_000;
const SIZE_ENTRIES = 64;

const failures = new Map<string, number>();
let epoch = 0;

export function failureEpoch(): number {
  return epoch;
}

export function recordImageFailure(src: string, now = Date.now()): void {
  failures.set(src, now);
}

export function failedRecently(src: string, now = Date.now()): boolean {
  const at = failures.get(src);
  if (at === undefined) return false;
  if (now - at < FAILURE_MS) return true;
  failures.delete(src);
  return false;
}

/** Clears every failure, or those the predicate rejects. */
export function clearImageFailures(keep?: (src: string) => boolean): void {
  for (const src of [...failures.keys()]) if (!keep?.(src)) failures.delete(src);
  epoch += 1;
}

const isLocal = (src: string) => !/^(?:https?|data):/i.test(src);

export function anyLocalFailure(): boolean {
  return [...failures.keys()].some(isLocal);
}

export function failedSources(): string[] {
  return [...failures.keys()].sort();
}

const sizes = new Map<string, { width: number; height: number }>();

export function rememberImageSize(src: string, width: number, height: number): void {
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0)) return;
  sizes.delete(src);
  sizes.set(src, { width: w, height: h });
  while (sizes.size > SIZE_ENTRIES) sizes.delete(sizes.keys().next().value!);
}

export function imageSize(src: string): { width: number; height: number } | null {
  return sizes.get(src) ?? null;
}
