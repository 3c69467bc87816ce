import { describe, expect, it, vi } from 'vitest';
import type { ExportActions } from './actions';
import { exportMembers, type ExportMemberParts } from './app-host';
import type { WordDocuments } from './docx/install';

// The export methods of the application against actions that record what ran.
function members(pluginView: boolean) {
  const ran: string[] = [];
  const record = (name: string) => vi.fn(async () => (ran.push(name), `/saves/${name}`));
  const actions = {
    canExportDocument: () => !pluginView,
    exportHtml: record('html'),
    exportMarkdown: record('markdown'),
    exportDocx: record('docx'),
    openDocxExportDialog: record('docx dialog'),
    exportPdf: record('pdf'),
    openPrintDialog: vi.fn(async (mode: string) => void ran.push(`print dialog ${mode}`)),
    images: { exportLongImage: record('image'), openLongImageDialog: record('image dialog') },
  } as unknown as ExportActions;
  return { ran, app: exportMembers(actions, {} as WordDocuments, {} as ExportMemberParts) };
}

describe('export methods of the application', () => {
  it('export as the commands do, and refuse like them while a plugin view is shown', async () => {
    for (const pluginView of [false, true]) {
      const { ran, app } = members(pluginView);
      const answers = await Promise.all([
        app.exportHtml(), app.exportMarkdown(), app.exportDocx(), app.openDocxExportDialog(),
        app.exportLongImage({}), app.openLongImageDialog(), app.openPrintDialog('pdf'), app.openPrintDialog('print'),
      ]);
      if (pluginView) {
        expect(ran).toEqual(['print dialog print']);
        expect(answers.slice(0, 6)).toEqual([null, null, null, null, null, null]);
      } else {
        expect(ran).toEqual(['html', 'markdown', 'docx', 'docx dialog', 'image', 'image dialog', 'print dialog pdf', 'print dialog print']);
        expect(answers[0]).toBe('/saves/html');
      }
    }
  });
});
