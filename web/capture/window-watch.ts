// Watching the capture window move and resize: a quiet spell after the last notification snaps the
// window to its monitor's edges and keeps its bounds; resizes the page made itself do not count as
// the user's.
import type { Monitor, PhysicalPosition, PhysicalSize } from '../platform';
import { snapPosition, type Box } from './placement';

/** How long after the last move or resize the window counts as settled. */
export const QUIET_MS = 400;
/** How long a resize the page asked for keeps counting as its own. */
export const SETTLE_MS = 500;

export class WindowWatch {
  private settling = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The user resized the window since the page was loaded. */
  userResized = false;

  constructor(private readonly onQuiet: () => void) {}

  /** Runs a resize the page asks for; its notifications within SETTLE_MS after it are not the user's. */
  async programmatic<T>(work: () => Promise<T>): Promise<T> {
    this.settling += 1;
    try {
      return await work();
    } finally {
      setTimeout(() => (this.settling -= 1), SETTLE_MS);
    }
  }

  resized(): void {
    if (this.settling === 0) this.userResized = true;
    this.restart();
  }

  moved(): void {
    this.restart();
  }

  private restart(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.onQuiet();
    }, QUIET_MS);
  }
}

export interface SnapWindow {
  currentMonitor(): Promise<Monitor | null>;
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  setPosition(position: PhysicalPosition, physical: boolean): Promise<void>;
}

/**
 * Snaps the window to the edges of its monitor (when unknown, the available screen in physical
 * pixels, 1280 × 800 when that is unknown too) and answers the bounds to keep. The snap distance
 * is 24 pixels times the monitor's scale factor.
 */
export async function snapToEdges(win: SnapWindow, screen: { availWidth?: number; availHeight?: number; ratio: number }): Promise<{ x: number; y: number; width: number }> {
  const [position, size, monitor] = await Promise.all([win.outerPosition(), win.outerSize(), win.currentMonitor().catch(() => null)]);
  const area: Box = monitor
    ? { ...monitor.position, ...monitor.size }
    : { x: 0, y: 0, width: screen.availWidth ? screen.availWidth * screen.ratio : 1280, height: screen.availHeight ? screen.availHeight * screen.ratio : 800 };
  const distance = Math.round(24 * (monitor?.scaleFactor || 1));
  const at = snapPosition({ ...position, ...size }, area, distance);
  if (at.x !== position.x || at.y !== position.y) await win.setPosition(at, true).catch(() => {});
  return { x: Math.round(at.x), y: Math.round(at.y), width: Math.round(size.width) };
}
