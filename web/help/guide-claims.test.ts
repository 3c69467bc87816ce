// The guides promise only what the page does: each claim below stays out of both languages'
// guides until the page code that would carry it exists.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { shippedTexts } from './content';
import { GUIDE_DOCUMENTS } from './catalog';

const WEB = join(__dirname, '..');

function pageSources(dir = WEB, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'content' && entry.name !== 'node_modules') pageSources(path, out);
    } else if (/\.ts$/.test(entry.name) && !/\.test\.ts$|test-support|test-host/.test(entry.name)) {
      out.push(readFileSync(path, 'utf8'));
    }
  }
  return out;
}

const sources = pageSources().join('\n');
/** Whether page code (not the command table itself) calls a native command. */
const calls = (command: string) => new RegExp(`(invoke|callNative)\\w*\\(\\s*['"]${command}['"]`).test(sources);

const CLAIMS: { claim: string; guides: RegExp; backed: () => boolean }[] = [
  // Only the Android export adds bookmarks; the desktop prints through the system dialog.
  { claim: 'PDF bookmarks', guides: /bookmarks|书签/i, backed: () => calls('pdf_add_bookmarks') && !/addBookmarks\([^)]*AndroidExportBridge/.test(sources) },
  { claim: 'a LAN share started from the desktop', guides: /LAN share|局域网共享|QR code|二维码/i, backed: () => calls('lan_share_start') },
  { claim: 'a static site to upload', guides: /upload the (whole |output )?folder|把输出文件夹上传/i, backed: () => /\binvoke\b/.test(readFileSync(join(WEB, 'export/site/publish.ts'), 'utf8')) },
  { claim: '`pdf:` front-matter options', guides: /^pdf:|`pdf:|pdf\.\w+:/im, backed: () => /frontmatter\.pdf|front\.pdf|\['pdf'\]/.test(sources) },
  { claim: 'a "show links" export option', guides: /show links|显示链接/i, backed: () => /showLinks/.test(sources) },
];

describe.each(['zh', 'en'] as const)('the %s guides', (language) => {
  it.each(CLAIMS)('promise $claim only where the page does it', async ({ guides, backed }) => {
    if (backed()) return;
    const texts = shippedTexts();
    const naming: string[] = [];
    for (const path of GUIDE_DOCUMENTS) {
      const text = await texts.text(language, path);
      // Word's heading links become Word bookmarks: that sentence is true and stays.
      const lines = (text ?? '').split('\n').filter((line) => guides.test(line) && !/Word 里的书签|jump to that heading in Word/.test(line));
      if (lines.length) naming.push(`${path}: ${lines[0]!.slice(0, 80)}`);
    }
    expect(naming).toEqual([]);
  });
});
