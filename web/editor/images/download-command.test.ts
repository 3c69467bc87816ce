import { EditorState, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import type { Workspace } from '../../workspace/types';
import { downloadRemoteImagesCommand, httpFetchImage, type DownloadCommandHost } from './download-command';

const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0]);

function fakeView(text: string) {
  const view = {
    state: EditorState.create({ doc: text }),
    events: [] as string[],
    dispatch(spec: TransactionSpec) {
      view.events.push(String(spec.userEvent));
      view.state = view.state.update(spec).state;
    },
  };
  return view;
}

function host(view: ReturnType<typeof fakeView> | null, over: Partial<DownloadCommandHost> = {}) {
  const notices: [string, string][] = [];
  const stored: string[] = [];
  const h: DownloadCommandHost = {
    hasDocument: () => true,
    view: () => view as unknown as EditorView,
    target: () => ({ workspace: {} as Workspace, docPath: 'n.md', docName: 'n.md' }),
    fetch: async () => png,
    store: async (file) => (stored.push(file.name), `assets/${file.name}`),
    save: async () => true,
    refresh: () => undefined,
    notify: (message, kind) => notices.push([kind, message]),
    ...over,
  };
  return { h, notices, stored };
}

describe('the download command', () => {
  it.each([
    [{ hasDocument: () => false }, 'Open a document first.'],
    [{ view: () => null }, 'Use this in the editor view.'],
    [{ target: () => null }, 'Save this document to a workspace first so the attachment folder can be resolved.'],
    [{ target: () => 'missing' as const }, 'Could not resolve the current workspace.'],
  ])('refuses before fetching: %#', async (over, message) => {
    const fetched: string[] = [];
    const { h, notices } = host(fakeView('![a](https://x.org/a.png)'), { ...over, fetch: async (url) => (fetched.push(url), png) });
    expect(await downloadRemoteImagesCommand(h)).toBe(false);
    expect(notices.map((n) => n[1])).toEqual([message]);
    expect(fetched).toEqual([]);
  });

  it('rewrites the note as it is after the downloads, in one image transaction, and reports a/b', async () => {
    const view = fakeView('![a](https://x.org/a.png)\n![b](https://x.org/b.png)');
    const { h, notices, stored } = host(view, {
      fetch: async (url) => {
        view.dispatch({ changes: { from: 0, insert: 'typed ' } });
        if (url.endsWith('b.png')) throw new Error('HTTP 404 Not Found');
        return png;
      },
    });
    expect(await downloadRemoteImagesCommand(h)).toBe(true);
    expect(view.state.doc.toString()).toBe('typed typed ![a](assets/a.png)\n![b](https://x.org/b.png)');
    expect(view.events.filter((e) => e === 'input.image')).toHaveLength(1);
    expect(stored).toEqual(['a.png']);
    expect(notices.at(-1)).toEqual(['success', 'Downloaded 1/2 images into the attachment folder']);
  });

  it('reports a save that fails after the download as a failure', async () => {
    const view = fakeView('![a](https://x.org/a.png)');
    const { h, notices } = host(view, { save: async () => false });
    expect(await downloadRemoteImagesCommand(h)).toBe(false);
    expect(notices.at(-1)).toEqual(['error', 'Downloaded 1 images, but the document could not be saved.']);
    expect(notices.some((n) => n[1].includes('into the attachment folder'))).toBe(false);
  });
});

describe('plain HTTP fetch', () => {
  const respond = (body: BodyInit, status: number, type: string) => async () => new Response(body, { status, headers: { 'content-type': type } });
  it('types the bytes by signature, else by an image or octet-stream content type', async () => {
    const view = fakeView('![a](https://x.org/a)\n![b](https://x.org/b)\n![c](https://x.org/c)\n![d](https://x.org/d)');
    const answers: Record<string, () => Promise<Response>> = {
      'https://x.org/a': respond(png, 200, 'text/plain'),
      'https://x.org/b': respond('raw', 200, 'application/octet-stream'),
      'https://x.org/c': respond('<html>', 200, 'text/html; charset=utf-8'),
      'https://x.org/d': respond('gone', 404, 'text/plain'),
    };
    const { h, notices, stored } = host(view, { fetch: (url) => httpFetchImage(url, (input) => answers[String(input)]!()) });
    await downloadRemoteImagesCommand(h);
    expect(stored).toEqual(['a.png', 'b.png']);
    expect(notices.filter((n) => n[0] === 'error').map((n) => n[1])).toEqual([
      'Could not download “https://x.org/c”: Response is not an image (text/html)',
      'Could not download “https://x.org/d”: HTTP 404',
    ]);
  });
});
