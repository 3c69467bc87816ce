// Pure rules of reading on phones: page size, the next page's offset, the page indicator and the
// gestures that turn pages or slide the notes list away.
import { pairText } from '../i18n/texts';

export const TAP_MAX_MS = 500;
export const TAP_MAX_MOVE = 10;
export const SWIPE_MIN_X = 44;
export const SWIPE_RATIO = 1.2;
export const BACK_ZONE = 0.28;
export const FORWARD_ZONE = 0.72;

/** A page: the scroller's height less 1 px, never under 120 px. */
export function pageHeight(viewHeight: number): number {
  return Math.max(120, viewHeight - 1);
}

export interface ScrollBox {
  scrollTop: number;
  /** The scroller's visible height. */
  clientHeight: number;
  scrollHeight: number;
}

/** The line block at a height: its top and height. */
export type BlockAt = (offset: number) => { top: number; height: number } | null;

/**
 * The offset a page turn moves to, or null when it would do nothing (at the end or start, or
 * less than 2 px away). The target snaps to the top of the line block there when that block fits
 * a page and starts within half a page of the target.
 */
export function turnTarget(box: ScrollBox, forward: boolean, blockAt?: BlockAt): number | null {
  const page = pageHeight(box.clientHeight);
  const max = Math.max(0, box.scrollHeight - box.clientHeight);
  if (forward && box.scrollTop >= max - 2) return null;
  if (!forward && box.scrollTop <= 1) return null;
  let target = Math.min(max, Math.max(0, box.scrollTop + (forward ? page : -page)));
  const block = blockAt?.(target);
  if (block && block.height <= page && Math.abs(block.top - target) <= page / 2) {
    target = Math.min(max, Math.max(0, block.top));
  }
  if (Math.abs(target - box.scrollTop) < 2) return null;
  return target;
}

export interface ReadingStatus {
  /** 0..1. */
  progress: number;
  page: number;
  pages: number;
}

export function readingStatus(box: ScrollBox, contentHeight: number, topPadding: number): ReadingStatus {
  const scrollable = box.scrollHeight - box.clientHeight;
  const progress = scrollable > 0 ? Math.min(1, Math.max(0, box.scrollTop / scrollable)) : 0;
  const page = pageHeight(box.clientHeight);
  const pages = Math.max(1, Math.ceil((contentHeight + topPadding) / page));
  const current = Math.min(pages, Math.max(1, Math.round(box.scrollTop / page) + 1));
  return { progress, page: current, pages };
}

/** The page indicator's text and title. */
export function indicatorText(status: ReadingStatus, paging: boolean): { text: string; title: string } {
  if (paging) {
    return {
      text: `${status.page} / ${status.pages}`,
      title: pairText(`第 ${status.page} 页，共 ${status.pages} 页`, `Page ${status.page} of ${status.pages}`),
    };
  }
  const percent = Math.round(status.progress * 100);
  return { text: `${percent}%`, title: pairText(`阅读进度 ${percent}%`, `Reading progress ${percent}%`) };
}

export type ReaderGesture = 'back' | 'forward' | 'none';

export interface PointerTrace {
  dx: number;
  dy: number;
  ms: number;
  /** Release position across the scroller, 0..1. */
  xFraction: number;
  onTarget: boolean;
  textSelected: boolean;
}

/** What a released press does with page turning on. */
export function classifyReaderGesture(trace: PointerTrace): ReaderGesture {
  const ax = Math.abs(trace.dx);
  const ay = Math.abs(trace.dy);
  if (trace.ms <= TAP_MAX_MS && ax <= TAP_MAX_MOVE && ay <= TAP_MAX_MOVE && !trace.textSelected) {
    if (trace.onTarget) return 'none';
    if (trace.xFraction < BACK_ZONE) return 'back';
    if (trace.xFraction >= FORWARD_ZONE) return 'forward';
    return 'none';
  }
  if (ax >= SWIPE_MIN_X && ax >= SWIPE_RATIO * ay) return trace.dx < 0 ? 'forward' : 'back';
  return 'none';
}

/** The list's swipe starts past 8 px when more horizontal than 1.1 × vertical. */
export function listSwipeStarts(dx: number, dy: number): boolean {
  return Math.abs(dx) > 8 && Math.abs(dx) > 1.1 * Math.abs(dy);
}

/** Releasing the list swipe completes it beyond 30 % of the width or above 0.4 px/ms leftwards. */
export function listSwipeCompletes(dx: number, width: number, velocityX: number): boolean {
  return Math.abs(dx) > 0.3 * width || velocityX < -0.4;
}
