import { describe, expect, it, vi } from 'vitest';
import { MemoryWorkspace } from '../../fileops/test-support';
import { claimSize, deflatedZeros, docxOf, docxWithDeflated, documentXml, laughs } from './hostile-docx.fixture';
import { importDocxBlob, type DocxImportHost } from './import';
import { DocxRefusedError } from './import-types';
import { checkDocxPackage, DOCX_MAX_PART_BYTES } from './package-check';
import { renderDocxPreview } from './preview';

const MB = 1024 * 1024;
const utf16 = (text: string) => new Uint8Array([0xff, 0xfe, ...Array.from(text).flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8])]);

// Every hostile package the import and the preview must refuse before a parser sees it (made once).
let made: Promise<[string, Uint8Array<ArrayBuffer>][]> | null = null;
const hostileCases = () => (made ??= makeHostileCases());
async function makeHostileCases(): Promise<[string, Uint8Array<ArrayBuffer>][]> {
  const plain = await docxOf({ 'word/document.xml': documentXml('<w:p/>') });
  return [
    ['nested entities', await docxOf({ 'word/document.xml': documentXml('<w:p><w:r><w:t>&l9;</w:t></w:r></w:p>', laughs()) })],
    ['entities in UTF-16', await docxOf({ 'word/document.xml': utf16(documentXml('<w:p/>', laughs(3))) })],
    ['entities in a part named like media', await docxOf({ 'word/document.xml': documentXml('<w:p/>'), 'word/media/x.png': '<!ENTITY a "b">' })],
    ['a document type declaration', await docxOf({ 'word/document.xml': documentXml('<w:p/>', '<?xml version="1.0"?><!DOCTYPE x SYSTEM "file:///etc/passwd">') })],
    ['document.xml claimed small, inflating to 8 MB', docxWithDeflated('word/document.xml', deflatedZeros(8 * MB), 1000)],
    ['document.xml inflating past the part cap', docxWithDeflated('word/document.xml', deflatedZeros(DOCX_MAX_PART_BYTES + MB), DOCX_MAX_PART_BYTES + MB)],
    ['an image claimed to be 500 MB', claimSize(await docxOf({ 'word/document.xml': documentXml('<w:p/>'), 'word/media/zeros.png': new Uint8Array(4096) }), 'word/media/zeros.png', 500 * MB)],
    ['not a zip', new TextEncoder().encode('PK not really a zip')],
    ['a truncated zip', plain.subarray(0, plain.length - 30)],
  ];
}

describe('checking a Word package before it is parsed', () => {
  it('refuses bombs, entity declarations and damaged zips; passes a plain document and an HTML part with a doctype', async () => {
    for (const [name, bytes] of await hostileCases()) {
      await expect(checkDocxPackage(bytes), name).rejects.toBeInstanceOf(DocxRefusedError);
    }
    await expect(checkDocxPackage(await docxOf({ 'word/document.xml': documentXml('<w:p><w:r><w:t>&amp; fine</w:t></w:r></w:p>') }))).resolves.toBeUndefined();
    // An embedded web page (an alternative chunk) may start with its own doctype.
    await expect(checkDocxPackage(await docxOf({ 'word/document.xml': documentXml('<w:p/>'), 'word/afchunk.htm': '<!DOCTYPE html><p>x</p>' }))).resolves.toBeUndefined();
  });

  it('import says the file is too large or damaged and writes nothing; the preview never renders it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const [name, bytes] of await hostileCases()) {
      const workspace = new MemoryWorkspace();
      const toasts: [string, unknown][] = [];
      const host: DocxImportHost = {
        workspace: () => workspace as never,
        selectedFolder: () => '',
        prefs: () => ({ imageInsert: 'assets', imageFolder: './assets' }),
        toast: (message, options) => void toasts.push([message, options]),
        uniquePath: async (_ws, folder, file) => (folder ? `${folder}/${file}` : file),
        openNote: vi.fn(),
        window: { dispatchEvent: () => true },
      };
      expect(await importDocxBlob(host, new Blob([bytes]), 'Report.docx'), name).toBeNull();
      expect(toasts.at(-1), name).toEqual(['“Report.docx” is too large or damaged to import.', { kind: 'error' }]);
      expect(await workspace.exists('Report.md'), name).toBe(false);

      const render = vi.fn(async () => {});
      const container = document.createElement('div');
      expect(await renderDocxPreview(container, new Blob([bytes]), { render, name: 'Report.docx' }), name).toBe(false);
      expect(render, name).not.toHaveBeenCalled();
      expect(container.textContent, name).toBe('“Report.docx” is too large or damaged to preview.');
    }
  });
});
