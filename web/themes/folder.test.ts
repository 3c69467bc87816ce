import { describe, expect, it } from 'vitest';
import { BUILTIN_THEMES } from './builtin';
import {
  builtinCopyFiles,
  deleteTarget,
  folderThemeId,
  resolveThemeRef,
  scanThemeFolder,
  themeFolderName,
  writeThemeFolder,
} from './folder';
import { memoryFs } from './memory-fs.fixture';

describe('scanning the theme folder', () => {
  it('pairs a sheet with its -dark sibling; a dark sheet without its base is a theme', async () => {
    const fs = memoryFs({
      '/t/a.css': ':root{--bg-color:#fff}',
      '/t/a-dark.css': ':root{--bg-color:#000}',
      '/t/b.dark.css': 'body{}',
      '/t/.hidden.css': 'body{}',
    });
    const { themes, error } = await scanThemeFolder(fs, '/t');
    expect(error).toBeUndefined();
    expect(themes.map((t) => [t.name, t.darkCss !== undefined])).toEqual([
      ['A', true],
      ['B.dark', false],
    ]);
    expect(themes[0]!.darkCss).toContain('#000');
    expect(themes[0]!.id).toMatch(/^folder:t-a-css-[0-9a-z]+$/);
  });

  it('reads folder themes, "themes" subfolders and manifests', async () => {
    const fs = memoryFs({
      '/t/ocean/theme.css': 'body{color:red}',
      '/t/ocean/manifest.json': JSON.stringify({ id: 'ocean blue', name: 'Ocean', modes: ['dark', 'x'], version: '2.0.0' }),
      '/t/themes/forest/forest.css': 'body{}',
      '/t/themes/notatheme/readme.md': 'x',
      '/t/broken/obsidian.css': 'body{}',
      '/t/broken/manifest.json': '{not json',
    });
    const { themes } = await scanThemeFolder(fs, '/t');
    expect(themes.map((t) => [t.id.split('-')[0], t.name])).toEqual([
      ['folder:t', 'Broken'],
      ['folder:t', 'Forest'],
      ['theme:ocean', 'Ocean'],
    ]);
    const ocean = themes[2]!;
    expect(ocean.id).toBe('theme:ocean-blue');
    expect(ocean.modes).toEqual(['dark']);
    expect(ocean.version).toBe('2.0.0');
    expect(ocean.source).toBe('/t/ocean/theme.css');
  });

  it('inlines relative imports and small assets; leaves outside, remote and oversized references alone', async () => {
    const fs = memoryFs({
      '/t/x/theme.css': [
        '@import "parts/colors.css" screen;',
        '@import "../../secret.css";',
        '@import url("https://example.invalid/remote.css");',
        "@font-face{src:url('fonts/big.woff2?v=1')}",
        'body{background:url(img/dot.png#frag)}',
        'p{background:url("/etc/x.png")}',
      ].join('\n'),
      '/t/x/parts/colors.css': ':root{--bg-color:#123456}\n@import "../deep1.css";',
      '/t/x/deep1.css': 'h1{color:blue}',
      '/t/x/img/dot.png': 'PNG',
      '/t/x/fonts/big.woff2': 20 * 1024 * 1024,
      '/secret.css': 'body{display:none}',
    });
    const { themes } = await scanThemeFolder(fs, '/t');
    const css = themes[0]!.css;
    expect(css).toContain('@media screen {\n:root{--bg-color:#123456}\nh1{color:blue}');
    expect(css).toContain('@import "../../secret.css";');
    expect(css).not.toContain('display:none');
    expect(css).toContain('https://example.invalid/remote.css');
    expect(css).toContain("url('fonts/big.woff2?v=1')");
    expect(css).toContain(`url("data:image/png;base64,${btoa('PNG')}")`);
    expect(css).toContain('url("/etc/x.png")');
    // Nothing outside the theme folder was read, and the big font was never read.
    expect(fs.reads.filter((p) => !p.startsWith('/t/x/'))).toEqual([]);
    expect(fs.reads).not.toContain('/t/x/fonts/big.woff2');
  });

  it('reads nothing through links that lead out of the theme folder', async () => {
    const fs = memoryFs(
      {
        '/t/x/theme.css': [
          '@import "inner.css";',
          '@import "kept.css";',
          'body{background:url(leak.png)}',
          'p{background:url("passwd.png")}',
          'h1{background:url(assets/secret.png)}',
          'h2{background:url(ok.png)}',
        ].join('\n'),
        '/t/x/real.css': 'h3{color:green}',
        '/t/x/ok.png': 'OK',
        '/t/x/manifest.json': JSON.stringify({ dark: 'dark.css', export: 'export.css', preview: 'preview.png' }),
        '/t/other/theme.css': 'body{color:red}',
        '/outside/secret.txt': 'TOP SECRET',
        '/outside/secret.css': 'body{--stolen:"TOP SECRET"}',
        '/outside/dir/secret.png': 'TOP SECRET',
        '/etc/passwd': 'root:x:0:0',
      },
      {
        '/t/x/leak.png': '/outside/secret.txt',
        '/t/x/passwd.png': '/etc/passwd',
        '/t/x/inner.css': '/outside/secret.css',
        '/t/x/kept.css': '/t/x/real.css',
        '/t/x/assets': '/outside/dir',
        '/t/x/dark.css': '/outside/secret.css',
        '/t/x/export.css': '/outside/secret.css',
        '/t/x/preview.png': '/outside/secret.txt',
        // Loose sheets and whole theme folders that are links out of the folder.
        '/t/loose.css': '/outside/secret.css',
        '/t/linked': '/outside',
      },
    );
    const { themes } = await scanThemeFolder(fs, '/t');
    expect(themes.map((t) => t.source)).toEqual(['/t/other/theme.css', '/t/x/theme.css']);
    const x = themes[1]!;
    const everything = JSON.stringify(themes);
    expect(everything).not.toContain('SECRET');
    expect(everything).not.toContain(btoa('TOP SECRET'));
    expect(everything).not.toContain(btoa('root:x:0:0'));
    expect(x.css).toContain('@import "inner.css";');
    expect(x.css).toContain('url(leak.png)');
    expect(x.css).toContain('url(assets/secret.png)');
    // A link that stays inside the theme's folder is followed.
    expect(x.css).toContain('h3{color:green}');
    expect(x.css).toContain(`url("data:image/png;base64,${btoa('OK')}")`);
    expect(x.darkCss).toBeUndefined();
    expect(x.exportExtra).toBeUndefined();
    expect(x.preview).toBeUndefined();
    expect(fs.reads.filter((p) => !p.startsWith('/t/'))).toEqual([]);
  });

  it('ignores manifest file names that leave the theme folder', async () => {
    const fs = memoryFs({
      '/t/x/theme.css': 'body{color:red}',
      '/t/x/manifest.json': JSON.stringify({ light: '../other/theme.css', dark: '/etc/passwd', export: 'sub/../../e.css', preview: '..' }),
      '/t/other/theme.css': 'body{color:green}',
      '/etc/passwd': 'root',
    });
    const { themes } = await scanThemeFolder(fs, '/t');
    const x = themes.find((t) => t.source === '/t/x/theme.css')!;
    expect(x.css).toContain('red');
    expect(x.darkCss).toBeUndefined();
    expect(x.exportExtra).toBeUndefined();
    expect(fs.reads).not.toContain('/etc/passwd');
  });

  it('reports a folder that cannot be listed', async () => {
    const result = await scanThemeFolder(memoryFs({}), '/missing');
    expect(result.themes).toEqual([]);
    expect(result.error).toContain('No such file');
  });
});

describe('theme folder names and paths', () => {
  it.each([
    ['a/b:c*?', 'a b c'],
    ['  ..My  Theme.. ', 'My Theme'],
    ['///', 'Theme'],
  ])('folder name for %j is %j', (name, folder) => {
    expect(themeFolderName(name)).toBe(folder);
  });

  it('resolves references only inside the theme folder', () => {
    expect(resolveThemeRef('a/../b.css', '/t/x', '/t/x')).toBe('/t/x/b.css');
    expect(resolveThemeRef('%2e%2e/y.css', '/t/x', '/t/x')).toBeNull();
    expect(resolveThemeRef('a%3Ab.css', '/t/x', '/t/x')).toBeNull();
    expect(resolveThemeRef('data:font/woff2;base64,AA', '/t/x', '/t/x')).toBeNull();
    expect(resolveThemeRef('//host/x.css', '/t/x', '/t/x')).toBeNull();
  });

  it('gives a manifest id through the sanitiser and falls back to the path id', () => {
    expect(folderThemeId('my theme/v2', '/t/x/theme.css')).toBe('theme:my-theme-v2');
    expect(folderThemeId('..', '/t/x/theme.css')).toMatch(/^folder:t-x-theme-css-/);
    expect(folderThemeId(undefined, '/t/a.css')).not.toBe(folderThemeId(undefined, '/t/A.css'));
  });

  it('deletes only inside the theme folder', () => {
    expect(deleteTarget({ source: '/t/x/theme.css' }, '/t')).toBe('/t/x');
    expect(deleteTarget({ source: '/t/a.css' }, '/t')).toBe('/t/a.css');
    for (const source of ['/t/theme.css', '/other/x/theme.css', '/t/../etc/theme.css', undefined]) {
      expect(() => deleteTarget({ source }, '/t')).toThrow('无效的主题路径。');
    }
  });

  it('writes a copy of a built-in theme that reads back with its base and dark sheet', async () => {
    const fs = memoryFs({ '/t/keep.txt': '' });
    const night = BUILTIN_THEMES.find((t) => t.id === 'night')!;
    await writeThemeFolder(fs, '/t', night.name, builtinCopyFiles(night));
    const second = await writeThemeFolder(fs, '/t', night.name, builtinCopyFiles(night));
    expect(second).toBe(`/t/${night.name}-2`);
    const { themes } = await scanThemeFolder(fs, '/t');
    expect(themes).toHaveLength(2);
    expect(themes[0]).toMatchObject({ base: 'night', modes: ['dark', 'light'], external: true });
    expect(themes[0]!.darkCss).toBeDefined();
  });
});
