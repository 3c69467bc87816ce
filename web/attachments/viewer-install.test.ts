import { describe, expect, it } from 'vitest';
import type { OpenDocument } from '../documents';
import type { Workspace } from '../workspace';
import { installAttachmentViewer, type ViewerApp } from './viewer-install';

const note = { id: 'n', name: 'Note.md', location: { kind: 'workspace', workspaceId: 'w', path: 'Note.md' } } as OpenDocument;
const sheet = { id: 'a', name: 'data.csv', location: { kind: 'attachment', workspaceId: 'w', path: 'data.csv' } } as OpenDocument;

/** A split work area: the first pane, the resizer and the second pane, each pane showing what `shows` says. */
function splitApp(shows: [OpenDocument | null, OpenDocument | null], active: OpenDocument) {
  const area = document.createElement('div');
  const panes = [document.createElement('div'), document.createElement('div')] as const;
  area.append(panes[0], document.createElement('div'), panes[1]);
  document.body.replaceChildren(area);
  const workspace = { readBlob: async () => new Blob(['a,b\n1,2\n']) } as unknown as Workspace;
  const app: ViewerApp = {
    docs: { workspaces: new Map([['w', workspace]]) },
    workbench: {
      doc: active,
      pane: { element: panes[0] },
      afterUpdate: null,
      paneAttachment: (pane: 0 | 1) => {
        const doc = shows[pane];
        return doc?.location.kind === 'attachment' ? { doc, element: panes[pane] } : null;
      },
    },
    platform: { isDesktopApp: false },
    prefs: { htmlOpenWith: 'viewer' },
    sidebar: null,
    layout: { workArea: area },
    invoke: undefined,
    toast: () => undefined,
  };
  installAttachmentViewer(app, { openPathInSystemApp: async () => true }, document);
  app.workbench.afterUpdate?.();
  return { panes, shown: () => [...area.querySelectorAll<HTMLElement>('.attachment-viewer:not([hidden])')] };
}

describe('attachment viewers of split panes', () => {
  it.each([
    ['the second pane, focused', [note, sheet], sheet, 1],
    ['the second pane, the first focused', [note, sheet], note, 1],
    ['the first pane, the second focused', [sheet, note], note, 0],
  ] as const)('an attachment in %s shows in a viewer beside that pane', async (_name, shows, active, pane) => {
    const { panes, shown } = splitApp([...shows], active);
    const viewers = shown();
    expect(viewers).toHaveLength(1);
    expect(viewers[0]!.previousElementSibling).toBe(panes[pane]);
    await expect.poll(() => viewers[0]!.querySelector('.attachment-name')?.textContent).toBe('data.csv');
  });

  it('gives each pane its own viewer when both show attachments', () => {
    const { panes, shown } = splitApp([sheet, sheet], sheet);
    expect(shown().map((viewer) => viewer.previousElementSibling)).toEqual([panes[0], panes[1]]);
  });
});
