import { describe, expect, it, vi } from 'vitest';
import { manageWorkspaces, type ManageDialogHost, type ManagedWorkspace } from './manage-dialog';
import { showStorageHint, STORAGE_HINT_KEY } from './storage-hint';
import { FakeFolder, fakeLibrary } from './test-support';

function dialog(rows: ManagedWorkspace[], overrides: Partial<ManageDialogHost> = {}) {
  let body!: HTMLElement;
  let className = '';
  let current = rows;
  const host: ManageDialogHost = {
    document,
    rows: () => current,
    android: false,
    switchTo: vi.fn(async () => {}),
    setDefault: vi.fn(),
    reveal: vi.fn(async () => {}),
    forget: vi.fn(async (id: string) => void (current = current.filter((row) => row.workspace.id !== id))),
    openFolder: vi.fn(async () => {}),
    open: vi.fn(async (options) => {
      body = options.body;
      className = options.className;
      options.onOpen(() => {});
    }),
    error: vi.fn(),
    ...overrides,
  };
  void manageWorkspaces(host);
  const row = (id: string) => body.querySelector<HTMLElement>(`[data-workspace-id="${id}"]`)!;
  const buttons = (id: string) => [...row(id).querySelectorAll('button')].map((b) => b.textContent);
  return { host, body: () => body, className: () => className, row, buttons };
}

const library = fakeLibrary();
const notes = new FakeFolder('/home/u/Notes');
const work = new FakeFolder('/home/u/Work');
const view = new FakeFolder('/tmp/view', { ephemeral: true });
const rows: ManagedWorkspace[] = [
  { workspace: library, name: 'Guides', current: false, isDefault: false },
  { workspace: notes, name: 'Notes', current: true, isDefault: false },
  { workspace: work, name: 'Work', current: false, isDefault: true },
  { workspace: view, name: 'view', current: false, isDefault: false },
];

describe('Manage Workspaces', () => {
  it('lists every workspace but temporary views, with badges, kinds and actions', () => {
    const d = dialog(rows);
    expect(d.className()).toBe('modal-wide');
    expect([...d.body().querySelectorAll<HTMLElement>('.workspace-row')].map((r) => r.dataset.workspaceId)).toEqual(['library', notes.id, work.id]);
    expect(d.buttons('library')).toEqual(['Switch']);
    expect(d.row('library').textContent).toContain('In-app storage; uninstalling or clearing app data loses it');
    expect(d.buttons(notes.id)).toEqual(['Set as default', 'Show in file manager', 'Remove from list']);
    expect(d.row(notes.id).querySelector('.workspace-row-name')!.textContent).toBe('NotesCurrent');
    expect(d.row(notes.id).textContent).toContain('Folder on disk/home/u/Notes');
    expect(d.buttons(work.id)).toEqual(['Switch', 'Show in file manager', 'Remove from list']);
    expect(d.row(work.id).querySelector('.workspace-badge-default')).not.toBeNull();
  });

  it('runs an action and redraws', async () => {
    const d = dialog(rows);
    d.row(work.id).querySelector<HTMLButtonElement>('.workspace-forget')!.click();
    await vi.waitFor(() => expect(d.body().querySelector(`[data-workspace-id="${work.id}"]`)).toBeNull());
    expect(d.host.forget).toHaveBeenCalledWith(work.id);
    d.row(notes.id).querySelector<HTMLButtonElement>('.workspace-reveal')!.click();
    await vi.waitFor(() => expect(d.host.reveal).toHaveBeenCalledWith('/home/u/Notes'));
  });

  it('leaves the library out on Android', () => {
    const d = dialog(rows, { android: true });
    expect(d.body().querySelector('[data-workspace-id="library"]')).toBeNull();
  });
});

describe('the storage hint', () => {
  const storage = () => {
    const data = new Map<string, string>();
    return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
  };

  it('shows once and remembers any choice', async () => {
    const store = storage();
    const parent = document.createElement('div');
    const openFolder = vi.fn();
    const host = { document, parent, storage: store, openFolder, libraryHasUserNotes: async () => false };
    const bar = await showStorageHint({ kind: 'library' }, host);
    expect(bar?.textContent).toContain('Notes currently live in app storage.');
    bar!.querySelector<HTMLButtonElement>('.storage-hint-action')!.click();
    expect(openFolder).toHaveBeenCalled();
    expect(parent.children).toHaveLength(0);
    expect(store.data.get(STORAGE_HINT_KEY)).toBe('1');
    expect(await showStorageHint({ kind: 'library' }, host)).toBeNull();
  });

  it('is not shown, and not asked again, when the library already holds notes', async () => {
    const store = storage();
    const host = { document, parent: document.createElement('div'), storage: store, openFolder: vi.fn(), libraryHasUserNotes: async () => true };
    expect(await showStorageHint({ kind: 'library' }, host)).toBeNull();
    expect(store.data.get(STORAGE_HINT_KEY)).toBe('1');
  });
});
