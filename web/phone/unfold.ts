// When a large phone, a foldable or a tablet switches to the unfolded layout: the window matches
// the unfold query, checked 150 ms after a change and not while the on-screen keyboard is open.
import { UNFOLD_MEDIA_QUERY } from '../platform/flags';

export const UNFOLD_SETTLE_MS = 150;
/** While split in the unfolded layout the sidebar gives way when the editor would get less. */
export const SPLIT_EDITOR_MIN = 728;

export interface UnfoldEnvironment {
  matches(query: string): boolean;
  keyboardOpen(): boolean;
  onChange(listener: () => void): () => void;
}

export class UnfoldWatcher {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly stop: () => void;

  constructor(
    private readonly env: UnfoldEnvironment,
    private readonly apply: (unfolded: boolean) => void,
    private current: boolean = false,
  ) {
    this.stop = env.onChange(() => this.schedule());
  }

  /** At start-up: enters the unfolded layout when the window already matches. */
  checkNow(): void {
    if (this.env.keyboardOpen()) return;
    const unfolded = this.env.matches(UNFOLD_MEDIA_QUERY);
    if (unfolded === this.current) return;
    this.current = unfolded;
    this.apply(unfolded);
  }

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.checkNow();
    }, UNFOLD_SETTLE_MS);
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.stop();
  }
}

/** Whether the sidebar stays open beside a split editor of the window's width. */
export function sidebarFitsBesideSplit(windowWidth: number, sidebarWidth: number): boolean {
  return windowWidth - sidebarWidth >= SPLIT_EDITOR_MIN;
}
