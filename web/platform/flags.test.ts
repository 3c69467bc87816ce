import { describe, expect, it } from 'vitest';
import { computePlatformFlags, lightModeReason, markDocument, type PlatformEnvironment } from './flags';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const ANDROID =
  'Mozilla/5.0 (Linux; Android 13; Pixel 7; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/96.0.4664.45 Mobile Safari/537.36';
const IPAD_DESKTOP = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';

const env = (over: Partial<PlatformEnvironment>): PlatformEnvironment => ({
  userAgent: LINUX,
  platform: 'Linux x86_64',
  maxTouchPoints: 0,
  hasBridge: false,
  matches: () => false,
  standalone: false,
  ...over,
});

describe('platform flags', () => {
  it.each([
    ['desktop app on Linux', env({ hasBridge: true }), { isDesktopApp: true, isLinux: true, isMobileUA: false, isSafari: true }],
    ['Linux browser', env({}), { isDesktopShell: false, isDesktopApp: false, isLinux: true }],
    ['Android app, phone', env({ userAgent: ANDROID, hasBridge: true, maxTouchPoints: 5 }),
      { isAndroid: true, isLinux: false, isDesktopShell: true, isDesktopApp: false, isPhone: true, isTouch: true, isSafari: false }],
    ['Android tablet', env({ userAgent: ANDROID, matches: (q) => q.includes('min-width: 600px') }), { isTablet: true, isPhone: false }],
    ['iPad reporting a Mac', env({ userAgent: IPAD_DESKTOP, platform: 'MacIntel', maxTouchPoints: 5 }),
      { isIPadOS: true, isIOS: true, isMac: false, isApple: true, isMobileUA: true }],
    ['a real Mac', env({ userAgent: IPAD_DESKTOP, platform: 'MacIntel' }), { isMac: true, isIOS: false, isApple: true }],
    ['Windows Chrome', env({ userAgent: WINDOWS, platform: 'Win32' }), { isWindows: true, isSafari: false }],
    ['installed web app', env({ matches: (q) => q === '(display-mode: standalone)' }), { isStandalone: true }],
  ])('%s', (_name, input, expected) => {
    expect(computePlatformFlags(input)).toMatchObject(expected);
  });

  it('marks the document', () => {
    const root = document.createElement('html');
    markDocument(root, computePlatformFlags(env({ hasBridge: true })));
    expect([root.className, root.dataset.platform]).toEqual(['is-desktop', 'desktop']);
    const phone = document.createElement('html');
    markDocument(phone, computePlatformFlags(env({ userAgent: ANDROID, hasBridge: true })));
    expect([phone.className, phone.dataset.platform]).toEqual(['is-mobile is-phone', 'android']);
  });
});

describe('light mode', () => {
  it.each([
    [{ stored: '1', isMobileUA: false, userAgent: LINUX }, 'manual'],
    [{ stored: '0', isMobileUA: true, userAgent: ANDROID, cores: 2 }, null],
    [{ stored: null, isMobileUA: false, userAgent: LINUX, cores: 2 }, null],
    [{ stored: null, isMobileUA: true, userAgent: ANDROID, cores: 8 }, 'webview-96'],
    [{ stored: null, isMobileUA: true, userAgent: ANDROID.replace('Chrome/96', 'Chrome/120'), cores: 4 }, 'cores-4'],
    [{ stored: null, isMobileUA: true, userAgent: 'iPhone', cores: 8, memoryGb: 2 }, 'mem-2'],
    [{ stored: null, isMobileUA: true, userAgent: 'iPhone', cores: 8, memoryGb: 8 }, null],
  ])('%j → %s', (input, reason) => {
    expect(lightModeReason(input)).toBe(reason);
  });
});
