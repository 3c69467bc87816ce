import { describe, expect, it } from 'vitest';
import { isBuiltinDocPath } from '../fileops/protected';
import {
  EXAMPLES,
  GUIDE_ASSETS_VERSION_KEY,
  GUIDE_DOCUMENTS,
  GUIDE_ILLUSTRATIONS,
  MANUAL_IMAGES,
  MANUAL_PATHS,
  MANUAL_VERSION,
  MANUAL_VERSION_KEY,
  PROTECTED_DOCUMENTS,
} from './catalog';
import { freeName, GuideInstaller, LEFTOVERS, type Leftover } from './install';
import { echoTexts, MemoryWorkspace, memoryMarkers } from './test-support';

function setup(options: { markers?: Record<string, unknown>; imageFails?: boolean; missing?: Set<string>; leftovers?: Leftover[]; language?: () => 'en' | 'zh' } = {}) {
  const workspace = new MemoryWorkspace();
  const markers = memoryMarkers(options.markers);
  const installer = new GuideInstaller({
    texts: echoTexts(options.missing),
    markers,
    language: options.language ?? (() => 'en'),
    fetchImage: async (name) => {
      if (options.imageFails) throw new Error('offline');
      return new Blob([name]);
    },
    ...(options.leftovers ? { leftovers: options.leftovers } : {}),
  });
  return { workspace, markers, installer };
}

const ALL_DOCS_AND_IMAGES = GUIDE_DOCUMENTS.length + MANUAL_IMAGES.length;
const manualPage = MANUAL_PATHS[1]!;
const example = EXAMPLES[0]!;

describe('the guide lists', () => {
  it('hold 51 documents whose read-only ones are exactly the protected paths', () => {
    expect(GUIDE_DOCUMENTS).toHaveLength(51);
    expect(new Set(GUIDE_DOCUMENTS).size).toBe(51);
    expect(GUIDE_DOCUMENTS.filter(isBuiltinDocPath)).toEqual([...PROTECTED_DOCUMENTS]);
    expect(EXAMPLES.at(-1)).toMatch(/表格样例集\.md$/);
  });
});

describe('installGuides', () => {
  it('writes every document and image in order, then sets the version; a second start writes nothing', async () => {
    const { workspace, markers, installer } = setup();
    expect(await installer.installGuides(workspace)).toBe(true);
    expect(workspace.writes).toHaveLength(ALL_DOCS_AND_IMAGES);
    expect(workspace.writes.slice(0, GUIDE_DOCUMENTS.length)).toEqual([...GUIDE_DOCUMENTS]);
    expect(markers.data.get(MANUAL_VERSION_KEY)).toBe(MANUAL_VERSION);
    await workspace.files.delete(manualPage);
    workspace.writes = [];
    expect(await installer.installGuides(workspace)).toBe(false);
    expect(workspace.writes).toEqual([]);
    expect(await workspace.exists(manualPage)).toBe(false);
  });

  it.each([
    ['a skipped (unsaved, open) page', { skip: manualPage }],
    ['a failing write', { fail: manualPage }],
  ])('leaves %s alone, writes the rest and sets the version', async (_, { skip, fail }: { skip?: string; fail?: string }) => {
    const { workspace, markers, installer } = setup({ markers: { [MANUAL_VERSION_KEY]: '2020-01-01.1' } });
    workspace.files.set(manualPage, 'edited');
    if (fail) workspace.failing.add(fail);
    expect(await installer.installGuides(workspace, (path) => path === skip)).toBe(true);
    expect(workspace.files.get(manualPage)).toBe('edited');
    expect(workspace.writes).toHaveLength(ALL_DOCS_AND_IMAGES - 1);
    expect(markers.data.get(MANUAL_VERSION_KEY)).toBe(MANUAL_VERSION);
  });

  it('writes the guides again in the new language after the interface switched language', async () => {
    let language: 'en' | 'zh' = 'en';
    const { workspace, installer } = setup({ language: () => language });
    expect(await installer.installGuides(workspace)).toBe(true);
    expect(workspace.files.get(manualPage)).toBe(`en:${manualPage}`);
    expect(await installer.installGuides(workspace)).toBe(false);
    language = 'zh';
    expect(await installer.installGuides(workspace)).toBe(true);
    expect(workspace.files.get(manualPage)).toBe(`zh:${manualPage}`);
    expect(await installer.installGuides(workspace)).toBe(false);
  });

  it('keeps a changed example on an upgrade but not on a reset', async () => {
    const { workspace, installer } = setup();
    workspace.files.set(example, 'my own version');
    await installer.installGuides(workspace);
    expect(workspace.files.get(example)).toBe('my own version');
    expect(await installer.resetGuides(workspace)).toBe(GUIDE_DOCUMENTS.length);
    expect(workspace.files.get(example)).toBe(`en:${example}`);
  });

  it('stores no version when nothing could be written, so the next start tries again', async () => {
    const { workspace, markers, installer } = setup({ imageFails: true, missing: new Set(GUIDE_DOCUMENTS) });
    expect(await installer.installGuides(workspace)).toBe(false);
    expect(markers.data.has(MANUAL_VERSION_KEY)).toBe(false);
  });

  it('counts a marker it cannot read as another version', async () => {
    const { workspace } = setup();
    const broken = new GuideInstaller({
      texts: echoTexts(),
      markers: { get: () => Promise.reject(new Error('blocked')), set: () => Promise.reject(new Error('blocked')) },
      language: () => 'zh',
      fetchImage: async () => new Blob(['x']),
    });
    expect(await broken.installGuides(workspace)).toBe(true);
    expect(workspace.files.get(manualPage)).toBe(`zh:${manualPage}`);
  });
});

describe('installGuideAssets', () => {
  it('writes the illustrations once per version, and again for a deleted one', async () => {
    const { workspace, markers, installer } = setup();
    expect(await installer.installGuideAssets(workspace)).toBe(true);
    expect(workspace.writes).toHaveLength(GUIDE_ILLUSTRATIONS.length);
    expect(markers.data.get(GUIDE_ASSETS_VERSION_KEY)).toBe('1');
    expect(await installer.installGuideAssets(workspace)).toBe(false);
    workspace.files.delete(`Velk Guides/assets/${GUIDE_ILLUSTRATIONS[0]}`);
    workspace.writes = [];
    expect(await installer.installGuideAssets(workspace)).toBe(true);
    expect(workspace.writes).toEqual([`Velk Guides/assets/${GUIDE_ILLUSTRATIONS[0]}`]);
  });
});

describe('leftovers of earlier versions', () => {
  it('none are known to this build', () => {
    expect(LEFTOVERS).toEqual([]);
  });

  it('renames a former file and its mentions, choosing a free copy name when the current one exists', async () => {
    const from = 'Velk Guides/示例/旧主页.md';
    const to = 'Velk Guides/示例/壁纸主页.md';
    const { workspace, installer } = setup({ leftovers: [{ from, to }] });
    workspace.files.set(from, 'old page');
    workspace.files.set(to, 'see [[旧主页]]');
    workspace.files.set('Velk Guides/示例/壁纸主页-旧副本.md', 'taken');
    await installer.renameLeftovers(workspace);
    expect(workspace.files.has(from)).toBe(false);
    expect(workspace.files.get('Velk Guides/示例/壁纸主页-旧副本-2.md')).toBe('old page');
    expect(workspace.files.get(to)).toBe('see [[壁纸主页]]');
  });

  it('freeName counts from 2', async () => {
    const { workspace } = setup();
    expect(await freeName(workspace, 'a.md')).toBe('a.md');
    workspace.files.set('a.md', '');
    expect(await freeName(workspace, 'a.md')).toBe('a-旧副本.md');
  });
});
