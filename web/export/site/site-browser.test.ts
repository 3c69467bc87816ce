import '../../editor/dom-test-support';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { expect, it } from 'vitest';
import { generateStaticSite } from './generator';

// The generated site served on loopback to Chromium (tests/site/browse.mjs drives it).
it('the generated site works in a browser: search, rail, theme, graph, code bars', async () => {
  const files = await generateStaticSite([
    { path: 'dir/a.md', name: 'a.md', markdown: '# A\n\nSee [[cjk]].\n\n## Code\n\n```js\nlet x = 1;\n```\n' },
    { path: 'cjk.md', name: 'cjk.md', markdown: '# 笔记\n\n## 数据结构\n\n链表和数组是常见的数据结构。\n\n## 其他\n\n数据与结构分开写。\n' },
    { path: 'wide.md', name: 'wide.md', markdown: `# Wide\n\n| k | ${Array.from({ length: 12 }, (_, i) => `column ${i}`).join(' | ')} |\n|${'---|'.repeat(13)}\n| a | ${Array.from({ length: 12 }, () => 'a long cell of text').join(' | ')} |\n\n${'Paragraph of text to scroll past.\n\n'.repeat(60)}` },
  ], {
    siteTitle: 'Site', lightCss: '#write{font-size:16px}', darkCss: '#write{font-size:16px}', resolveImage: () => null,
    embedImages: false, footerLinks: [],
  });
  const root = mkdtempSync(join(tmpdir(), 'velk-site-'));
  try {
    for (const [path, content] of files) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), content);
    }
    const run = spawnSync('node', ['tests/site/browse.mjs', root], { encoding: 'utf8', timeout: 150_000 });
    expect(run.stdout + run.stderr).toContain('site ok');
    expect(run.status).toBe(0);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}, 180_000);
