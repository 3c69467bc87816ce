import { describe, expect, it } from 'vitest';
import { effectiveKeys, keyFromEvent, normalizeKey, writeCommandKeys } from './keymap';

describe('key notation', () => {
  it.each([
    ['MOD-SHIFT-K', 'Mod-Shift-k'],
    [' ctrl-alt-Delete ', 'Ctrl-Alt-Delete'],
    ['shift-f5', 'Shift-F5'],
    ['Mod--', 'Mod--'],
    ['mod-ArrowUp', 'Mod-ArrowUp'],
    ['', ''],
  ])('normalizeKey(%j) = %j', (input, expected) => {
    expect(normalizeKey(input)).toBe(expected);
  });

  const ev = (init: Partial<KeyboardEvent>) => ({ key: '', code: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...init });
  it.each([
    [ev({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }), false, 'Mod-Shift-k'],
    [ev({ key: '?', code: 'Slash', ctrlKey: true, shiftKey: true }), false, 'Mod-Shift-/'],
    [ev({ key: 'ф', code: 'KeyA', ctrlKey: true }), false, 'Mod-a'],
    [ev({ key: '%', code: 'Digit5', altKey: true, shiftKey: true }), false, 'Alt-Shift-5'],
    [ev({ key: ' ', code: 'Space', ctrlKey: true }), false, 'Mod-Space'],
    [ev({ key: 'F5' }), false, 'F5'],
    [ev({ key: 'Enter', ctrlKey: true }), false, 'Mod-Enter'],
    [ev({ key: 'j', code: 'KeyJ', ctrlKey: true, metaKey: true }), true, 'Mod-Ctrl-j'],
    [ev({ key: '' }), false, ''],
  ])('keyFromEvent %#', (event, apple, expected) => {
    expect(keyFromEvent(event, apple)).toBe(expected);
  });
});

describe('effective keys', () => {
  it.each([
    [{}, ['Mod-s']],
    [{ 'file.save': 'MOD-ALT-S' }, ['Mod-Alt-s']],
    [{ 'file.save': ['Mod-s', '', 'F2'] }, ['Mod-s', 'F2']],
    [{ 'file.save': null }, []],
    [{ 'file.save': '' }, []],
    [{ 'file.save': [] }, []],
    [{ 'file.save': 42 }, ['Mod-s']],
    [null, ['Mod-s']],
  ])('keymap %j', (keymap, expected) => {
    expect(effectiveKeys(keymap, 'file.save', 'Mod-s')).toEqual(expected);
  });
});

describe('writing keys into the keymap', () => {
  it.each([
    [['Mod-s'], undefined],
    [['MOD-S'], undefined],
    [[], null],
    [['', ''], null],
    [['F2'], 'F2'],
    [['F2', 'f2', 'Mod-s'], ['F2', 'Mod-s']],
  ])('keys %j → %j', (keys, expected) => {
    const keymap: Record<string, string | string[] | null> = { 'file.save': 'F9' };
    writeCommandKeys(keymap, 'file.save', 'Mod-s', keys);
    if (expected === undefined) expect(keymap).not.toHaveProperty('file.save');
    else expect(keymap['file.save']).toEqual(expected);
  });
});
