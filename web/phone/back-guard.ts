// The system back button: one press closes the top thing (see back-rules.ts); on a phone's last
// screen a first press shows "Press back again to exit" and a second press within 2 s exits.
import { pairText } from '../i18n/texts';
import { backStep, EXIT_HINT_MS, REPEAT_IGNORE_MS, type BackState, type BackStep } from './back-rules';

export const EXIT_HINT = { zh: '再按一次返回退出', en: 'Press back again to exit' } as const;

export interface BackActions {
  state(): Omit<BackState, 'sinceExitHint'>;
  /** Closes what `step` names (sidebar, panel, overlay, selection, editor …). */
  close(step: Exclude<BackStep, 'exit-hint' | 'exit' | 'browser-back'>): void;
  /** Stashes and persists the session before the app may go. */
  persist(): void;
  notice(text: string, timeoutMs: number): void;
  exit(): void;
  browserBack(): void;
}

export class BackGuard {
  private lastHint: number | null = null;
  private lastNativeBack = -Infinity;

  constructor(
    private readonly actions: BackActions,
    private readonly now: () => number = Date.now,
  ) {}

  /** The native bridge's back callback: a repeat within 350 ms is ignored. */
  nativeBack(): BackStep | null {
    const now = this.now();
    if (now - this.lastNativeBack < REPEAT_IGNORE_MS) return null;
    this.lastNativeBack = now;
    return this.press();
  }

  /** One back press (the history guard's popstate, or the native callback). */
  press(): BackStep {
    const now = this.now();
    const step = backStep({ ...this.actions.state(), sinceExitHint: this.lastHint === null ? null : now - this.lastHint });
    switch (step) {
      case 'exit-hint':
        this.lastHint = now;
        this.actions.persist();
        this.actions.notice(pairText(EXIT_HINT), EXIT_HINT_MS);
        break;
      case 'exit':
        this.lastHint = null;
        this.actions.exit();
        break;
      case 'browser-back':
        this.actions.persist();
        this.actions.browserBack();
        break;
      default:
        this.lastHint = null;
        this.actions.close(step);
    }
    return step;
  }
}
