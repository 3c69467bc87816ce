import { beforeEach, describe, expect, it } from 'vitest';
import { setUiLanguage } from '../i18n/texts';
import { UriRunner, noteName, type UriEditor, type UriHost, type UriWorkspace } from './run';

class FakeWorkspace implements UriWorkspace {
  readonly id = 'ws';
  files = new Map<string, string>();
  folders = new Set<string>();
  async exists(path: string) {
    return this.files.has(path) || this.folders.has(path);
  }
  async writeText(path: string, text: string) {
    this.files.set(path, text);
  }
  async createFolder(path: string) {
    this.folders.add(path);
  }
}

function fixture(options: { write?: boolean; clipboard?: string | Error } = {}) {
  const ws = new FakeWorkspace();
  const notices: [string, string][] = [];
  const logs: string[] = [];
  const commands: string[] = [];
  const cursor: [number, number][] = [];
  let active: string | null = null;
  const editor: UriEditor = {
    text: () => (active ? ws.files.get(active) ?? '' : ''),
    placeCursor: (line, column) => void cursor.push([line, column]),
    appendAtEnd: (text) => active && ws.files.set(active, (ws.files.get(active) ?? '') + text),
    outline: () => false,
  };
  const host: UriHost = {
    uriWrite: () => options.write ?? true,
    notice: (message, kind) => void notices.push([kind, message]),
    log: (message) => void logs.push(message),
    recordUsage: () => {},
    workspace: () => ws,
    openDesktopWorkspace: async () => {},
    openDesktopFile: async () => false,
    openWorkspaceNote: async (_id, path) => {
      active = path;
    },
    uniquePath: async (w, folder, fileName) => {
      const stem = fileName.replace(/\.md$/, '');
      const at = (name: string) => (folder ? `${folder}/${name}` : name);
      let candidate = at(fileName);
      for (let n = 2; await w.exists(candidate); n++) candidate = at(`${stem} ${n}.md`);
      return candidate;
    },
    refreshIndexes: () => {},
    refreshTree: () => {},
    openDailyNote: async () => false,
    readClipboard: async () => {
      if (options.clipboard instanceof Error) throw options.clipboard;
      return options.clipboard ?? '';
    },
    runCommand: (id) => void commands.push(id),
    editor: () => (active ? editor : null),
    authChanged: () => {},
  };
  return { ws, notices, logs, commands, cursor, runner: new UriRunner(host), active: () => active };
}

beforeEach(() => setUiLanguage('en', undefined));

describe('open links', () => {
  it('goes to a heading or block past fenced code, and reports one that is missing', async () => {
    const f = fixture();
    f.ws.files.set('a.md', '```\n# Plan\nx ^b1\n```\n# Plan\ntext ^b1\n');
    await f.runner.run('velk://open?path=a.md&heading=Plan');
    await f.runner.run('velk://open?path=a.md&block=%5Eb1');
    await f.runner.run('velk://open?path=a.md&line=3&ch=2&heading=Plan');
    await f.runner.run('velk://open?path=a.md&heading=Nope');
    expect(f.cursor).toEqual([[5, 1], [6, 1], [3, 2]]);
    expect(f.notices).toEqual([['error', 'Heading not found: Nope']]);
  });

  it('refuses .. and missing notes with the not-found notice and opens nothing', async () => {
    const f = fixture();
    f.ws.files.set('b.md', '');
    await f.runner.run('velk://open?path=x/../b.md');
    await f.runner.run('velk://open?path=none.md');
    expect(f.active()).toBeNull();
    expect(f.notices.map(([, m]) => m)).toEqual(['Note not found: x/../b.md', 'Note not found: none.md']);
  });

  it('exports after opening, and ignores links it cannot read without a notice', async () => {
    const f = fixture();
    f.ws.files.set('a.md', 'x');
    await f.runner.run('velk://export?path=a.md&format=Word');
    await f.runner.run('velk://export?path=a.md&format=epub');
    await f.runner.run('velk://auth?state=1');
    expect(f.commands).toEqual(['export.docx']);
    expect(f.notices).toEqual([]);
    expect(f.logs.filter((l) => l.startsWith('[uri] ignored'))).toHaveLength(2);
  });

  it('shows the cancelled notice for an auth error', async () => {
    const f = fixture();
    await f.runner.run('velk://auth?error=access_denied');
    expect(f.notices).toEqual([['error', 'Dilmo sign-in was cancelled']]);
  });
});

describe('write links', () => {
  it('creates a missing note before appending, unless create=0', async () => {
    const f = fixture();
    await f.runner.run('velk://append?path=inbox/today.md&body=hi');
    expect(f.ws.folders.has('inbox')).toBe(true);
    expect(f.ws.files.get('inbox/today.md')).toBe('hi\n');
    await f.runner.run('velk://append?path=inbox/today.md&body=more');
    expect(f.ws.files.get('inbox/today.md')).toBe('hi\n\nmore\n');
    await f.runner.run('velk://append?path=other.md&create=0&body=x');
    expect(f.ws.files.has('other.md')).toBe(false);
    expect(f.notices.at(-1)).toEqual(['error', 'Note not found: other.md']);
  });

  it('refuses .. in an append path and writes nothing while writing is off', async () => {
    const f = fixture();
    await f.runner.run('velk://append?path=../x.md&body=hi');
    expect(f.notices.at(-1)).toEqual(['error', "That path isn't allowed in a link."]);
    const off = fixture({ write: false });
    await off.runner.run('velk://new?title=a&body=x');
    expect(off.ws.files.size).toBe(0);
    expect(off.notices).toEqual([['error', 'Writing via links is turned off in Preferences.']]);
  });

  it('names new notes from the last title segment and numbers repeats', async () => {
    const f = fixture();
    await f.runner.run('velk://new?title=a/b:c&body=x');
    await f.runner.run('velk://new?body=y');
    await f.runner.run('velk://new?body=z&folder=sub');
    await f.runner.run('velk://new');
    expect([...f.ws.files.entries()]).toEqual([
      ['b:c.md', 'x\n'],
      ['Capture.md', 'y\n'],
      ['sub/Capture.md', 'z\n'],
      ['Capture 2.md', ''],
    ]);
    expect(f.notices.at(0)).toEqual(['success', 'Saved “b:c”.']);
    expect(noteName('x\\\u0007 name ')).toBe('name');
  });

  it('reads the clipboard and refuses a failed or blank read, or text over 8 KB', async () => {
    const cases: [string | Error, string][] = [
      [new Error('no'), "Couldn't read the clipboard."],
      [' \n', 'The clipboard is empty.'],
      ['x'.repeat(8193), "This link's content is too long (over 8 KB). Use the clipboard instead."],
    ];
    for (const [clipboard, notice] of cases) {
      const f = fixture({ clipboard });
      await f.runner.run('velk://new?clipboard=1');
      expect(f.notices).toEqual([['error', notice]]);
      expect(f.ws.files.size).toBe(0);
    }
    const ok = fixture({ clipboard: 'from clip' });
    await ok.runner.run('velk://new?clipboard=true&title=c');
    expect(ok.ws.files.get('c.md')).toBe('from clip\n');
  });

  it('turns a thrown error into the failure notice', async () => {
    const f = fixture();
    f.ws.writeText = async () => {
      throw new Error('disk full');
    };
    await expect(f.runner.run('velk://new?title=a&body=x')).resolves.toBeUndefined();
    expect(f.notices).toEqual([['error', "Couldn't complete that link action."]]);
  });
});
