import { describe, expect, it } from 'vitest';

import { computePlatformFlags, type PlatformEnvironment } from './platform-flags';

const env = (over: Partial<PlatformEnvironment>): PlatformEnvironment => ({
  userAgent: '',
  platform: '',
  maxTouchPoints: 0,
  matchMedia: () => false,
  navigatorStandalone: false,
  nativeShell: false,
  ...over,
});

describe('platform flags', () => {
  it.each([
    [
      'the desktop shell on Linux',
      env({ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17 Safari/605.1.15', platform: 'Linux x86_64', nativeShell: true }),
      { isLinux: true, isDesktopShell: true, isDesktopApp: true, isSafari: true, isMac: false, isPhone: false },
    ],
    [
      'an iPad that calls itself a Mac',
      env({ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) Safari/605', platform: 'MacIntel', maxTouchPoints: 5, matchMedia: (q) => q.includes('min-width: 600px') }),
      { isIPadOS: true, isIOS: true, isMac: false, isApple: true, isTablet: true, isPhone: false, isTouch: true },
    ],
    [
      'an Android phone in the shell',
      env({ userAgent: 'Mozilla/5.0 (Linux; Android 14) Chrome/120 Mobile', nativeShell: true }),
      { isAndroid: true, isLinux: false, isPhone: true, isDesktopApp: false, isSafari: false },
    ],
    [
      'Windows',
      env({ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120', platform: 'Win32' }),
      { isWindows: true, isMac: false, isLinux: false, isDesktopShell: false },
    ],
  ])('%s', (_name, environment, expected) => {
    expect(computePlatformFlags(environment)).toMatchObject(expected);
  });
});
