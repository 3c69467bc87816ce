import { describe, expect, it } from 'vitest';
import { charCount, fileSize, flattenInline, previewBlocks, sizeClass, sortEntries, type FolderEntry } from './entries';
import { effectiveLayout, folderGrid, layoutItems, snapSize, windowed } from './layout';

const t = (zh: string, en: string) => `${zh}|${en}`;
const entry = (name: string, kind: FolderEntry['kind']): FolderEntry => ({ name, path: name, kind, size: 0, mtime: 0 });

describe('folder entries', () => {
  it('sorts folders, notes, images, then files, each in natural order, without hidden names', () => {
    const sorted = sortEntries([entry('b.png', 'image'), entry('note10.md', 'note'), entry('x.pdf', 'file'), entry('Note2.md', 'note'), entry('.git', 'folder'), entry('sub', 'folder'), entry('node_modules', 'folder')]);
    expect(sorted.map((e) => e.name)).toEqual(['sub', 'Note2.md', 'note10.md', 'b.png', 'x.pdf']);
  });

  it.each([[0, 160], [1199, 160], [1200, 220], [5999, 340], [11999, 470], [12000, 600]])('size class of %i bytes is %i px', (bytes, height) => {
    expect(sizeClass(bytes).height).toBe(height);
  });

  it('reads preview blocks: front matter, fences, tables, quotes and lists', () => {
    const text = [
      '---', 'title: x', '---', '# Head **bold**', '', '---', '> [!note] Called out', '- [x] done [[a/b#h|shown]] and [[c#sec]]',
      '| a | b |', '| --- | --- |', '| 1 | [t](u) |', '```js', 'let a = 1;', '', 'let b;', '```', 'Plain <b>html</b>&nbsp;x ![[img.png]] ![i](p.png) <!-- gone -->',
    ].join('\n');
    expect(previewBlocks(text)).toEqual([
      { kind: 'heading', text: 'Head bold' },
      { kind: 'text', text: 'Called out' },
      { kind: 'list', text: 'done shown and c' },
      { kind: 'text', text: 'a · b' },
      { kind: 'text', text: '1 · t' },
      { kind: 'code', text: 'let a = 1; let b;' },
      { kind: 'text', text: 'Plain html x' },
    ]);
    expect(previewBlocks(Array.from({ length: 40 }, (_, i) => `line ${i}`).join('\n'))).toHaveLength(24);
    expect(flattenInline('[[#Only heading]]')).toBe('Only heading');
  });

  it('writes sizes and character counts', () => {
    expect([fileSize(999), fileSize(2048), fileSize(20480), fileSize(3 * 1048576)]).toEqual(['999 B', '2.0 KB', '20 KB', '3.0 MB']);
    expect([charCount(300, t), charCount(4500, t), charCount(60000, t)]).toEqual(['约 100 字|~100 chars', '约 1.5k 字|~1.5k chars', '约 20k 字|~20k chars']);
  });
});

describe('folder browser layout', () => {
  it('lays folders in 198 px columns and cards in columns of the card width', () => {
    expect(folderGrid(5, 1000).columns).toBe(4);
    expect(folderGrid(5, 1006).columns).toBe(5);
    expect(folderGrid(5, 100).columns).toBe(1);
    const cards = layoutItems({ layout: 'cards', width: 1000, windowWidth: 1200, size: 220, heights: [0, 0, 0, 0, 0] });
    expect(cards.columns).toBe(4);
    expect(cards.boxes[4]!.y).toBeGreaterThan(cards.boxes[3]!.y);
    expect(cards.boxes[0]!.h).toBe(Math.max(150, Math.round((cards.boxes[0]!.w * 2) / 3)));
  });

  it('puts each masonry item in the shortest column and keeps the same items as cards', () => {
    const m = layoutItems({ layout: 'masonry', width: 500, windowWidth: 1200, size: 220, heights: [300, 100, 100, 100] });
    expect(m.columns).toBe(2);
    expect(m.boxes.map((b) => b.x === m.boxes[0]!.x)).toEqual([true, false, false, false]);
    expect(m.boxes[3]!.y).toBe(14 + 2 * 112);
    expect(m.boxes).toHaveLength(4);
  });

  it('offers masonry only above 760 px, snaps sizes and narrows cards on small windows', () => {
    expect([effectiveLayout('masonry', 700), effectiveLayout('masonry', 761), effectiveLayout('cards', 500)]).toEqual(['list', 'masonry', 'cards']);
    expect([snapSize(200), snapSize('390'), snapSize('x'), snapSize(1000)]).toEqual([220, 400, 220, 400]);
    const narrow = layoutItems({ layout: 'cards', width: 600, windowWidth: 600, size: 400, heights: [0] });
    expect(narrow.boxes[0]!.w).toBeLessThanOrEqual(600 - 20);
    expect(layoutItems({ layout: 'list', width: 600, windowWidth: 600, size: 400, heights: [0, 0] }).boxes[1]!.y).toBe(6 + 49);
  });

  it('keeps only the boxes near the visible area of a folder of 500 notes', () => {
    const { boxes } = layoutItems({ layout: 'list', width: 800, windowWidth: 1200, size: 220, heights: new Array(500).fill(0) });
    const shown = windowed(boxes, 10000, 600);
    expect(shown.length).toBeLessThan(40);
    expect(shown[0]).toBeGreaterThan(130);
  });
});
