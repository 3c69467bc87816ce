// Platform flags, computed once from the user agent, the platform string, touch points and
// media queries.
import { isNativeShell } from '../platform';

export const UNFOLD_MEDIA_QUERY = '(min-width: 640px) and (min-height: 600px)';

export interface PlatformEnvironment {
  userAgent: string;
  platform: string;
  maxTouchPoints: number;
  matchMedia: (query: string) => boolean;
  navigatorStandalone: boolean;
  nativeShell: boolean;
}

export interface PlatformFlags {
  isIPadOS: boolean;
  isIOS: boolean;
  isMac: boolean;
  isApple: boolean;
  isWindows: boolean;
  isAndroid: boolean;
  isLinux: boolean;
  isSafari: boolean;
  isTouch: boolean;
  isStandalone: boolean;
  isDesktopShell: boolean;
  isMobileUA: boolean;
  isTablet: boolean;
  isPhone: boolean;
  isDesktopApp: boolean;
}

export function computePlatformFlags(env: PlatformEnvironment): PlatformFlags {
  const ua = env.userAgent;
  const isIPadOS = /iPad/.test(ua) || (/Macintosh/.test(ua) && env.maxTouchPoints > 1);
  const isIOS = /iPhone|iPod/.test(ua) || isIPadOS;
  const isMac = /Mac/.test(env.platform || ua) && !isIOS;
  const isAndroid = /Android/.test(ua);
  const isMobileUA = isIOS || isAndroid;
  const isTablet = isMobileUA && env.matchMedia('(min-width: 600px) and (min-height: 600px)');
  return {
    isIPadOS,
    isIOS,
    isMac,
    isApple: isMac || isIOS,
    isWindows: /Windows/.test(ua),
    isAndroid,
    isLinux: /Linux/.test(ua) && !isAndroid,
    isSafari: /Safari/.test(ua) && !/Chrome|Android/.test(ua),
    isTouch: env.matchMedia('(pointer: coarse)') || env.maxTouchPoints > 0,
    isStandalone:
      env.matchMedia('(display-mode: standalone)') ||
      env.matchMedia('(display-mode: window-controls-overlay)') ||
      env.navigatorStandalone,
    isDesktopShell: env.nativeShell,
    isMobileUA,
    isTablet,
    isPhone: isMobileUA && !isTablet,
    isDesktopApp: env.nativeShell && !isMobileUA,
  };
}

function pageEnvironment(): PlatformEnvironment {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const media = typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia.bind(window) : null;
  return {
    userAgent: nav?.userAgent ?? '',
    platform: nav?.platform ?? '',
    maxTouchPoints: nav?.maxTouchPoints ?? 0,
    matchMedia: (query) => (media ? media(query).matches : false),
    navigatorStandalone: Boolean((nav as { standalone?: boolean } | undefined)?.standalone),
    nativeShell: isNativeShell(),
  };
}

let flags: PlatformFlags | null = null;

/** The flags of this page, computed on first use. */
export function platformFlags(): PlatformFlags {
  flags ??= computePlatformFlags(pageEnvironment());
  return flags;
}
