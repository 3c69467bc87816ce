// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { HIDE_PICTURES, pictureRects, stripMarkup, stripRange, type BlockBox, type StripSource } from './strips';

const block = (top: number, bottom: number, sticky = false): BlockBox => ({ top, bottom, marginTop: 10, marginBottom: 12, sticky });

// Five blocks of 100 px with 20 px between them, content starting at 30.
const blocks = [block(40, 140), block(160, 260), block(280, 380), block(400, 500), block(520, 620)];

describe('stripRange', () => {
  it.each([
    ['a strip inside the third block takes it and the block before', 300, 360, { first: 1, last: 2 }],
    ['a strip across two blocks takes both and the one before', 250, 450, { first: 0, last: 3 }],
    ['the first strip starts at the first block', 0, 100, { first: 0, last: 0 }],
    ['a strip past the end takes the last block only', 700, 800, { first: 4, last: 4 }],
    ['a gap between blocks near one takes its neighbours', 262, 270, { first: 0, last: 2 }],
  ])('%s', (_name, from, to, range) => {
    expect(stripRange(blocks, from, to)).toEqual(range);
  });

  it('never starts right after a block the next one may depend on', () => {
    const withFloat = [block(40, 140), block(160, 160, true), block(160, 260, true), block(280, 380), block(400, 500)];
    expect(stripRange(withFloat, 420, 480)).toEqual({ first: 1, last: 4 });
  });

  it('an empty note has an empty range', () => {
    expect(stripRange([], 0, 100)).toEqual({ first: 0, last: -1 });
  });
});

describe('stripMarkup', () => {
  const source = (list: BlockBox[]): StripSource => ({
    prefix: '<root><write>', suffix: '</write></root>', contentTop: 30, blocks: list,
    markup: (i) => `<b${i}/>`, tail: '<!--t-->', width: 100, height: 700, pictures: [],
  });
  const spacers = (markup: string) => [...markup.matchAll(/height:([\d.]+)px;min-height:0;max-height:none;margin:([-\d.]+)px 0 ([-\d.]+)px 0/g)]
    .map((m) => ({ height: Number(m[1]), top: Number(m[2]), bottom: Number(m[3]) }));

  it('the blocks before stand in as one box from the content top, the blocks after as one box of their extent', () => {
    const markup = stripMarkup(source(blocks), { first: 2, last: 3 });
    expect(markup.startsWith('<root><write><div')).toBe(true);
    expect(markup).toContain('<b2/><b3/>');
    expect(markup).not.toMatch(/<b[014]\/>/);
    expect(markup.endsWith(`<!--t-->${HIDE_PICTURES}</write></root>`)).toBe(true);
    // Before: from 30 down to the second block's bottom (260), with its bottom margin; after: the fifth block.
    expect(spacers(markup)).toEqual([{ height: 230, top: 0, bottom: 12 }, { height: 100, top: 10, bottom: 12 }]);
  });

  it('the whole range has no stand-ins; an empty range is all one box', () => {
    expect(spacers(stripMarkup(source(blocks), { first: 0, last: 4 }))).toEqual([]);
    expect(spacers(stripMarkup(source(blocks), { first: 5, last: 4 }))).toEqual([{ height: 590, top: 0, bottom: 12 }]);
  });
});

describe('pictureRects', () => {
  const box = { left: 10, top: 20, width: 200, height: 100 };
  it.each([
    ['fill stretches the whole picture over the box', 'fill', { source: [0, 0, 400, 400], target: [10, 20, 200, 100] }],
    ['contain fits it inside, centred', 'contain', { source: [0, 0, 400, 400], target: [60, 20, 100, 100] }],
    ['cover fills the box with its centre', 'cover', { source: [0, 100, 400, 200], target: [10, 20, 200, 100] }],
  ])('%s', (_name, fit, rects) => {
    expect(pictureRects({ ...box, fit }, { width: 400, height: 400 })).toEqual(rects);
  });
});
