// The editors' caret blink: the theme's period, switched off where the desktop does not
// blink its caret, and stopped (the caret left showing) once the desktop's timeout has
// passed since the last key, click or input, as GTK's own text fields do. A caret that no
// longer blinks keeps the page from drawing while nobody types.
import type { SystemCaret } from '../platform/decode';

/** The body class that holds every editor's caret still. */
export const CARET_STILL_CLASS = 'velk-caret-still';
const ACTIVITY = ['keydown', 'pointerdown', 'input', 'compositionstart'] as const;

export interface CaretBlinkHost {
  body: HTMLElement | null;
  /** Null leaves the caret blinking with no timeout (no window to time it). */
  win: Window | null;
  /** Hands the blink period (ms, 0: none) to every editor, present and future. */
  setBlinkRate(ms: number): void;
}

export class CaretBlink {
  private themeMs = 1200;
  private desktop: SystemCaret | null = null;
  private lastInput: number;
  private timer: number | undefined;
  private listening = false;
  private rested = false;

  constructor(private readonly host: CaretBlinkHost) {
    this.lastInput = this.now();
  }

  /** The theme's blink period in ms. */
  setTheme(ms: number): void {
    this.themeMs = ms;
    this.host.setBlinkRate(this.rate());
  }

  /** The desktop's caret setting (asked of the native side). */
  setDesktop(caret: SystemCaret): void {
    const same = this.desktop?.blink === caret.blink && this.desktop.timeout === caret.timeout;
    this.desktop = caret;
    if (same) return;
    this.host.setBlinkRate(this.rate());
    if (caret.blink && caret.timeout > 0) this.listen();
    this.arm();
    this.show();
  }

  /** The period the editors use: the theme's, or 0 where the desktop does not blink. */
  rate(): number {
    return this.desktop?.blink === false ? 0 : this.themeMs;
  }

  private now(): number {
    return this.host.win?.performance.now() ?? 0;
  }

  private still(): boolean {
    return this.desktop?.blink === false || this.rested;
  }

  private show(): void {
    this.host.body?.classList.toggle(CARET_STILL_CLASS, this.still());
  }

  private listen(): void {
    const win = this.host.win;
    if (this.listening || !win) return;
    this.listening = true;
    const options = { capture: true, passive: true } as const;
    for (const type of ACTIVITY) win.addEventListener(type, () => this.activity(), options);
  }

  private activity(): void {
    this.lastInput = this.now();
    if (this.rested) {
      this.rested = false;
      this.show();
    }
    if (this.timer === undefined) this.arm();
  }

  /** One timer at a time; input only moves the time it compares with. */
  private arm(): void {
    const win = this.host.win;
    if (!win) return;
    if (this.timer !== undefined) {
      win.clearTimeout(this.timer);
      this.timer = undefined;
    }
    const caret = this.desktop;
    if (!caret?.blink || !(caret.timeout > 0) || this.rested) return;
    const left = this.lastInput + caret.timeout * 1000 - this.now();
    this.timer = win.setTimeout(
      () => {
        this.timer = undefined;
        if (this.now() - this.lastInput >= caret.timeout * 1000 - 1) {
          this.rested = true;
          this.show();
        } else {
          this.arm();
        }
      },
      Math.max(0, left),
    );
  }
}
