import '../../editor/dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import { generateStaticSite, type SiteNote, type SiteOptions } from './generator';
import { describe as describeText, parseAliases, plainNoteText, relativeUrl, scriptJson } from './notes';
import { publishSite, publishSiteFiles, type DirectoryHandle, type PublishHost } from './publish';
import { installExportCommands, type ExportHost } from '../actions';

const HOSTILE = '</script><script>window.pwned=1</script>';
const LONG = 'word '.repeat(1000).trim();

const FIXTURE: SiteNote[] = [
  { path: 'index.md', name: 'index.md', markdown: '# Home\n\nWelcome. See [[Other note]] and [[Missing note]].\n' },
  { path: 'Other note.md', name: 'Other note.md', markdown: '---\naliases: [Second, "The Other"]\n---\n# Other\n\nIntro.\n\n## A heading\n\nBack to [[dir/a]].\n\n| k | v |\n|---|---|\n| 1 | 2 |\n' },
  { path: 'dir/a.md', name: 'a.md', markdown: `# A\n\nGo to [[Other note#A heading]], [alias](Second) and [md](../Other%20note.md#A%20heading), [web](https://example.com), [[#^block]].\n\n## Long\n\n${LONG}\n` },
  { path: 'dir/evil.md', name: 'evil.md', markdown: `# ${HOSTILE.replace(/</g, '&lt;').replace(/>/g, '&gt;')}\n\nText & more.\n` },
  { path: 'notes.txt', name: 'notes.txt', markdown: 'plain words' },
];

function options(overrides: Partial<SiteOptions> = {}): SiteOptions {
  return {
    siteTitle: 'My <Site>', lightCss: '#write{color:#111}', darkCss: '#write{color:#eee}', lightBg: '#fafafa', lightText: '#222',
    resolveImage: () => null, embedImages: true, footerLinks: [{ label: 'Made with Velk', href: 'https://velk.app/' }],
    now: new Date('2026-03-04T10:00:00Z'), ...overrides,
  };
}

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('the site generator', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const files = await generateStaticSite(FIXTURE, options());

  it('writes the assets, the card index, and one page per note (the root index note as index-doc.html)', () => {
    expect([...files.keys()].sort()).toEqual([
      'Other note.html', 'assets/graph.json', 'assets/minisearch.js', 'assets/preview.js', 'assets/search-index.json', 'assets/search.js',
      'assets/site.js', 'assets/style-dark.css', 'assets/style.css', 'dir/a.html', 'dir/evil.html', 'index-doc.html', 'index.html', 'notes.html',
    ]);
    expect(files.get('assets/style.css')).toMatch(/^#write\{color:#111\}\n[\s\S]*--site-max: 820px/);
    expect(files.get('assets/minisearch.js')).toContain('MiniSearch');
    const index = parse(files.get('index.html')!);
    expect(index.querySelector('#write.site-home .site-home-meta')!.textContent).toBe('共 5 篇 · 生成于 2026-03-04');
    expect(index.querySelector('#write h1')!.textContent).toBe('My <Site>');
    expect(Array.from(index.querySelectorAll('.site-card')).map((a) => a.getAttribute('href'))).toEqual(['dir/a.html', 'dir/evil.html', 'index-doc.html', 'notes.html', 'Other note.html']);
  });

  it('rewrites links: relative pages with heading slugs, aliases, unresolved links without href', () => {
    const page = parse(files.get('dir/a.html')!);
    const links = Array.from(page.querySelectorAll('#write a')).map((a) => [a.textContent, a.getAttribute('href'), a.classList.contains('is-unresolved')]);
    expect(links).toEqual([
      [expect.stringContaining('A heading'), '../Other note.html#a-heading', false],
      ['alias', '../Other note.html', false],
      ['md', '../Other note.html#a-heading', false],
      ['web', 'https://example.com', false],
      [expect.any(String), null, true],
    ]);
    const home = parse(files.get('index-doc.html')!);
    const missing = Array.from(home.querySelectorAll('#write a')).find((a) => a.textContent === 'Missing note')!;
    expect(missing.hasAttribute('href')).toBe(false);
    expect(missing.classList.contains('is-unresolved')).toBe(true);
    expect(home.querySelector('a[aria-current="page"]')!.getAttribute('href')).toBe('index-doc.html');
  });

  it('records one edge per linked pair and embeds the local graph', () => {
    const graph = JSON.parse(files.get('assets/graph.json')!);
    expect(graph.edges).toEqual([['dir/a.md', 'Other note.md'], ['index.md', 'Other note.md']]);
    expect(graph.nodes).toContainEqual({ id: 'dir/a.md', title: 'A', url: 'dir/a.html' });
    const local = JSON.parse(parse(files.get('dir/a.html')!).getElementById('site-local-graph')!.textContent!);
    expect(local.nodes.map((n: { url: string }) => n.url)).toEqual(['a.html', '../Other note.html']);
    expect(local.edges).toEqual([['dir/a.md', 'Other note.md']]);
  });

  it('search records: one per section, text cut at 1600 characters; tables wrapped; the outline in the rail', () => {
    const records = JSON.parse(files.get('assets/search-index.json')!) as { id: string; heading: string; text: string }[];
    const long = records.find((r) => r.id === 'dir/a.html#long')!;
    expect(long.heading).toBe('Long');
    expect(long.text).toHaveLength(1600);
    expect(records.find((r) => r.id === 'notes.html#')).toMatchObject({ heading: '', text: 'plain words' });
    const other = parse(files.get('Other note.html')!);
    expect(other.querySelector('.site-table-wrap > table')).not.toBeNull();
    expect(Array.from(other.querySelectorAll('.site-outline-link')).map((a) => a.getAttribute('href'))).toEqual(['#a-heading']);
    expect(other.querySelector('.site-prev')!.textContent).toBe('← notes');
    expect(other.querySelector('.site-next')).toBeNull();
  });

  it('a hostile title stays text in the head, the JSON-LD, the navigation and the cards', () => {
    const html = files.get('dir/evil.html')!;
    expect(html).not.toContain('<script>window.pwned');
    const page = parse(html);
    expect(page.title).toBe(`${HOSTILE} · My <Site>`);
    expect(JSON.parse(page.querySelector('script[type="application/ld+json"]')!.textContent!).headline).toBe(HOSTILE);
    expect(page.querySelector('meta[property="og:title"]')!.getAttribute('content')).toBe(HOSTILE);
    expect(Array.from(page.querySelectorAll('script')).filter((s) => s.textContent!.includes('pwned') && s.type !== 'application/ld+json' && s.type !== 'application/json')).toEqual([]);
    expect(files.get('index.html')).not.toContain('<script>window.pwned');
  });

  it('the start-up script and theme links follow the dark style sheet', async () => {
    const page = files.get('dir/a.html')!;
    expect(page).toContain('<html lang="zh-CN">');
    expect(page).toContain('../assets/style-dark.css');
    expect(page).toMatch(/<script src="..\/assets\/minisearch.js"><\/script>\n<script src="..\/assets\/site.js"><\/script>\n<script src="..\/assets\/preview.js"><\/script>\n<script src="..\/assets\/search.js"><\/script>/);
    const light = await generateStaticSite(FIXTURE.slice(4), options({ darkCss: undefined, lightBg: 'red;}body{x:1' }));
    const only = light.get('notes.html')!;
    expect(light.has('assets/style-dark.css')).toBe(false);
    expect(only).not.toContain('site-theme-toggle');
    expect(only).toContain('html,body{background:#fff;color:#222}');
  });
});

describe('site text rules', () => {
  it.each([
    ['dir/a.html', 'Other note.html', '../Other note.html'],
    ['a.html', 'b.html', 'b.html'],
    ['x/y/a.html', 'x/b/c.html', '../b/c.html'],
    ['a.html', 'x/b.html', 'x/b.html'],
    ['a.html', 'what?#.html', 'what%3F%23.html'],
  ])('relativeUrl(%s, %s)', (from, to, expected) => {
    expect(relativeUrl(from, to)).toBe(expected);
  });

  it.each([
    ['the leading title and signs dropped', 'Plan\nBody # > [quoted](x) | cell-2', 'Plan', 'Body quoted x cell 2'],
    ['version lines dropped', '版本：1.2\nBody text', 'T', 'Body text'],
    ['cut at the table of contents', `${'前'.repeat(30)}本文目录 after`, 'T', '前'.repeat(30)],
    ['a short lead keeps the rest', '短本文目录 more', 'T', '短本文目录 more'],
    ['at most 120 characters', 'x'.repeat(200), 'T', 'x'.repeat(120)],
  ])('description: %s', (_name, text, title, expected) => {
    expect(describeText(text, title)).toBe(expected);
  });

  it('aliases, plain text and script-safe JSON', () => {
    expect(parseAliases('---\naliases:\n  - "One"\n  - two\ntitle: x\n---\n')).toEqual(['one', 'two']);
    expect(parseAliases('---\naliases: [A, \'B c\']\n---\n')).toEqual(['a', 'b c']);
    expect(plainNoteText('---\na: 1\n---\n# H\n<!-- hidden -->\n```js\ncode\n```\n**bold** [[x|shown]] ![img](p.png) <b>t</b>\n|---|---|').replace(/\s+/g, ' ').trim()).toBe('H code bold shown t');
    expect(scriptJson({ a: '</script>&' })).toBe('{"a":"\\u003c/script\\u003e\\u0026"}');
  });
});

describe('publishSite', () => {
  it('without a directory picker shows only the unsupported toast', async () => {
    const workspace = vi.fn();
    const toasts: [string, string | undefined][] = [];
    const host: PublishHost = { workspace, exportContext: vi.fn(), toast: (m, o) => void toasts.push([m, o?.kind]), picker: null };
    expect(await publishSite(host)).toBeNull();
    expect(toasts).toEqual([['这个浏览器不支持写入文件夹，无法发布静态站。', 'error']]);
    expect(workspace).not.toHaveBeenCalled();
  });

  it('the publish command of a web view without a picker only toasts; the image command refuses in a plugin view', async () => {
    const actions = new Map<string, () => unknown>();
    const toasts: string[] = [];
    const host = { toast: (m: string) => void toasts.push(m), pluginViewShown: () => true, document, prefs: () => ({}) } as unknown as ExportHost;
    installExportCommands({ setAction: (id, run) => (actions.set(id, run), true) }, host);
    expect(typeof (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker).toBe('undefined');
    await actions.get('file.publish')!();
    await actions.get('export.image')!();
    expect(toasts).toEqual(['这个浏览器不支持写入文件夹，无法发布静态站。', expect.stringContaining('plugin view')]);
    expect(document.querySelector('.modal-long-image')).toBeNull();
  });

  it('with a picker writes every file into sub-folders and reports the count; a cancelled picker is silent', async () => {
    const written = new Map<string, string>();
    const folder = (prefix: string): DirectoryHandle => ({
      getDirectoryHandle: async (name) => folder(`${prefix}${name}/`),
      getFileHandle: async (name) => ({ createWritable: async () => ({ write: async (data: string) => void written.set(prefix + name, data), close: async () => {} }) }),
    });
    const picker = vi.fn(async () => folder(''));
    const toasts: string[] = [];
    const text = new Map([['a.md', '# A\n'], ['sub/b.md', '# B\n[[a]]'], ['pic.png', '']]);
    const host: PublishHost = {
      workspace: () => ({
        name: 'Notes', tree: async () => ({ name: '', path: '', kind: 'folder', children: [...text.keys()].map((path) => ({ name: path, path, kind: 'file' })) }),
        readText: async (path: string) => text.get(path)!,
      }) as never,
      exportContext: () => ({ title: '', sourcePath: '', resolveImage: () => null, css: '', lightBg: '', lightText: '', bodyClass: '', bodyStyle: '', headingNumbers: false }),
      toast: (m) => void toasts.push(m),
      picker,
    };
    expect(await publishSite(host)).toBe(10);
    expect(picker).toHaveBeenCalledWith({ id: 'velk-publish', mode: 'readwrite' });
    expect(written.get('sub/b.html')).toContain('href="../a.html"');
    expect(toasts).toEqual(['Generated 10 files. Upload the whole folder to any static host.']);
    picker.mockRejectedValueOnce(Object.assign(new Error('cancelled'), { name: 'AbortError' }));
    expect(await publishSite(host)).toBeNull();
    expect(toasts).toHaveLength(1);
  });

  it('publishes nothing whose real place is outside the workspace: notes and images that are links are left out and named', async () => {
    const files = new Map([['a.md', '# A\n\n![x](leak.png) ![y](ok.png)'], ['secret.md', 'root:$6$shadowhash'], ['leak.png', 'PASSWD'], ['ok.png', 'PNG']]);
    const outside = new Set(['secret.md', 'leak.png']);
    const read: string[] = [];
    const toasts: [string, unknown][] = [];
    const host: PublishHost = {
      workspace: () => ({
        name: 'Notes',
        tree: async () => ({ name: '', path: '', kind: 'folder', children: [...files.keys()].map((path) => ({ name: path, path, kind: 'file' })) }),
        readText: async (path: string) => (read.push(path), files.get(path)!),
        readBlob: async (path: string) => (read.push(path), files.has(path) ? new Blob([files.get(path)!], { type: 'image/png' }) : null),
        exists: async (path: string) => files.has(path),
        stat: async (path: string) => (files.has(path) ? { mtime: 0, size: 1, is_dir: false } : null),
        outsidePaths: async (paths: string[]) => paths.filter((p) => outside.has(p)),
      }) as never,
      exportContext: () => ({ title: '', sourcePath: '', resolveImage: () => null, css: '', lightBg: '', lightText: '', bodyClass: '', bodyStyle: '', headingNumbers: false }),
      toast: (m, options) => void toasts.push([m, options]),
    };
    const site = await publishSiteFiles(host);
    const everything = [...site.values()].join('\n');
    expect(everything).not.toContain('shadowhash');
    expect(everything).not.toContain(btoa('PASSWD'));
    expect(everything).toContain(btoa('PNG'));
    expect([...site.keys()]).not.toContain('secret.html');
    expect(read).not.toContain('secret.md');
    expect(read).not.toContain('leak.png');
    expect(toasts).toEqual([['Left out 2 file(s) that lie outside the workspace (links): secret.md, leak.png', { kind: 'warning', timeout: 12_000 }]]);
  });
});
