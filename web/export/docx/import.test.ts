import { describe, expect, it, vi } from 'vitest';
import { DocumentManager } from '../../documents/manager';
import { MemoryWorkspace } from '../../fileops/test-support';
import { convertDocx, suggestedImageName } from './convert';
import { attachmentFolder, convertDocxAttachment, importDocxBlob, replacePlaceholders, type DocxImportHost } from './import';
import { DOCX_MAX_BYTES, DocxParseError, DocxTooLargeError, type DocxImportResult } from './import-types';
import { markdownToDocx } from './writer';

// A 1 × 1 PNG header is all the export needs to size an image.
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0]);

async function exported(markdown: string, texToMathml?: (tex: string, display: boolean) => string): Promise<ArrayBuffer> {
  const blob = await markdownToDocx(`Lead.\n\n${markdown}`, {
    title: 'T', sourcePath: 'a.md',
    resolveImage: async (src) => (src.endsWith('.png') ? new Blob([PNG], { type: 'image/png' }) : null),
    rasterize: async () => PNG,
    texToMathml,
  });
  return blob.arrayBuffer();
}

describe('Word import conversion', () => {
  it('reads back a Word export: callout with title, fence without language, formula image as $$, inline math verbatim', async () => {
    // A formula without Office Math is written as its image with the TeX as alternative text.
    const noOmml = () => '<math><maction/></math>';
    const bytes = await exported('> [!warning] Title\n> body\n\n```js\nlet a_b = 1;\n\n  x\n```\n\n$$\n\\frac{a}{b}\n$$\n\nPrice $a_1$ and $5.\n', noOmml);
    const result = await convertDocx(bytes, 'extract');
    expect(result.markdown).toContain('> [!WARNING] Title\n> body');
    expect(result.markdown).toContain('```\nlet a_b = 1;\n\n  x\n```');
    const formula = result.images.find((image) => image.math);
    expect(formula).toMatchObject({ ignored: true, alt: '\\frac{a}{b}' });
    expect(replacePlaceholders(result.markdown, new Map([[formula!.placeholder, '\n\n$$\n\\frac{a}{b}\n$$\n\n']]))).toContain('$$\n\\frac{a}{b}\n$$');
    expect(result.markdown).toContain('$a_1$');
  });

  it('reads struck text back as two tildes (one is subscript in the dialect)', async () => {
    const result = await convertDocx(await exported('A ~~gone~~ word, H~2~O.\n'), 'extract');
    expect(result.markdown).toContain('A ~~gone~~ word');
    expect(result.markdown).not.toMatch(/(^|[^~])~gone~([^~]|$)/);
  });

  it('reads formulas written as Office Math back as $…$ in a line and a $$ block on their own, nothing lost', async () => {
    const result = await convertDocx(await exported('Energy $E=mc^2$ and $\\frac{a}{b}$ here.\n\n$$\n\\sqrt{x} + \\sum_{i=1}^{n} i\n$$\n\nAfter.\n'), 'extract');
    const md = result.markdown;
    expect(md).toMatch(/Energy \$E=mc\^\{?2\}?\$ and \$\\frac\{a\}\{b\}\$ here\./);
    expect(md).toMatch(/\n\n\$\$\n\\sqrt\{x\} ?\+ ?\\sum_\{i=1\}\^\{n\} ?i\n\$\$\n\nAfter\./);
    expect(md).not.toContain('VELKMATH');
  });

  it('reads footnotes back as footnotes and highlights as highlights', async () => {
    const result = await convertDocx(await exported('A claim[^1] and ==marked== text.\n\n[^1]: The source, page 4.\n'), 'extract');
    expect(result.markdown).toContain('A claim[^1] and ==marked== text.');
    expect(result.markdown).toMatch(/\n\[\^1\]: The source, page 4\.$/);
    expect(result.markdown).not.toContain('#footnote');
  });

  it('keeps nested numbered lists nested and inline code as code', async () => {
    const result = await convertDocx(await exported('1. One `a_b()`\n   1. One.one\n   2. One.two\n      1. Deep\n2. Two\n   - bullet\n\nThen `x*y` here.\n'), 'extract');
    const md = result.markdown;
    expect(md).toMatch(/^1\. +One `a_b\(\)`\n {3,4}1\. +One\.one\n {3,4}2\. +One\.two\n {6,8}1\. +Deep\n2\. +Two\n {3,4}- +bullet$/m);
    expect(md).toContain('Then `x*y` here.');
    expect(result).toMatchObject({ simplified: 0, notes: [] });
  });

  it('reads links to headings of the document back as [[#Heading]] links', async () => {
    const result = await convertDocx(await exported('# Intro\n\nSee [[#Results]] and [[#Results|the results]].\n\n## Results\n\nDone.\n'), 'extract');
    expect(result.markdown).toContain('See [[#Results]] and [[#Results|the results]].');
  });

  it('extracts images with names from their alt text, or embeds them as data URIs', async () => {
    const bytes = await exported('![CON](a.png)\n\n![a/b:c](b.png)\n\n![](c.png)');
    const extracted = await convertDocx(bytes, 'extract');
    expect(extracted.images.map((i) => [i.placeholder, i.suggestedName, i.ext])).toEqual([
      ['__velk_attachment_0__', 'docx-CON', 'png'], ['__velk_attachment_1__', 'a-b-c', 'png'], ['__velk_attachment_2__', undefined, 'png']]);
    expect(extracted.markdown).toContain('](__velk_attachment_1__)');
    const embedded = await convertDocx(bytes, 'embed');
    expect(embedded.images[0]!.embedSrc).toMatch(/^data:image\/png;base64,iVBOR/);
    expect(embedded.images[0]!.blob).toBeUndefined();
  });

  it('keeps a table with merged cells as HTML and counts it as simplified', async () => {
    const bytes = await exported('<table><tr><td colspan="2">wide</td></tr><tr><td>a</td><td>b</td></tr></table>\n\n| h | i |\n|---|---|\n| 1 | 2 |\n');
    const result = await convertDocx(bytes, 'extract');
    expect(result.markdown).toMatch(/<table>[\s\S]*colspan="2"[\s\S]*<\/table>/);
    expect(result.markdown).toContain('| h | i |\n| --- | --- |\n| 1 | 2 |');
    expect(result.notes).toContain('table with merged cells kept as HTML');
    expect(result.simplified).toBeGreaterThanOrEqual(1);
  });

  it('refuses one byte over the limit before converting, and converts at the limit', async () => {
    await expect(convertDocx(new ArrayBuffer(DOCX_MAX_BYTES + 1), 'extract')).rejects.toBeInstanceOf(DocxTooLargeError);
    // At the limit the converter runs (and fails on these zero bytes as any unreadable file does).
    await expect(convertDocx(new ArrayBuffer(DOCX_MAX_BYTES), 'extract')).rejects.toBeInstanceOf(DocxParseError);
  });

  it.each([
    ['CON', 'docx-CON'], ['lpt1.txt', 'docx-lpt1.txt'], ['a/b:c', 'a-b-c'], ['  ..x?y..  ', 'x-y'], ['---', ''],
    ['x'.repeat(80), 'x'.repeat(60)], ['line\u0001break', 'line-break'], ['console', 'console'],
  ])('names an image with alt %j as %j', (alt, name) => {
    expect(suggestedImageName(alt)).toBe(name);
  });
});

function importHost(workspace: MemoryWorkspace, prefs = { imageInsert: 'assets', imageFolder: './assets' }, convert?: DocxImportHost['convert']) {
  const toasts: [string, unknown][] = [];
  const opened: string[] = [];
  const events: string[] = [];
  const host: DocxImportHost = {
    workspace: () => workspace,
    selectedFolder: () => 'Inbox',
    prefs: () => prefs,
    toast: (message, options) => void toasts.push([message, options]),
    // The application's own unique-path rule (it uses nothing of the manager's state).
    uniquePath: (ws, folder, name) => DocumentManager.prototype.uniquePath.call(null, ws, folder, name),
    openNote: (path) => void opened.push(path),
    convert,
    window: { dispatchEvent: (event: Event) => (events.push(event.type), true) },
  };
  return { host, toasts, opened, events };
}

const result = (images: DocxImportResult['images'], markdown: string, simplified = 0): DocxImportResult => ({ markdown, images, simplified, notes: [] });

describe('importing a Word document into the workspace', () => {
  it('writes the note at a unique path, the images into the attachment folder, and opens it', async () => {
    const workspace = new MemoryWorkspace();
    const png = new Blob([PNG], { type: 'image/png' });
    const convert = vi.fn(async () => result([
      { placeholder: '__velk_attachment_0__', alt: 'CON', blob: png, ext: 'png', suggestedName: 'docx-CON', ignored: false, math: false },
      { placeholder: '__velk_attachment_1__', alt: 'my pic', blob: png, ext: 'png', ignored: false, math: false },
      { placeholder: '__velk_attachment_2__', alt: 'E=mc^2', ignored: true, math: true },
      { placeholder: '__velk_attachment_3__', alt: '', ignored: true, math: false },
    ], '![CON](__velk_attachment_0__) ![my pic](__velk_attachment_1__)\n\n![x](__velk_attachment_2__)\n\n![](__velk_attachment_3__)', 2));
    const { host, toasts, opened, events } = importHost(workspace, undefined, convert);
    expect(await importDocxBlob(host, new Blob(['x']), 'Report.docx')).toBe('Inbox/Report.md');
    expect(await importDocxBlob(host, new Blob(['x']), 'Report.docx')).toBe('Inbox/Report 2.md');
    expect(workspace.text('Inbox/Report.md')).toBe('![CON](assets/docx-CON.png) ![my pic](assets/image-2.png)\n\n$$\nE=mc^2\n$$\n\n[Image: unresolved]\n');
    expect(workspace.files.has('Inbox/assets/docx-CON 2.png')).toBe(true);
    expect(opened).toEqual(['Inbox/Report.md', 'Inbox/Report 2.md']);
    expect(events).toEqual(['velk:refresh-indexes', 'velk:refresh-indexes']);
    expect(toasts.at(-1)).toEqual(['Imported “Report 2.md”. (2 elements simplified)', { kind: 'success', timeout: 6000 }]);
    expect(convert).toHaveBeenCalledWith(expect.any(ArrayBuffer), 'extract');
  });

  it('embeds images without creating a folder when images are inserted as data URIs', async () => {
    const workspace = new MemoryWorkspace();
    const convert = vi.fn(async () => result([{ placeholder: '__velk_attachment_0__', alt: 'a', embedSrc: 'data:image/png;base64,AA', ignored: false, math: false }], '![a](__velk_attachment_0__)'));
    const { host } = importHost(workspace, { imageInsert: 'data-uri', imageFolder: '' }, convert);
    await importDocxBlob(host, new Blob(['x']), 'R.docx', '');
    expect(workspace.text('R.md')).toBe('![a](data:image/png;base64,AA)\n');
    expect([...workspace.folders]).toEqual([]);
    expect(convert).toHaveBeenCalledWith(expect.any(ArrayBuffer), 'embed');
  });

  it.each([
    [{ imageInsert: 'assets', imageFolder: '' }, 'Notes/assets'],
    [{ imageInsert: 'filename-assets', imageFolder: '' }, 'Notes/Report.assets'],
    [{ imageInsert: 'custom', imageFolder: '../media/${filename}' }, 'media/Report'],
  ])('puts extracted images into the folder of %j', (prefs, folder) => {
    expect(attachmentFolder(prefs, 'Notes/Report.md')).toBe(folder);
  });

  it('reports a missing workspace, a file over the limit, a parse failure with its cause and an unreadable attachment', async () => {
    const none = importHost(new MemoryWorkspace());
    none.host.workspace = () => null;
    await importDocxBlob(none.host, new Blob(['x']), 'a.docx');
    expect(none.toasts).toEqual([['No workspace is open.', { kind: 'error' }]]);
    const convert = vi.fn(async () => { throw new DocxParseError(new Error('bad zip')); });
    const { host, toasts } = importHost(new MemoryWorkspace(), undefined, convert);
    const big = { size: DOCX_MAX_BYTES + 1, arrayBuffer: async () => new ArrayBuffer(0) } as unknown as Blob;
    await importDocxBlob(host, big, 'big.docx');
    expect(convert).not.toHaveBeenCalled();
    expect(toasts.at(-1)![0]).toBe('This file is too large (over 50 MB). Split it and try again.');
    await importDocxBlob(host, new Blob(['x']), 'a.docx');
    expect(toasts.at(-1)).toEqual(["Couldn't import this Word document. bad zip", { kind: 'error' }]);
    await convertDocxAttachment(host, 'Inbox/missing.docx');
    expect(toasts.at(-1)).toEqual(['This attachment could not be read.', { kind: 'error' }]);
  });
});
