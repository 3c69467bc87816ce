import { describe, expect, it } from 'vitest';
import {
  BOUNDS_KEY, DRAFT_KEY, SETTINGS_KEY, insertTag, lineDepth, readBounds, readDraft, readSettings, readTags, sendableImages, shiftLines, writeDraft,
} from './records';

function store(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

describe('stored records', () => {
  it('reads settings with each field falling back on its own', () => {
    expect(readSettings(store({ [SETTINGS_KEY]: '{"opacity":0.2,"sendKey":"x","clipboardGhost":0,"quickSend":"yes","recordSource":null,"recordTime":true,"destination":"new"}' }))).toEqual({
      opacity: 0.78, sendKey: 'enter', blurAction: 'icon', clipboardGhost: true, quickSend: false, recordSource: true, recordTime: true, destination: 'daily',
    });
    expect(readSettings(store({ [SETTINGS_KEY]: '{"opacity":0.4,"sendKey":"mod-enter","blurAction":"stay","clipboardGhost":false}' }))).toMatchObject({ opacity: 0.4, sendKey: 'mod-enter', blurAction: 'stay', clipboardGhost: false });
    expect(readSettings(store({ [SETTINGS_KEY]: '[' })).opacity).toBe(0.78);
  });

  it.each([
    ['{"x":1,"y":2,"width":299}', null],
    ['{"x":1,"y":2,"width":300}', { x: 1, y: 2, width: 300 }],
    ['{"x":"1","y":2,"width":400}', null],
    ['[1,2,400]', null],
  ])('bounds %s', (raw, bounds) => expect(readBounds(store({ [BOUNDS_KEY]: raw }))).toEqual(bounds));

  it('stores a draft of 200000 characters but not one more, deleting the older one', () => {
    const s = store();
    writeDraft(s, 'a'.repeat(200000), [0, 0, 5]);
    expect(readDraft(s)).toEqual({ v: 1, text: 'a'.repeat(200000), done: [0] });
    writeDraft(s, 'a'.repeat(200001), []);
    expect(s.map.has(DRAFT_KEY)).toBe(false);
    writeDraft(s, 'x\r\ny', [1]);
    expect(readDraft(s)).toEqual({ v: 1, text: 'x\ny', done: [1] });
    s.map.set(DRAFT_KEY, '{"text":"  ","done":[]}');
    expect(readDraft(s)).toBeNull();
  });

  it('keeps at most four non-empty tags', () => {
    expect(readTags(store({ velk_: '' }))).toEqual([]);
    expect(readTags(store({ 'velk.capture.tags': '["a","",3,"b","c","d","e"]' }))).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('composer text rules', () => {
  it.each([
    ['abc', 3, 3, 'abc #idea ', 10],
    ['abc ', 4, 4, 'abc #idea ', 10],
    ['a b', 1, 1, 'a #idea b', 7],
    ['', 0, 0, '#idea ', 6],
  ])('tag into %j at %i', (text, from, to, result, caret) => expect(insertTag(text, from, to, 'idea')).toEqual({ text: result, caret }));

  it('sends an image of exactly 20 MiB and skips one byte more', () => {
    const { send, skipped } = sendableImages([{ size: 20971520 }, { size: 20971521 }]);
    expect(send).toEqual([{ size: 20971520 }]);
    expect(skipped).toEqual([{ size: 20971521 }]);
  });

  it('indents and outdents the touched lines', () => {
    expect(shiftLines('a\nb\nc', 0, 2, false)).toEqual({ text: '  a\n  b\nc', from: 0, to: 7 });
    expect(shiftLines('  a\n\tb', 4, 4, true)).toEqual({ text: '  a\nb', from: 4, to: 4 });
    expect(shiftLines(' a', 0, 0, true)).toEqual({ text: 'a', from: 0, to: 0 });
    expect(lineDepth('\t   x')).toBe(2);
    expect(lineDepth(' '.repeat(40))).toBe(6);
  });
});
