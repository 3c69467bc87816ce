import { describe, expect, it } from 'vitest';
import { defaultSlashTrigger, findSlashTrigger, normalizeSlashCommands, normalizeSlashTrigger } from './slash';
import { defaultRowItems, defaultToolbarProfile, normalizeToolbarProfile, setToolbarRow, toggleToolbarRow } from './toolbar-profiles';

const enabled = (p: ReturnType<typeof defaultToolbarProfile>) => [p.top.enabled, p.fixed.enabled, p.following.enabled];

describe('toolbar profiles', () => {
  it('defaults switch the expected rows on', () => {
    expect(enabled(defaultToolbarProfile(false, 'default'))).toEqual([true, false, false]);
    expect(enabled(defaultToolbarProfile(true, 'default'))).toEqual([false, true, false]);
    expect(enabled(defaultToolbarProfile(false, 'outline'))).toEqual([false, true, false]);
  });

  it('default rows pin what they should', () => {
    const top = defaultRowItems('top', false, 'default');
    expect(top.at(-1)).toEqual({ type: 'command', id: 'view.readingMode', pinnedRight: true });
    const phone = defaultRowItems('fixed', true, 'default');
    expect(phone.slice(0, 2)).toEqual([
      { type: 'command', id: 'edit.undo', pinned: true },
      { type: 'command', id: 'edit.redo', pinned: true },
    ]);
    // Each call gives a fresh copy.
    expect(defaultRowItems('top', false, 'default')).not.toBe(top);
  });

  it('keeps one row on: top on the desktop, bottom on phones', () => {
    const all = { top: { enabled: true }, fixed: { enabled: true }, following: { enabled: true } };
    expect(enabled(normalizeToolbarProfile(all, false, 'default'))).toEqual([true, false, false]);
    expect(enabled(normalizeToolbarProfile(all, true, 'default'))).toEqual([false, true, false]);
    const noPreferred = { top: { enabled: false }, fixed: { enabled: true }, following: { enabled: true } };
    expect(enabled(normalizeToolbarProfile(noPreferred, false, 'default'))).toEqual([false, true, false]);
  });

  it('normalises the scalar fields', () => {
    const p = normalizeToolbarProfile({ iconSize: 40, centered: true, fixedStyle: 'pill', background: '  #fff ' }, false, 'default');
    expect(p).toMatchObject({ iconSize: 28, layout: 'center', fixedStyle: 'formatbar', background: '#fff' });
    expect(normalizeToolbarProfile({ iconSize: 'big', layout: 'full', centered: true }, false, 'default')).toMatchObject({ iconSize: 18, layout: 'full' });
    expect(normalizeToolbarProfile({ iconSize: 2 }, false, 'default').iconSize).toBe(14);
  });

  it('keeps well-formed items only', () => {
    const items = [
      null, 'x', { type: 'separator', extra: 1 },
      { type: 'command', id: '' }, { type: 'command', id: 'fmt.strong', icon: '', pinned: true, pinnedRight: true },
      { type: 'custom', command: { id: 'p:run', name: 'Run', icon: 'zap' } }, { type: 'custom', command: { id: 'p:x' } },
      { type: 'submenu-item', submenu: { type: 'row', name: 'Mine', icon: 'star', items: [{ type: 'command', id: 'fmt.code' }, { type: 'bogus' }] } },
      { type: 'submenu-item', submenu: { name: '', items: [] } },
    ];
    const p = normalizeToolbarProfile({ top: { enabled: true, items } }, false, 'default');
    expect(p.top.items).toEqual([
      { type: 'separator' },
      { type: 'command', id: 'fmt.strong', pinnedRight: true },
      { type: 'custom', command: { id: 'p:run', name: 'Run', icon: 'zap' } },
      { type: 'submenu-item', submenu: { type: 'row', name: 'Mine', icon: 'star', items: [{ type: 'command', id: 'fmt.code' }] } },
    ]);
    // A stored non-list gives the default items.
    expect(normalizeToolbarProfile({ fixed: { items: 'x' } }, false, 'default').fixed.items).toEqual(defaultRowItems('fixed', false, 'default'));
  });

  it('switches rows exclusively', () => {
    const p = defaultToolbarProfile(false, 'default');
    setToolbarRow(p, 'following', true);
    expect(enabled(p)).toEqual([false, false, true]);
    toggleToolbarRow(p, 'following');
    expect(enabled(p)).toEqual([false, false, false]);
  });
});

describe('slash settings', () => {
  it.each([
    [undefined, '/'], [5, '/'], ['', '/'], ['  ', '/'], ['a', '/'], ['7', '/'], ['汉', '/'],
    ['／', '/'], ['＠x', '@'], [' @ ', '@'], [';;', ';'],
  ])('normalizeSlashTrigger(%j) = %j', (input, expected) => {
    expect(normalizeSlashTrigger(input)).toBe(expected);
  });

  it('collapses triggers that differ in case or leading trigger characters; the last wins', () => {
    const list = [
      { trigger: '//today', command: 'edit.insertDate' },
      { trigger: 'Today', command: 'edit.insertTime' },
      { trigger: ' today ', command: ' edit.insertDate ', name: ` ${'n'.repeat(70)} ` },
    ];
    expect(normalizeSlashCommands(list, '/')).toEqual([{ trigger: 'today', command: 'edit.insertDate', name: 'n'.repeat(60) }]);
  });

  it('drops invalid entries and stops accepting new triggers at 50', () => {
    const bad = [
      null, [], { trigger: 'a b', command: 'x' }, { trigger: 'a/b', command: 'x' }, { trigger: '', command: 'x' },
      { trigger: 'x'.repeat(33), command: 'x' }, { trigger: 'ok', command: '' }, { trigger: 'ok', command: 'c'.repeat(201) },
      { trigger: 'ok', command: 5 }, { trigger: 'named', command: 'c', name: '   ' },
    ];
    expect(normalizeSlashCommands(bad, '/')).toEqual([{ trigger: 'named', command: 'c' }]);
    expect(normalizeSlashCommands('x', '/')).toEqual([]);
    const many = Array.from({ length: 55 }, (_, i) => ({ trigger: `t${i}`, command: 'c' }));
    many.push({ trigger: 'T3', command: 'replaced' });
    const result = normalizeSlashCommands(many, '/');
    expect(result).toHaveLength(50);
    expect(result[3]).toEqual({ trigger: 'T3', command: 'replaced' });
  });

  it.each([
    ['/ab', '/', { from: 0, query: 'ab' }],
    ['word/ab', '/', null],
    ['word /ab', '/', { from: 5, query: 'ab' }],
    ['（/表', '/', { from: 1, query: '表' }],
    ['x 、ta', '/', { from: 2, query: 'ta' }],
    ['a ／b', '/', { from: 2, query: 'b' }],
    ['see /a b', '/', null],
    [`/${'q'.repeat(41)}`, '/', null],
    ['http://x', '/', null],
    ['2024/01', '/', null],
    ['@me', '@', { from: 0, query: 'me' }],
    ['x 、ta', '@', null],
    ['plain', '/', null],
  ])('findSlashTrigger(%j, %j)', (text, trigger, expected) => {
    expect(findSlashTrigger(text, trigger)).toEqual(expected);
  });

  it('derives a default trigger from the command id', () => {
    expect(defaultSlashTrigger('edit.insertDate')).toBe('insertdate');
    expect(defaultSlashTrigger('velk.mindmap:open-Map!')).toBe('open-map');
    expect(defaultSlashTrigger('x.!!!')).toBe('command');
    expect(defaultSlashTrigger('a.' + 'b'.repeat(30))).toHaveLength(20);
    expect(defaultSlashTrigger('para.table', (id) => (id === 'para.table' ? 'table' : undefined))).toBe('table');
  });
});
