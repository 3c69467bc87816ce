import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import JSZip from 'jszip';
import { describe, expect, it, vi } from 'vitest';
import { headingBookmarkId, type DocxLinkMode } from './links';
import { markdownToDocx, type MarkdownToDocxOptions } from './writer';

// A 2 × 1 PNG: signature, IHDR with width 2 and height 1.
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0]);

async function build(markdown: string, options: Partial<MarkdownToDocxOptions> = {}): Promise<{ xml: string; zip: JSZip; blob: Blob }> {
  // happy-dom's parser drops the tags of the first element DOMPurify sees: a lead paragraph takes that place.
  const blob = await markdownToDocx(`Lead.\n\n${markdown}`, {
    title: 'Plan', sourcePath: 'Notes/plan.md',
    resolveLink: (target) => (target === 'Other' ? { path: 'Other.md' } : target === 'deep' ? { path: 'Notes/sub/deep note.md' } : null),
    resolveImage: async (src) => (src.endsWith('.png') ? new Blob([PNG], { type: 'image/png' }) : null),
    rasterize: async () => PNG,
    ...options,
  });
  const zip = await JSZip.loadAsync(await blob.arrayBuffer());
  return { xml: await zip.file('word/document.xml')!.async('string'), zip, blob };
}

describe('Word export', () => {
  it('writes a well-formed package with the document properties, numbering and styles', async () => {
    const { xml, zip, blob } = await build('# Intro\n\nText with **bold**.');
    const core = await zip.file('docProps/core.xml')!.async('string');
    expect(core).toContain('<dc:creator>Velk</dc:creator>');
    expect(core).toContain('<cp:keywords>Velk, Markdown</cp:keywords>');
    expect(core).toContain('<dc:subject>Created with Velk</dc:subject>');
    expect(core).toContain('<dc:title>Plan</dc:title>');
    const styles = await zip.file('word/styles.xml')!.async('string');
    expect(styles).toContain('w:styleId="VelkCode"');
    expect(styles).toContain('<w:name w:val="Velk Code"/>');
    expect(styles).toContain('w:styleId="VelkCallout-warning"');
    expect(styles).toContain('<w:name w:val="Velk Callout warning"/>');
    const numbering = await zip.file('word/numbering.xml')!.async('string');
    expect(numbering).toContain('•');
    expect(xml).toContain(`w:name="${headingBookmarkId('intro')}"`);
    // The package reads back with the system's own tools.
    const dir = mkdtempSync(join(tmpdir(), 'docx-'));
    const file = join(dir, 'plan.docx');
    writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
    const documentXml = execFileSync('unzip', ['-p', file, 'word/document.xml']);
    execFileSync('xmllint', ['--noout', '-'], { input: documentXml });
    expect(documentXml.toString()).toContain('Intro');
  });

  it.each<[DocxLinkMode, string[], string[]]>([
    ['relative', ['Target="../Other.md"', 'Target="sub/deep%20note.md"'], []],
    ['velk', ['Target="velk://open?path=Other.md&amp;heading=Part"', 'Target="velk://open?path=Notes/sub/deep+note.md&amp;block=b1"'], []],
    ['text', [], ['Other.md', 'deep']],
  ])('maps note links in mode %s', async (mode, present, absent) => {
    const { zip, xml } = await build('# Intro\n\n[[#Intro]] [[Other#Part]] [[deep#^b1]] [[Missing]] [w](https://example.com) [bad](javascript:alert(1))', { linkMode: mode });
    const rels = await zip.file('word/_rels/document.xml.rels')!.async('string');
    for (const part of present) expect(rels).toContain(part);
    for (const part of absent) expect(rels).not.toContain(part);
    expect(rels).toContain('Target="https://example.com"');
    expect(rels).not.toContain('javascript');
    expect(rels).not.toContain('Missing');
    expect(xml).toContain(`w:anchor="${headingBookmarkId('intro')}"`);
  });

  it('numbers nested ordered items at their level of the outer list, ticks tasks and styles inline code', async () => {
    const { xml } = await build('1. one `c`\n   1. nested\n   2. second\n2. two\n\n- [x] done\n- [ ] todo\n  - bullet');
    const numbered = [...xml.matchAll(/<w:ilvl w:val="(\d)"\/><w:numId w:val="(\d+)"\/>/g)].map((m) => [Number(m[1]), m[2]]);
    const outer = numbered[0]![1];
    expect(numbered.slice(0, 4)).toEqual([[0, outer], [1, outer], [1, outer], [0, outer]]);
    expect(numbered[4]![0]).toBe(1);
    expect(numbered[4]![1]).not.toBe(outer);
    expect(xml).not.toContain('>1. </w:t>');
    expect(xml).toContain('☑ ');
    expect(xml).toContain('☐ ');
    expect(xml).toMatch(/<w:rStyle w:val="VelkCodeChar"\/>(?:(?!<\/w:r>).)*>c<\/w:t>/);
  });

  it('another reader sees the nested numbered list', async () => {
    const { blob } = await build('1. one `a_b`\n   1. inner one\n   2. inner two\n2. two\n');
    const dir = mkdtempSync(join(tmpdir(), 'docx-'));
    const file = join(dir, 'lists.docx');
    writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
    const md = execFileSync('pandoc', ['-f', 'docx', '-t', 'gfm', file]).toString();
    expect(md).toMatch(/^1\. +one a_b\n\n {3,4}1\. +inner one\n\n {3,4}2\. +inner two\n\n2\. +two$/m);
  });

  it('writes formulas as Office Math, callouts as shaded tables and code as Velk Code paragraphs', async () => {
    const { xml } = await build('$$\n\\frac{a}{b}\n$$\n\nInline $x^2$.\n\n> [!warning] Title\n> body\n\n```\ncode\n\n  x\n```\n');
    expect(xml).toContain('<m:oMathPara><m:oMath><m:f>');
    expect(xml).toContain('<m:oMath><m:sSup>');
    expect(xml).toContain('<w:pStyle w:val="VelkCallout-warning"/>');
    expect(xml).toContain('w:fill="FFF7ED"');
    expect(xml).toContain('<w:pStyle w:val="VelkCode"/>');
    expect(xml).toMatch(/<w:t xml:space="preserve"> <\/w:t>/);
  });

  it('sizes images from the PNG header and leaves a placeholder for an unresolved one', async () => {
    const { xml, zip } = await build('![pic](a.png)\n\n![gone](missing.jpg)');
    expect(Object.keys(zip.files).some((name) => name.startsWith('word/media/'))).toBe(true);
    // 2 × 1 pixels: 19050 × 9525 EMU.
    expect(xml).toContain('cx="19050" cy="9525"');
    expect(xml).toContain('[图片：gone]');
  });

  it('turns footnotes into Word footnotes and tables into bordered tables with a shaded header', async () => {
    const { xml, zip } = await build('Text[^1]\n\n[^1]: The note\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n');
    expect(xml).toContain('<w:footnoteReference w:id="1"/>');
    const footnotes = await zip.file('word/footnotes.xml')!.async('string');
    expect(footnotes).toContain('The note');
    expect(footnotes).not.toContain('↩');
    expect(xml).toContain('w:fill="F2F4F7"');
    expect(xml).toContain('<w:jc w:val="right"/>');
    expect(xml).toContain('w:color="D0D7DE"');
  });

  it('splits sections, lays galleries out as tables, captions figures and draws SVG images as PNG', async () => {
    const rasterize = vi.fn(async () => PNG);
    const { xml } = await build([
      'Before.', '', '<!-- section: appendix -->', '', 'After.', '',
      '<!-- velk-gallery columns=3 -->', '![a](1.png)', '![b](2.png)', '![c](gone.png)', '<!-- /velk-gallery -->', '',
      '![Caption|center](a.png)', '', '![vector](pic.svg)', '',
    ].join('\n'), {
      rasterize,
      resolveImage: async (src) => (src.endsWith('.svg') ? new Blob(['<svg width="100" height="50"/>'], { type: 'image/svg+xml' })
        : src.endsWith('.png') && src !== 'gone.png' ? new Blob([PNG], { type: 'image/png' }) : null),
    });
    expect(xml.match(/<w:sectPr>/g)!.length).toBe(2);
    expect(xml).toContain('[c]');
    expect(xml.match(/<w:tc>/g)!.length).toBe(3);
    expect(rasterize).toHaveBeenCalledWith('<svg width="100" height="50"/>', 100, 50, 2);
    expect(xml).toContain('cx="952500" cy="476250"');
    expect(xml).toMatch(/<w:jc w:val="center"\/><\/w:pPr><w:r><w:rPr><w:i\/><w:iCs\/><w:color w:val="666666"\/><w:sz w:val="18"\/><w:szCs w:val="18"\/><\/w:rPr><w:t xml:space="preserve">Caption<\/w:t>/);
  });

  it('shows an embedded note\'s text, as the editor does', async () => {
    const { xml } = await build('![[Other#Part]]\n', { readNote: async (path) => (path === 'Other.md' ? '# Other\n\n## Part\n\nEmbedded words.\n\n## Next\n\nNot this.' : null) });
    expect(xml).toContain('Embedded words.');
    expect(xml).not.toContain('Not this.');
  });

  it('spaces lines with the auto rule, so an office suite grows a line to the picture it holds', async () => {
    const { zip } = await build('![a](1.png)');
    const styles = await zip.file('word/styles.xml')!.async('string');
    const spacings = styles.match(/<w:spacing [^>]*w:line=[^>]*>/g) ?? [];
    expect(spacings.length).toBeGreaterThan(0);
    for (const spacing of spacings) expect(spacing).toContain('w:lineRule="auto"');
  });

  it('opens in an office suite: LibreOffice converts the export to a PDF with its text', async () => {
    const { blob } = await build('# Intro\n\nA formula $\\frac{1}{2}$, a list:\n\n1. one\n   1. nested\n\n> [!tip] Hint\n> inside\n\n| a | b |\n|---|---|\n| 1 | 2 |\n');
    const dir = mkdtempSync(join(tmpdir(), 'docx-office-'));
    const file = join(dir, 'plan.docx');
    writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
    execFileSync('soffice', [`-env:UserInstallation=file://${dir}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', dir, file], { timeout: 150_000, stdio: 'ignore' });
    const pdf = join(dir, 'plan.pdf');
    expect(existsSync(pdf)).toBe(true);
    expect(readFileSync(pdf).subarray(0, 5).toString()).toBe('%PDF-');
    const text = execFileSync('pdftotext', [pdf, '-']).toString();
    for (const part of ['Intro', 'nested', 'Hint', 'inside']) expect(text).toContain(part);
  }, 180_000);

  it('LibreOffice shows a photo whole, not clipped to one line of text', async () => {
    // A photo blue at the top, yellow at the bottom: clipped to a line, only yellow is seen.
    const jpg = readFileSync(join(__dirname, '../../../tests/export-notes/attachments/Engelbart.jpg'));
    const { blob } = await build('A photo:\n\n![photo|400](a.jpg)\n\nAfter.\n', { resolveImage: async () => new Blob([jpg], { type: 'image/jpeg' }) });
    const dir = mkdtempSync(join(tmpdir(), 'docx-photo-'));
    const file = join(dir, 'photo.docx');
    writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
    execFileSync('soffice', [`-env:UserInstallation=file://${dir}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', dir, file], { timeout: 150_000, stdio: 'ignore' });
    execFileSync('pdftoppm', ['-r', '40', '-f', '1', '-l', '1', '-png', join(dir, 'photo.pdf'), join(dir, 'page')]);
    const page = join(dir, 'page-1.png');
    const share = (colour: string) => Number(execFileSync('convert', [page, '-fuzz', '12%', '-fill', 'black', '-opaque', colour, '-fill', 'white', '+opaque', 'black',
      '-colorspace', 'Gray', '-format', '%[fx:1-mean]', 'info:']).toString());
    expect(share('#3366cc')).toBeGreaterThan(0.001);
    expect(share('#ffcc00')).toBeGreaterThan(0.001);
  }, 180_000);
});
