// Where the page runs (desktop app, Android app, LAN client, browser edition), the
// document marks the style sheets key on, light mode and the user-activity tracker.

import { isRemoteMode } from '../lan-client/config';
import { nativeBridge } from './bridge';

export const UNFOLD_MEDIA_QUERY = '(min-width: 640px) and (min-height: 600px)';

export interface PlatformFlags {
  isDesktopShell: boolean;
  isAndroid: boolean;
  isLinux: boolean;
  isIPadOS: boolean;
  isIOS: boolean;
  isMac: boolean;
  isWindows: boolean;
  isApple: boolean;
  isTouch: boolean;
  isStandalone: boolean;
  isSafari: boolean;
  isMobileUA: boolean;
  isTablet: boolean;
  isPhone: boolean;
  isDesktopApp: boolean;
}

/** What the flags are computed from; every field defaults to the live browser's. */
export interface PlatformEnvironment {
  userAgent: string;
  platform: string;
  maxTouchPoints: number;
  /** True when the framework's page bridge exists. */
  hasBridge: boolean;
  /** True when a media query matches. */
  matches(query: string): boolean;
  /** `navigator.standalone` (iOS home-screen apps). */
  standalone: boolean;
}

export function liveEnvironment(win: Window = window): PlatformEnvironment {
  const nav = win.navigator;
  return {
    userAgent: nav?.userAgent ?? '',
    platform: nav?.platform ?? '',
    maxTouchPoints: nav?.maxTouchPoints ?? 0,
    hasBridge: win === globalThis.window && nativeBridge() !== undefined,
    matches: (query) => {
      try {
        return typeof win.matchMedia === 'function' && win.matchMedia(query).matches;
      } catch {
        return false;
      }
    },
    standalone: (nav as Navigator & { standalone?: unknown })?.standalone === true,
  };
}

export function computePlatformFlags(env: PlatformEnvironment): PlatformFlags {
  const ua = env.userAgent;
  const isAndroid = ua.includes('Android');
  const isLinux = ua.includes('Linux') && !isAndroid;
  const isIPadOS = ua.includes('iPad') || (ua.includes('Macintosh') && env.maxTouchPoints > 1);
  const isIOS = ua.includes('iPhone') || ua.includes('iPod') || isIPadOS;
  const isMac = (env.platform || ua).includes('Mac') && !isIOS;
  const isWindows = ua.includes('Windows');
  const isTouch = env.matches('(pointer: coarse)') || env.maxTouchPoints >= 1;
  const isStandalone =
    env.matches('(display-mode: standalone)') || env.matches('(display-mode: window-controls-overlay)') || env.standalone;
  const isSafari = /^((?!chrome|android).)*safari/i.test(ua);
  const isMobileUA = isIOS || isAndroid;
  const isTablet = isMobileUA && env.matches('(min-width: 600px) and (min-height: 600px)');
  return {
    isDesktopShell: env.hasBridge,
    isAndroid,
    isLinux,
    isIPadOS,
    isIOS,
    isMac,
    isWindows,
    isApple: isMac || isIOS,
    isTouch,
    isStandalone,
    isSafari,
    isMobileUA,
    isTablet,
    isPhone: isMobileUA && !isTablet,
    isDesktopApp: env.hasBridge && !isMobileUA,
  };
}

/** True in the LAN-client mode of a paired browser. */
export function isLanClient(win: Window = window): boolean {
  return isRemoteMode(win);
}

/** Marks the root element for the style sheets. */
export function markDocument(root: HTMLElement, flags: PlatformFlags): void {
  if (flags.isDesktopApp) {
    root.classList.add('is-desktop');
    if (flags.isMac) root.classList.add('is-desktop-mac');
  }
  root.dataset.platform = flags.isAndroid ? 'android' : flags.isIOS ? 'ios' : flags.isDesktopShell ? 'desktop' : 'web';
  root.classList.toggle('is-mobile', flags.isMobileUA);
  if (flags.isMobileUA) {
    root.classList.toggle('is-phone', flags.isPhone);
    root.classList.toggle('is-tablet', flags.isTablet);
  }
}

export const LIGHT_MODE_STORAGE_KEY = 'velk.mobileLite';

export interface LightModeInput {
  stored: string | null;
  isMobileUA: boolean;
  userAgent: string;
  cores?: number;
  memoryGb?: number;
}

/** The light-mode decision at page load: the reason it is on, or null when off. */
export function lightModeReason(input: LightModeInput): string | null {
  if (input.stored === '1') return 'manual';
  if (input.stored === '0' || !input.isMobileUA) return null;
  if (/\bwv\b/.test(input.userAgent)) {
    const major = Number(/Chrome\/(\d+)/.exec(input.userAgent)?.[1] ?? 0);
    if (major >= 1 && major <= 99) return `webview-${major}`;
  }
  const cores = input.cores ?? 0;
  if (cores >= 1 && cores <= 4) return `cores-${cores}`;
  const memory = input.memoryGb ?? 0;
  if (memory > 0 && memory <= 3) return `mem-${memory}`;
  return null;
}

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

type LiteWindow = Window & { __velkLiteReason?: string | null };

/** Sets `data-velk-lite` on the root when light mode is on; answers the reason. */
export function applyLightMode(root: HTMLElement, flags: PlatformFlags, win: Window = window): string | null {
  const nav = win.navigator as Navigator & { deviceMemory?: number };
  const reason = lightModeReason({
    stored: readStorage(LIGHT_MODE_STORAGE_KEY),
    isMobileUA: flags.isMobileUA,
    userAgent: nav?.userAgent ?? '',
    cores: nav?.hardwareConcurrency,
    memoryGb: nav?.deviceMemory,
  });
  setLightMode(root, reason, win);
  return reason;
}

function setLightMode(root: HTMLElement, reason: string | null, win: Window): void {
  (win as LiteWindow).__velkLiteReason = reason;
  if (reason) root.dataset.velkLite = '1';
  else delete root.dataset.velkLite;
}

/** Turns light mode on later for a reason (worker fallback, low memory) unless the user said no. */
export function turnOnLightMode(root: HTMLElement, reason: string, win: Window = window): void {
  if (readStorage(LIGHT_MODE_STORAGE_KEY) === '0' || root.dataset.velkLite === '1') return;
  setLightMode(root, reason, win);
}

export function isLightMode(root: HTMLElement = document.documentElement): boolean {
  return root.dataset.velkLite === '1';
}

const ACTIVE_WINDOW_MS = 180;
const PAUSE_POLL_MS = 60;
const PAUSE_LIMIT_MS = 3000;

/** The time of the user's last scroll, touch, wheel, pointer press or key press. */
export class ActivityTracker {
  lastActivity = 0;
  private readonly now: () => number;

  constructor(now: () => number = () => performance.now()) {
    this.now = now;
  }

  install(target: EventTarget = document): void {
    const mark = () => {
      this.lastActivity = this.now();
    };
    for (const type of ['scroll', 'touchstart', 'touchmove', 'wheel', 'pointerdown', 'keydown']) {
      target.addEventListener(type, mark, { capture: true, passive: true });
    }
  }

  isActive(): boolean {
    return this.lastActivity > 0 && this.now() - this.lastActivity < ACTIVE_WINDOW_MS;
  }

  /** Waits while the user is active, polling every 60 ms for at most 3000 ms. */
  async waitForPause(): Promise<void> {
    const start = this.now();
    while (this.isActive() && this.now() - start < PAUSE_LIMIT_MS) {
      await new Promise((resolve) => setTimeout(resolve, PAUSE_POLL_MS));
    }
  }
}

let cachedFlags: PlatformFlags | null = null;

/** The flags of this page, computed on first use. */
export function platformFlags(): PlatformFlags {
  cachedFlags ??= computePlatformFlags(liveEnvironment());
  return cachedFlags;
}
