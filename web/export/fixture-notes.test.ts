// The export commands over a real folder of notes (tests/export-notes) with the real link
// index: the written file is read back by an outside HTML parser (Python's), as another program
// would read it. (Word needs the web view's image decoding: tests/e2e/export-notes.sh.)
import '../editor/dom-test-support';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import type { OpenDocument } from '../documents/manager';
import { MetadataCache } from '../index/metadata-cache';
import { Vault } from '../index/vault';
import { buildDefaultPreferences } from '../prefs/preferences';
import { BUILTIN_THEMES } from '../themes/builtin';
import type { Workspace } from '../workspace/types';
import { installExportCommands, type ExportHost } from './actions';

const FOLDER = join(__dirname, '../../tests/export-notes');

function filesBelow(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? filesBelow(full) : [relative(FOLDER, full)];
  });
}

async function setUp() {
  const paths = filesBelow(FOLDER);
  const bytes = (path: string) => readFileSync(join(FOLDER, path));
  const workspace = {
    id: 'notes', kind: 'folder',
    readBlob: async (path: string) => (paths.includes(path) ? new Blob([bytes(path)]) : null),
    readText: async (path: string) => bytes(path).toString('utf8'),
  } as unknown as Workspace;
  const vault = new Vault({ list: async () => paths.map((path) => ({ path, mtime: 1, size: bytes(path).length })), read: async (path) => bytes(path).toString('utf8') });
  const metadata = new MetadataCache();
  metadata.bindVault(vault);
  vi.useFakeTimers();
  await vault.refresh();
  metadata.finishRestore();
  await vi.advanceTimersByTimeAsync(500);
  vi.useRealTimers();
  const doc = { id: '1', name: 'Start here.md', location: { kind: 'workspace', workspaceId: 'notes', path: 'Start here.md' }, text: bytes('Start here.md').toString('utf8'), savedText: '', bom: false, crlf: false, loaded: true } as OpenDocument;
  const saved = new Map<string, Blob>();
  const host: ExportHost = {
    doc: () => doc, stash: () => undefined, workspace: () => workspace, workspaceById: (id) => (id === 'notes' ? workspace : null),
    prefs: () => buildDefaultPreferences('en'), themes: () => BUILTIN_THEMES, preferredMode: () => 'light', pluginViewShown: () => false,
    toast: () => undefined, document, preferShare: false,
    save: async (blob, name) => (saved.set(name, blob), name),
    resolveLink: (target, sourcePath) => metadata.getFirstLinkpathDest(target, sourcePath)?.path ?? null,
  };
  const actions = installExportCommands({ setAction: () => true }, host);
  return { actions, saved, dir: mkdtempSync(join(tmpdir(), 'export-notes-')) };
}

const HTML_READER = `
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(); self.ids = set(); self.links = []; self.images = []; self.embeds = 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs); cls = a.get('class') or ''
        if 'id' in a: self.ids.add(a['id'])
        if tag == 'a' and 'internal-link' in cls.split(): self.links.append((a.get('href'), 'is-unresolved' in cls.split()))
        if tag == 'img': self.images.append(a.get('src', '')[:23])
        if 'md-embed-body' in cls.split(): self.embeds += 1
r = Reader(); r.feed(open(sys.argv[1], encoding='utf-8').read())
for href, unresolved in r.links:
    jump = href.startswith('#') and href != '#'
    print('link', href, 'unresolved' if unresolved else 'resolved', ('to-' + ('present' if href[1:] in r.ids else 'missing')) if jump else '')
for src in r.images: print('img', src)
print('embeds', r.embeds)
`;

describe('exports of a folder of notes, read back by other programs', () => {
  it('HTML: notes, headings and images resolve as in the editor', async () => {
    const { actions, saved, dir } = await setUp();
    await actions.exportHtml(true);
    const file = join(dir, 'tour.html');
    writeFileSync(file, await saved.get('Export tour.html')!.text());
    const report = execFileSync('python3', ['-c', HTML_READER, file]).toString().trim().split('\n').map((line) => line.trim());
    expect(report).toEqual(expect.arrayContaining([
      'link Callouts.md resolved', 'link Topics/Deep%20note.md resolved', 'link #results resolved to-present', 'link # unresolved',
      'embeds 1',
    ]));
    // The photo by name from the attachments folder, and again inside the embedded note.
    const images = report.filter((line) => line.startsWith('img'));
    expect(images).toEqual(['img data:image/jpeg;base64,', 'img data:image/jpeg;base64,']);
  }, 60_000);
});
