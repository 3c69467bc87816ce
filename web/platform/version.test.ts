import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { APP_VERSION, compareVersions, isNewer, validVersion } from './version';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const read = (path: string) => readFileSync(join(root, path), 'utf8');

describe('the program version', () => {
  it('is the same in CMakeLists.txt, package.json, the native app context and the page', () => {
    const cmake = /project\(velk VERSION (\S+)/.exec(read('CMakeLists.txt'))?.[1];
    const npm = (JSON.parse(read('package.json')) as { version: string }).version;
    const native = /kVersion = "([^"]+)"/.exec(read('src/config/app_context.h'))?.[1];
    expect({ cmake, npm, native }).toEqual({ cmake: APP_VERSION, npm: APP_VERSION, native: APP_VERSION });
  });
});

describe('version comparison', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['v1.10.0', '1.9.9', 1],
    ['1.3.0-rc1', '1.3.0', -1],
    ['1.3.0-rc.2', '1.3.0-rc.1', 1],
    ['1.0.0-beta', '1.0.0-alpha', 1],
    ['1.3.0+build7', '1.3', 0],
    ['0.1.17', '0.2', -1],
    ['1.x.2', '1.0.2', 0],
    ['latest', '9.9.9', 0],
  ])('%s vs %s → %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(expected === 0 ? 0 : -expected);
  });

  it('reads short and prefixed forms, and nothing else', () => {
    expect([' v2 ', '1.2-rc1', '01.2.3', 'abc', '', 7].map(validVersion)).toEqual(['2.0.0', '1.2.0-rc1', null, null, null, null]);
    expect(isNewer('1.0.0', '1.0.0-rc1')).toBe(true);
  });
});
