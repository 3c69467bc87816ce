import { describe, expect, it, vi } from 'vitest';
import { docxOf, documentXml } from './hostile-docx.fixture';
import { blockExternalDocxImages, officeActionButton, openPathInSystemApp, renderDocxPreview } from './preview';

const plainDocx = async () => new Blob([await docxOf({ 'word/document.xml': documentXml('<w:p/>') })]);

describe('Word attachment preview', () => {
  it('keeps only web, mail and in-document links of a rendered document, opened through the link opener', async () => {
    // The renderer copies each hyperlink relationship's target into href as it is.
    const targets: [string, string][] = [['run', 'javascript:alert(1)'], ['spaced', ' JaVaScRiPt:alert(2)'], ['data', 'data:text/html,<b>x</b>'],
      ['web', 'https://example.com/a'], ['mail', 'mailto:a@example.com'], ['file', 'file:///etc/passwd'], ['jump', '#_Toc1']];
    const render = vi.fn(async (_blob: Blob, body: HTMLElement, _styles: HTMLElement, _options: object) => {
      const wrapper = document.createElement('div');
      wrapper.className = 'docx-wrapper';
      for (const [text, href] of targets) {
        const a = document.createElement('a');
        a.href = href;
        a.textContent = text;
        wrapper.append(a);
      }
      body.append(wrapper);
    });
    const container = document.createElement('div');
    document.body.append(container);
    const openExternal = vi.fn();
    const attachTools = vi.fn();
    expect(await renderDocxPreview(container, await plainDocx(), { render, openExternal, attachTools })).toBe(true);
    expect(render.mock.calls[0]![3]).toEqual({ inWrapper: true, breakPages: true, ignoreLastRenderedPageBreak: true, renderComments: false, renderAltChunks: false, useBase64URL: false });
    const links = Object.fromEntries(Array.from(container.querySelectorAll('a')).map((a) => [a.textContent, a.getAttribute('href')]));
    expect(links).toEqual({ run: null, spaced: null, data: null, web: 'https://example.com/a', mail: 'mailto:a@example.com', file: null, jump: '#_Toc1' });
    const web = Array.from(container.querySelectorAll('a')).find((a) => a.textContent === 'web')!;
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    web.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(openExternal).toHaveBeenCalledWith('https://example.com/a');
    expect(attachTools).toHaveBeenCalledWith(container.querySelector('.docx-wrapper'));
    container.remove();
  });

  it('shows the failure text when the renderer fails, and stops quietly when the viewer closed meanwhile', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const container = document.createElement('div');
    await renderDocxPreview(container, await plainDocx(), { render: async () => Promise.reject(new Error('renderer broke')) });
    expect(container.textContent).toBe('Preview failed to render. Use the button above to convert this document to Markdown.');
    const closed = document.createElement('div');
    const render = vi.fn(async (_b: Blob, body: HTMLElement) => void body.append('rendered'));
    expect(await renderDocxPreview(closed, await plainDocx(), { render, closed: () => true })).toBe(false);
    expect(closed.textContent).toBe('Rendering preview…');
  });

  it('holds back web images until asked', () => {
    const root = document.createElement('div');
    root.innerHTML = '<img src="https://a.example/1.png"><img src="//b.example/2.png"><img src="blob:local">';
    expect(blockExternalDocxImages(root)).toBe(2);
    const images = root.querySelectorAll('img');
    expect([...images].map((img) => img.getAttribute('src'))).toEqual([null, null, 'blob:local']);
    expect(root.querySelector('.docx-external-banner')!.textContent).toContain("2 external images weren't loaded.");
    root.querySelector<HTMLButtonElement>('.docx-external-banner button')!.click();
    expect([...images].map((img) => img.getAttribute('src'))).toEqual(['https://a.example/1.png', '//b.example/2.png', 'blob:local']);
    expect(root.querySelector('.docx-external-banner')).toBeNull();
    expect(blockExternalDocxImages(document.createElement('div'))).toBe(0);
  });

  it('opens with the system app only for disk folders, and offers a download elsewhere', async () => {
    const toasts: string[] = [];
    const invoke = vi.fn(async () => null);
    const host = { workspace: () => ({ root: '/home/u/notes' }) as never, toast: (m: string) => void toasts.push(m), invoke };
    expect(await openPathInSystemApp(host, 'Inbox/r.docx')).toBe(true);
    expect(invoke).toHaveBeenCalledWith('open_external_file', { path: '/home/u/notes/Inbox/r.docx' });
    expect(await openPathInSystemApp({ ...host, workspace: () => ({}) as never }, 'r.docx')).toBe(false);
    expect(toasts).toEqual(['Opened with the system default app.', 'This is only available when a disk folder is open in the desktop app.']);
    const save = vi.fn();
    const blob = new Blob(['x']);
    const download = officeActionButton(document, { desktop: false, bytes: () => blob, fileName: 'r.docx', save, openInSystemApp: vi.fn() })!;
    expect(download.textContent).toBe('Download');
    download.click();
    expect(save).toHaveBeenCalledWith(blob, 'r.docx');
    expect(officeActionButton(document, { desktop: false, fileName: 'r.docx', save, openInSystemApp: vi.fn() })).toBeNull();
  });
});
