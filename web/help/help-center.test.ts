import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents';
import { GUIDE_DOCUMENTS, HELP_CENTER_PATH } from './catalog';
import { HelpCenter, type HelpDocs } from './help-center';
import { GuideInstaller } from './install';
import { echoTexts, MemoryWorkspace, memoryMarkers } from './test-support';

function openDoc(path: string, text: string, saved = text): OpenDocument {
  return { id: path, name: path, location: { kind: 'workspace', workspaceId: 'library', path }, text, savedText: saved, bom: false, crlf: false, loaded: true, state: {} };
}

function setup(language: 'zh' | 'en' = 'en', open: OpenDocument[] = []) {
  const library = new MemoryWorkspace();
  const texts = echoTexts();
  const docs: HelpDocs = {
    docs: [...open],
    activeId: open[0]?.id ?? null,
    findOpen: (location) => docs.docs.find((d) => d.location.kind === 'workspace' && d.location.path === location.path) ?? null,
    isDirty: (doc) => doc.text !== doc.savedText,
    close: async (doc) => void (docs.docs = docs.docs.filter((d) => d !== doc)),
  };
  const host = {
    docs,
    library: () => library,
    workspaceById: () => library,
    language: () => language,
    events: new EventTarget(),
    openLibraryPath: vi.fn(async (_path: string, _newTab: boolean) => undefined),
    showAgain: vi.fn(async () => undefined),
    redrawTabs: vi.fn(),
    confirm: vi.fn(async () => true),
    success: vi.fn(),
    error: vi.fn(),
    openExternal: vi.fn(),
    onlineDocs: () => 'https://docs.example.test/',
  };
  const installer = new GuideInstaller({ texts, markers: memoryMarkers(), language: () => language, fetchImage: async (n) => new Blob([n]) });
  return { help: new HelpCenter(installer, texts, host), host, library, docs };
}

describe('opening help pages', () => {
  it('opens a topic, falling back to the help centre, after installing the guides', async () => {
    const { help, host, library } = setup();
    await help.openDocPage('  Plugin-SDK ', true);
    expect(host.openLibraryPath).toHaveBeenLastCalledWith('Velk Guides/开发者文档/PLUGIN-SDK.md', true);
    expect(library.files.has(HELP_CENTER_PATH)).toBe(true);
    await help.openDocPage('nope');
    expect(host.openLibraryPath).toHaveBeenLastCalledWith(HELP_CENTER_PATH, false);
  });

  it.each([
    ['zh', ['Velk Guides/语法全览.md', 'Velk Guides/语法全览.md']],
    ['en', ['Velk Guides/Syntax Showcase.md', 'Velk Guides/Markdown Reference.md']],
  ] as const)('the showcase and the reference in %s', async (language, paths) => {
    const { help, host, library } = setup(language);
    await help.openShowcase('syntax');
    await help.openShowcase('reference');
    expect(host.openLibraryPath.mock.calls.map((c) => c[0])).toEqual(paths);
    expect(library.files.get(paths[1])).toBe(`${language}:showcase`);
  });

  it('rewrites an open, unchanged guide and shows it again; an edited one opens unchanged', async () => {
    const clean = openDoc('Velk Guides/Syntax Showcase.md', 'old');
    const edited = openDoc('Velk Guides/Data Views.md', 'mine', 'old');
    const { help, host, library } = setup('en', [clean, edited]);
    await help.openShowcase('syntax');
    expect(clean.text).toBe('en:showcase');
    expect(clean.state).toBeUndefined();
    expect(host.showAgain).toHaveBeenCalledWith(clean);
    await help.openDataViewGuide();
    expect(edited.text).toBe('mine');
    expect(library.files.has('Velk Guides/Data Views.md')).toBe(false);
  });
});

describe('resetBuiltinDocs', () => {
  it('restores everything, closes the open copies and counts the welcome guide', async () => {
    const page = openDoc(HELP_CENTER_PATH, 'edited', 'old');
    const mine = openDoc('My note.md', 'text');
    const { help, host, library, docs } = setup('en', [page, mine]);
    await help.resetBuiltinDocs();
    expect(docs.docs).toEqual([mine]);
    expect(library.files.get('Welcome to Velk.md')).toContain('# Welcome to Velk');
    expect(library.files.get(HELP_CENTER_PATH)).toBe(`en:${HELP_CENTER_PATH}`);
    expect(host.success).toHaveBeenCalledWith(`Restored ${GUIDE_DOCUMENTS.length + 1} built-in documents`);
    expect(GUIDE_DOCUMENTS.length + 1).toBe(52);
  });

  it('changes nothing when declined', async () => {
    const { help, host, library } = setup();
    host.confirm.mockResolvedValue(false);
    await help.resetBuiltinDocs();
    expect(library.files.size).toBe(0);
    expect(host.success).not.toHaveBeenCalled();
  });
});

describe('refreshSeededDocs', () => {
  it('reloads open built-in pages without unsaved changes only', async () => {
    const clean = openDoc(HELP_CENTER_PATH, 'old');
    const edited = openDoc('Velk Guides/手册/start.md', 'mine', 'old');
    const { help, library } = setup('en', [clean, edited]);
    library.files.set(HELP_CENTER_PATH, 'new');
    library.files.set('Velk Guides/手册/start.md', 'new');
    await help.refreshSeededDocs(library);
    expect([clean.text, clean.savedText, edited.text]).toEqual(['new', 'new', 'mine']);
  });
});

describe('help commands', () => {
  it('binds the eight commands; online docs open outside', () => {
    const { help, host } = setup();
    const actions = new Map<string, () => unknown>();
    help.installCommands({ setAction: (id, run) => actions.set(id, run) });
    expect([...actions.keys()].sort()).toEqual(
      ['help.dataView', 'help.devDocs', 'help.manual', 'help.markdownReference', 'help.onlineDocs', 'help.resetDocs', 'help.syntaxDemo', 'help.welcome'],
    );
    actions.get('help.onlineDocs')!();
    expect(host.openExternal).toHaveBeenCalledWith('https://docs.example.test/');
  });
});
