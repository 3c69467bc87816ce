import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { defaultCaptionSettings } from '../image-layout';
import { autoGalleryPlan, captionedImageCount, galleryColumns, imageAtCursor, imageSizePlan, standaloneImages, writeCaptionNumbering, writeImageSettings } from './images';

function state(doc: string): EditorState {
  const at = doc.indexOf('‸');
  return EditorState.create({ doc: doc.replace('‸', ''), selection: EditorSelection.cursor(at) });
}
const after = (s: EditorState, spec: TransactionSpec | null) => (spec ? s.update(spec).state.doc.toString() : null);
const apply = (text: string, edits: { from: number; to: number; insert: string }[]) =>
  [...edits].sort((a, b) => b.from - a.from).reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

describe('image settings', () => {
  it.each([
    ['![old|300x200|nocap](a.png)‸', { width: 20000, caption: 'New', align: 'center' as const }, '![New|center|10000|nocap](a.png)'],
    ['![Photo|300x200](a.png)‸', { width: 300, caption: 'Photo', align: null }, '![Photo|300x200](a.png)'],
    ['x ‸![[p.png]]', { width: 33.6, caption: '', align: 'left' as const }, 'x ![[p.png|left|40]]'],
    ['![[p.png|Photo|400]]‸', { width: null, caption: '', align: null }, '![[p.png]]'],
  ])('%s', (doc, settings, expected) => {
    const s = state(doc);
    expect(after(s, writeImageSettings(imageAtCursor(s)!, settings))).toBe(expected);
  });

  it('finds the image under the cursor before the first on the line, and ignores note embeds', () => {
    const s = state('![a](1.png) ![b](2.p‸ng)');
    expect(imageAtCursor(s)!.src).toBe('2.png');
    expect(imageAtCursor(state('![[Note]] text‸'))).toBeNull();
  });
});

describe('figure numbering', () => {
  const on = { ...defaultCaptionSettings, enabled: true, prefix: 'Fig', start: 3 };
  it.each([
    ['text‸', on, '<!-- velk-caption number=on start=3 prefix="Fig" sep="·" -->\ntext'],
    ['---\na: 1\n---\ntext‸', on, '---\na: 1\n---\n<!-- velk-caption number=on start=3 prefix="Fig" sep="·" -->\ntext'],
    ['a\n<!-- velk-caption number=on -->\nb‸', { ...on, start: 1 }, 'a\n<!-- velk-caption number=on start=1 prefix="Fig" sep="·" -->\nb'],
    ['a\n<!-- velk-caption number=on -->\nb‸', { ...on, enabled: false }, 'a\nb'],
    ['text‸', { ...on, enabled: false }, null],
  ])('%j', (doc, settings, expected) => {
    const s = state(doc);
    expect(after(s, writeCaptionNumbering(s, settings))).toBe(expected);
  });

  it('counts images whose caption shows, outside code', () => {
    expect(captionedImageCount('![plain](a.png)\n![Photo|300](b.png)\n![[c.png|Photo]]\n```\n![Photo|300](d.png)\n```')).toBe(2);
  });
});

describe('image sizes', () => {
  const text = '![icon](icon.png)\n![wide|left|800x600|nocap](w.png)\ntext ![inline](i.png)\n![[Note]]\n```\n![c](c.png)\n```\n![[p.png]]';
  const images = standaloneImages(text, { from: 0, to: text.length }, false);
  const natural = (widths: Record<string, number>) => (image: { src: string }) => widths[image.src] ?? null;

  it('changes only standalone images', () => {
    expect(images.map((i) => i.src)).toEqual(['icon.png', 'w.png', 'p.png']);
  });

  it.each([
    [{ noEnlarge: true, overwrite: false }, '![icon](icon.png)\n![wide|left|800x600|nocap](w.png)', '![[p.png|480]]', 2],
    [{ noEnlarge: false, overwrite: false }, '![icon|480](icon.png)\n![wide|left|800x600|nocap](w.png)', '![[p.png|480]]', 1],
    [{ noEnlarge: true, overwrite: true }, '![icon](icon.png)\n![wide|left|480|nocap](w.png)', '![[p.png|480]]', 1],
  ])('%j', (options, head, tail, skipped) => {
    const plan = imageSizePlan(images, { width: 480, ...options }, natural({ 'icon.png': 64, 'w.png': 1200 }));
    const out = apply(text, plan.edits);
    expect(out.startsWith(head)).toBe(true);
    expect(out.endsWith(tail)).toBe(true);
    expect(plan.skipped).toBe(skipped);
  });
});

describe('automatic galleries', () => {
  it.each([
    [[null, null], 760, 2],
    [[150, 150, 150], 760, 4],
    [[1000], 2000, 4],
    [[500], 100, 2],
  ])('columns for widths %j in %i px', (widths, content, columns) => {
    expect(galleryColumns(widths, content)).toBe(columns);
  });

  it('wraps runs, avoids a lone remainder and leaves captioned images and existing galleries', () => {
    const img = (n: number) => `![](${n}.png)`;
    const text = [img(1), '', img(2), img(3), img(4), img(5), img(6), 'text', img(7), '![Photo|300](c.png)', img(8),
      '<!-- velk-gallery columns=2 gap=8 -->', img(9), img(10), '<!-- /velk-gallery -->', img(11)].join('\n');
    const plan = autoGalleryPlan(text, { from: 0, to: text.length }, 300, () => null);
    // Six images in two columns: four would leave two, so the run splits 4 + 2.
    expect(plan).toMatchObject({ images: 6, galleries: 2, columns: [2, 2], captionedSkipped: 1 });
    expect(apply(text, plan.edits).split('\n').slice(0, 12)).toEqual([
      '<!-- velk-gallery columns=2 gap=8 -->', img(1), '', img(2), img(3), img(4), '<!-- /velk-gallery -->',
      '<!-- velk-gallery columns=2 gap=8 -->', img(5), img(6), '<!-- /velk-gallery -->', 'text',
    ]);
  });

  it('takes one image less rather than leave a single one', () => {
    const text = Array.from({ length: 5 }, (_, i) => `![](${i}.png)`).join('\n');
    const plan = autoGalleryPlan(text, { from: 0, to: text.length }, 300, () => null);
    expect(plan.galleries).toBe(2);
    expect(plan.images).toBe(5);
    expect(apply(text, plan.edits).split('\n').filter((l) => l.startsWith('<!-- velk')).length).toBe(2);
  });
});
