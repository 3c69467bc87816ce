// The status bar while reading on a phone: the thin progress bar, the page indicator and the
// page-turn switch's texts.
import { pairText } from '../i18n/texts';
import { indicatorText, readingStatus, type ScrollBox } from './reader-rules';

export const PAGE_TURN_TEXTS = {
  onTitle: { zh: '翻页模式：开（点按关闭）', en: 'Page turn: on (tap to turn off)' },
  offTitle: { zh: '翻页模式：关（点按开启）', en: 'Page turn: off (tap to turn on)' },
  turnedOn: { zh: '翻页模式已开启：左右滑动或点按两侧翻页', en: 'Page turn on — swipe or tap the sides to turn pages' },
  turnedOff: { zh: '翻页模式已关闭：上下滚动阅读', en: 'Page turn off — scroll to read' },
  notesList: { zh: '笔记列表', en: 'Notes list' },
  exitReading: { zh: '退出阅读模式', en: 'Exit reading mode' },
} as const;

export function pageTurnTitle(on: boolean): string {
  return pairText(on ? PAGE_TURN_TEXTS.onTitle : PAGE_TURN_TEXTS.offTitle);
}

/** The notice after the switch flips (information, 1800 ms). */
export function pageTurnNotice(on: boolean): string {
  return pairText(on ? PAGE_TURN_TEXTS.turnedOn : PAGE_TURN_TEXTS.turnedOff);
}

/** The fill of `statusbar-reading`: null hides the bar, else the scale 0..1. */
export function progressFill(box: ScrollBox | null): number | null {
  if (!box) return null;
  const scrollable = box.scrollHeight - box.clientHeight;
  if (scrollable < 2) return null;
  return Math.min(1, Math.max(0, box.scrollTop / scrollable));
}

/** Keeps the bar and the indicator in step with a scroller, at most once per animation frame. */
export class ReadingStatusBar {
  readonly bar: HTMLElement;
  readonly indicator: HTMLElement;
  private readonly fill: HTMLElement;
  private frame = 0;

  constructor(
    private readonly source: () => { box: ScrollBox; contentHeight: number; topPadding: number } | null,
    private readonly paging: () => boolean,
    private readonly schedule: (fn: () => void) => number = (fn) => requestAnimationFrame(fn),
    doc: Document = document,
  ) {
    this.bar = doc.createElement('div');
    this.bar.className = 'statusbar-reading';
    this.fill = doc.createElement('div');
    this.fill.className = 'statusbar-reading-fill';
    this.bar.append(this.fill);
    this.indicator = doc.createElement('span');
    this.indicator.className = 'statusbar-reading-page';
  }

  request(): void {
    if (this.frame) return;
    this.frame = this.schedule(() => {
      this.frame = 0;
      this.update();
    });
  }

  update(): void {
    const current = this.source();
    const fill = progressFill(current?.box ?? null);
    this.bar.hidden = fill === null;
    this.fill.style.transform = `scaleX(${fill ?? 0})`;
    if (!current) {
      this.indicator.hidden = true;
      return;
    }
    const shown = indicatorText(readingStatus(current.box, current.contentHeight, current.topPadding), this.paging());
    this.indicator.hidden = false;
    this.indicator.textContent = shown.text;
    this.indicator.title = shown.title;
  }
}
