import '../editor/dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents/manager';
import { buildDefaultPreferences } from '../prefs/preferences';
import { BUILTIN_THEMES } from '../themes/builtin';
import { installExportCommands, type ExportHost } from './actions';

function setUp(pluginView = false) {
  const doc = { id: '1', name: 'plan.md', location: { kind: 'workspace', workspaceId: 'w', path: 'Notes/plan.md' }, text: 'stale', savedText: '', bom: false, crlf: false, loaded: true } as OpenDocument;
  const actions = new Map<string, () => unknown>();
  const saved: { name: string; text: Promise<string> }[] = [];
  const toasts: string[] = [];
  const prefs = buildDefaultPreferences('en');
  const host: ExportHost = {
    doc: () => doc,
    stash: () => { doc.text = '---\ntitle: Q3/Q4 review\n---\n# Now\n'; },
    workspace: () => null,
    workspaceById: () => null,
    prefs: () => prefs,
    savePrefs: vi.fn(),
    themes: () => BUILTIN_THEMES,
    preferredMode: () => 'light',
    pluginViewShown: () => pluginView,
    toast: (message) => void toasts.push(message),
    document,
    preferShare: false,
    save: vi.fn(async (blob: Blob, name: string) => (saved.push({ name, text: blob.text() }), name)),
  };
  installExportCommands({ setAction: (id, run) => (actions.set(id, run), true) }, host);
  return { actions, saved, toasts, host };
}

describe('export commands', () => {
  it.each([['export.pdf', 'Export PDF'], ['file.print', 'Print']])('%s opens the print dialog titled %s', async (id, title) => {
    const { actions } = setUp();
    const run = actions.get(id)!();
    const dialog = document.querySelector('.print-dialog')!;
    expect(dialog.querySelector('.modal-title')!.textContent).toBe(title);
    (dialog.querySelector('.modal-close') as HTMLElement).click();
    await run;
    expect(document.querySelector('.print-dialog')).toBeNull();
  });

  it('store the editor text first and name the HTML file after the title', async () => {
    const { actions, saved } = setUp();
    await actions.get('export.html')!();
    expect(saved[0]!.name).toBe('Q3-Q4 review.html');
    const html = await saved[0]!.text;
    expect(html).toContain('<title>Q3/Q4 review</title>');
    expect(html).toContain('Now</h1>');
    await actions.get('export.markdown')!();
    expect(saved[1]!.name).toBe('plan.md');
    expect(await saved[1]!.text).toBe('---\ntitle: Q3/Q4 review\n---\n# Now\n');
  });

  it('export.docx asks for the link mode, stores it and saves the title as .docx; cancelling saves nothing', async () => {
    const { actions, saved, host } = setUp();
    host.prefs().docxLinkMode = 'velk';
    const cancelled = actions.get('export.docx')!();
    let select = document.querySelector<HTMLSelectElement>('select[name="docxLinkMode"]')!;
    expect(select.value).toBe('velk');
    expect(Array.from(select.options).map((o) => o.value)).toEqual(['relative', 'velk', 'text']);
    (document.querySelector('.modal-close') as HTMLElement).click();
    await cancelled;
    expect(saved).toEqual([]);
    const run = actions.get('export.docx')!();
    select = document.querySelector<HTMLSelectElement>('select[name="docxLinkMode"]')!;
    select.value = 'text';
    Array.from(document.querySelectorAll<HTMLButtonElement>('.modal button')).find((b) => b.textContent === 'Export')!.click();
    await run;
    expect(host.prefs().docxLinkMode).toBe('text');
    expect(host.savePrefs).toHaveBeenCalled();
    expect(saved.map((s) => s.name)).toEqual(['Q3-Q4 review.docx']);
  });

  it.each(['export.html', 'export.htmlPlain', 'export.markdown', 'export.pdf', 'export.docx'])('%s refuses in a plugin view', async (id) => {
    const { actions, host, toasts } = setUp(true);
    await actions.get(id)!();
    expect(host.save).not.toHaveBeenCalled();
    expect(document.querySelector('.print-dialog')).toBeNull();
    expect(toasts).toEqual(['This is a plugin view. Switch back to a document to export, or use the CSV button on a data view.']);
  });
});
