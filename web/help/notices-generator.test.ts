import { describe, expect, it } from 'vitest';
import { debianPackages, libraryPath, npmPackages, packageRoot, renderNotices, type FileAccess } from '../../scripts/notices/generate.mjs';
import { renderedModules } from '../../scripts/notices/vite-plugin.mjs';
import { reflowNotices } from './notices';

const NM = '/app/node_modules';
const files: Record<string, string> = {
  [`${NM}/alpha/package.json`]: JSON.stringify({ name: 'alpha', version: '1.2.0', license: 'MIT' }),
  [`${NM}/alpha/LICENSE`]: 'MIT License\n\nCopyright alpha',
  [`${NM}/@scope/beta/package.json`]: JSON.stringify({ name: '@scope/beta', version: '2.0.1', license: { type: 'ISC' } }),
  [`${NM}/@scope/beta/license.md`]: 'ISC text',
  [`${NM}/@scope/beta/node_modules/gamma/package.json`]: JSON.stringify({ name: 'gamma', version: '0.1.0' }),
  [`${NM}/@scope/beta/node_modules/gamma/LICENCE.txt`]: 'Permission is hereby granted, free of charge, to any person',
  [`${NM}/@scope/beta/dist/esm/package.json`]: JSON.stringify({ type: 'module' }),
  [`${NM}/@fontsource/jetbrains-mono/package.json`]: JSON.stringify({ name: '@fontsource/jetbrains-mono', version: '5.2.8', license: 'OFL-1.1' }),
  [`${NM}/@fontsource/jetbrains-mono/LICENSE`]: 'SIL OPEN FONT LICENSE Version 1.1',
  [`${NM}/@fontsource/inter/package.json`]: JSON.stringify({ name: '@fontsource/inter', version: '5.3.1', license: 'OFL-1.1' }),
  [`${NM}/@fontsource/inter/LICENSE`]: 'SIL OPEN FONT LICENSE Version 1.1',
};
const fixtureFs: FileAccess = {
  readText: (path) => {
    if (!(path in files)) throw new Error(`ENOENT ${path}`);
    return files[path]!;
  },
  exists: (path) => path in files,
  list: (dir) => [...new Set(Object.keys(files).filter((p) => p.startsWith(`${dir}/`)).map((p) => p.slice(dir.length + 1).split('/')[0]!))],
};

describe('npm rows', () => {
  it.each([
    [`${NM}/alpha/index.js`, `${NM}/alpha`],
    [`\0${NM}/@scope/beta/dist/esm/x.js?commonjs-proxy`, `${NM}/@scope/beta`],
    [`${NM}/@scope/beta/node_modules/gamma/a.js`, `${NM}/@scope/beta/node_modules/gamma`],
    ['/app/web/main.ts', null],
  ])('%s belongs to %s', (id, root) => {
    expect(packageRoot(id)).toBe(root);
  });

  it('lists each bundled package once with its declared licence and text; a nested package is its own row', () => {
    const rows = npmPackages(
      [`${NM}/alpha/a.js`, `${NM}/alpha/b.js`, `${NM}/@scope/beta/dist/esm/x.js`, `${NM}/@scope/beta/node_modules/gamma/a.js`, '/app/web/own.ts'],
      fixtureFs,
    );
    expect(rows.map((r) => [r.name, r.version, r.license, r.licenseText.slice(0, 8)])).toEqual([
      ['@scope/beta', '2.0.1', 'ISC', 'ISC text'],
      ['alpha', '1.2.0', 'MIT', 'MIT Lice'],
      ['gamma', '0.1.0', 'MIT (from its licence file)', 'Permissi'],
    ]);
  });
});

describe('Debian rows', () => {
  const readelf = ` 0x0000000000000001 (NEEDED)             Shared library: [libfoo.so.1]
 0x0000000000000001 (NEEDED)             Shared library: [libstdc++.so.6]
 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]
 0x000000000000000e (RUNPATH)            Library runpath: [/x]`;
  const owners: Record<string, string> = {
    '/usr/lib/x86_64-linux-gnu/libfoo.so.1': 'libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so.1\nlibfoo-extra: /usr/lib/x86_64-linux-gnu/libfoo.so.1.bak',
    '/usr/lib/x86_64-linux-gnu/libstdc++.so.6': 'libstdc++6:amd64: /usr/lib/x86_64-linux-gnu/libstdc++.so.6',
    '/lib/x86_64-linux-gnu/libc.so.6': 'libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6',
  };
  const system = {
    readelf: () => readelf,
    resolve: (soname: string) => Object.keys(owners).filter((p) => p.endsWith(`/${soname}`)),
    dpkgSearch: (path: string) => owners[path] ?? '',
    version: (pkg: string) => ({ libfoo1: '1.4-2', 'json-dev': '3.1' })[pkg] ?? '?',
    copyright: (pkg: string) => (pkg === 'libfoo1' ? 'Files: *\nLicense: LGPL-2.1+\n\nFiles: x/*\nLicense: Expat\n\nLicense: LGPL-2.1+\n text' : ''),
  };

  it('names the package behind each linked library and each header-only one, without the C and C++ runtime', () => {
    expect(debianPackages('/bin/prog', system, ['json-dev'])).toEqual([
      { name: 'json-dev', version: '3.1', license: 'see /usr/share/doc/json-dev/copyright', licences: [] },
      { name: 'libfoo1', version: '1.4-2', license: 'LGPL-2.1+, Expat', licences: ['LGPL-2.1+', 'Expat'] },
    ]);
  });

  it('takes the 64-bit library from ldconfig', () => {
    const ldconfig = '\tlibc.so.6 (libc6) => /lib32/libc.so.6\n\tlibc.so.6 (libc6,x86-64) => /lib/x86_64-linux-gnu/libc.so.6';
    expect(libraryPath(ldconfig, 'libc.so.6')).toBe('/lib/x86_64-linux-gnu/libc.so.6');
  });
});

describe('what the bundle ships', () => {
  it('counts the packages that assets were copied from (fonts pulled in by style sheets), not only script modules', () => {
    const modules = new Set<string>();
    renderedModules({
      'assets/index.js': { type: 'chunk', modules: { [`${NM}/alpha/a.js`]: { renderedLength: 10 }, [`${NM}/@scope/beta/x.js`]: { renderedLength: 0 } } },
      'assets/inter-latin-400.woff2': { type: 'asset', originalFileNames: ['../node_modules/@fontsource/inter/files/inter-latin-400-normal.woff2'] },
      'assets/jetbrains-mono-latin-400.woff2': { type: 'asset', originalFileNames: [`${NM}/@fontsource/jetbrains-mono/files/x.woff2`] },
      'assets/logo.svg': { type: 'asset', originalFileNames: ['web/public/icons/icon.svg'] },
    }, modules, '/app/web');
    const npm = npmPackages(modules, fixtureFs);
    expect(npm.map((p) => `${p.name} ${p.license}`)).toEqual(['@fontsource/inter OFL-1.1', '@fontsource/jetbrains-mono OFL-1.1', 'alpha MIT']);
    const text = renderNotices({ npm, debian: [], themes: ['Fjord'] });
    expect(reflowNotices(text)).toContain('| @fontsource/inter | 5.3.1 | OFL-1.1 |');
    expect(text).toContain('The interface bundles the fonts Inter, JetBrains Mono');
    expect(text).toContain('SIL OPEN FONT LICENSE Version 1.1');
  });
});

describe('the notices document', () => {
  it('has one table row per package, each licence text once, and reflows into the dialog unchanged in its rows', () => {
    const npm = npmPackages([`${NM}/alpha/a.js`, `${NM}/@scope/beta/x.js`], fixtureFs);
    const text = renderNotices({
      npm,
      debian: [{ name: 'libfoo1', version: '1.4-2', license: 'LGPL-2.1+', licences: ['LGPL-2.1+'] }],
      themes: ['Fjord', 'Night'],
      commonLicence: (name) => (name === 'LGPL-2.1+' ? 'GNU LESSER GENERAL PUBLIC LICENSE' : null),
    });
    const reflowed = reflowNotices(text);
    expect(reflowed).toContain('| alpha | 1.2.0 | MIT |');
    expect(reflowed).toContain('| @scope/beta | 2.0.1 | ISC |');
    expect(reflowed).toContain('| libfoo1 | 1.4-2 | LGPL-2.1+ |');
    expect(text).toContain('GNU LESSER GENERAL PUBLIC LICENSE');
    expect(text).toContain('ISC-licensed components');
    expect(text).toContain('(Fjord, Night)');
    expect(text).not.toMatch(/zeva|MathJax fonts/);
    const headings = reflowed.split('\n').filter((line) => line.startsWith('#'));
    expect(headings[0]).toBe('# Third-party notices');
    expect(headings).toEqual(expect.arrayContaining([expect.stringMatching(/^#+ Runtime dependencies$/), expect.stringMatching(/^#+ Themes and icons$/), expect.stringMatching(/^#+ Trademarks$/)]));
  });
});
