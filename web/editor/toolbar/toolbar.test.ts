import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import type { ToolbarItem } from '../../prefs/toolbar-profiles';
import type { MenuItem } from '../../ui/menu';
import { applyCustomAction } from './custom-action';
import { FormatBar, formatBarItems, formatBarShown } from './format-bar';
import { EditorView } from '@codemirror/view';
import { defaultToolbarProfile } from '../../prefs/toolbar-profiles';
import { editingToolbarEnabled, followingPlacement, ToolbarHost } from './host';
import { ToolbarRowView, type ToolbarCommands } from './row';
import { isReadOnlySafe, overflowCut, passesReadOnly, rowGroups } from './rules';

const cmd = (id: string, extra: object = {}): ToolbarItem => ({ type: 'command', id, ...extra });
const sep: ToolbarItem = { type: 'separator' };
const sub = (name: string, items: ToolbarItem[]): ToolbarItem => ({ type: 'submenu-item', submenu: { type: 'submenu', name, items } });

describe('read-only gating', () => {
  it.each([
    ['view.focus', true], ['nav.back', true], ['app.preferences', true], ['export.pdf', true], ['theme.next', true],
    ['edit.find', true], ['edit.selectAll', true], ['edit.copy', true], ['edit.copyMarkdown', true],
    ['edit.cut', false], ['edit.paste', false], ['fmt.strong', false], ['edit.findNext', false], ['viewer', false],
  ])('%s is safe: %s', (id, safe) => {
    expect(isReadOnlySafe(id)).toBe(safe);
  });

  it('passes separators, never custom actions, and submenus with one safe child', () => {
    expect(passesReadOnly(sep)).toBe(true);
    expect(passesReadOnly({ type: 'custom', command: { id: 'c', name: 'C' } })).toBe(false);
    expect(passesReadOnly(sub('S', [sep, cmd('fmt.strong'), cmd('view.focus')]))).toBe(true);
    expect(passesReadOnly(sub('S', [sep, cmd('fmt.strong')]))).toBe(false);
  });
});

describe('row layout', () => {
  it('pins items to the sides, drops hidden commands and trims edge separators', () => {
    const groups = rowGroups([cmd('a', { pinned: true }), sep, cmd('hidden'), cmd('b'), sep, cmd('c', { pinnedRight: true }), sep], (id) => id === 'hidden');
    expect(groups.left).toEqual([cmd('a', { pinned: true })]);
    expect(groups.middle).toEqual([cmd('b')]);
    expect(groups.right).toEqual([cmd('c', { pinnedRight: true })]);
  });

  it.each([
    ['everything fits', [20, 20, 20], [false, false, false], 63, -1],
    ['the tail is cut leaving room for More', [20, 20, 20, 20], [false, false, false, false], 70, 2],
    ['a separator at the cut goes with it', [20, 5, 20, 20], [false, true, false, false], 60, 1],
  ])('%s', (_name, widths, separators, available, cut) => {
    expect(overflowCut(widths, separators, available, 20)).toBe(cut);
  });

  it('hides nothing when only separators would go', () => {
    expect(overflowCut([20, 5], [false, true], 26, 0)).toBe(-1);
    expect(overflowCut([20, 5, 20], [false, true, false], 26, 0)).toBe(1);
  });

  it('places the following row above the selection, or below it near the top', () => {
    expect(followingPlacement({ top: 200, bottom: 220, left: 300 }, { top: 100, left: 0, width: 800 }, {})).toEqual({ top: 52, left: 170 });
    expect(followingPlacement({ top: 120, bottom: 140, left: 10 }, { top: 100, left: 0, width: 800 }, { width: 100, height: 30 })).toEqual({ top: 48, left: 8 });
  });
});

describe('custom text actions', () => {
  const state = (doc: string, anchor: number, head = anchor) => EditorState.create({ doc, selection: EditorSelection.single(anchor, head) });
  const run = (s: EditorState, action: Parameters<typeof applyCustomAction>[1]) => {
    const result = applyCustomAction(s, action);
    if ('error' in result) return result.error;
    const next = s.update(result.spec).state;
    return [next.doc.toString(), next.selection.main.from, next.selection.main.to];
  };

  it.each([
    ['wraps the selection', 'one two', 4, 7, { prefix: '<', suffix: '>' }, ['one <two>', 4, 9]],
    ['inserts prefix and suffix at an empty selection', 'ab', 1, 1, { prefix: '**', suffix: '**' }, ['a****b', 3, 3]],
    ['replaces pattern matches in the selection', 'a1 b22 c3', 0, 6, { pattern: '\\d+', replacement: '#' }, ['a# b# c3', 0, 5]],
    ['works on whole lines', 'x\ny\nz', 1, 2, { prefix: '- ', perLine: true }, ['- x\n- y\nz', 3, 4]],
    ['refuses an unsafe pattern', 'aaa', 0, 3, { pattern: '(a+)+' }, 'too-complex'],
    ['refuses an invalid pattern', 'aaa', 0, 3, { pattern: '(a' }, 'invalid'],
  ])('%s', (_name, doc, from, to, action, expected) => {
    expect(run(state(doc, from, to), action)).toEqual(expected);
  });
});

describe('editing toolbar switch', () => {
  it.each([
    [null, true], ['{}', true], ['{"velk.editing-toolbar":false}', false], ['{"velk.editing-toolbar":true}', true], ['[false]', true], ['{bad', true],
  ])('map %s → %s', (stored, on) => {
    expect(editingToolbarEnabled({ getItem: () => stored })).toBe(on);
  });
});

describe('toolbar row', () => {
  const rows: ToolbarRowView[] = [];
  afterEach(() => rows.splice(0).forEach((row) => row.element.remove()));

  function row(options: { readOnly?: boolean; checked?: string[]; width?: number; mobile?: boolean } = {}) {
    const size = { width: options.width ?? 1000 };
    const menus: MenuItem[][] = [];
    const ran: string[] = [];
    const commands: ToolbarCommands = {
      title: (id) => ({ 'fmt.strong': 'Bold', 'view.focus': 'Focus Mode' }[id] ?? id),
      key: (id) => (id === 'fmt.strong' ? 'Ctrl+B' : undefined),
      hidden: () => false,
      enabled: () => true,
      checked: (id) => options.checked?.includes(id) ?? false,
      run: (id) => ran.push(id),
      runCustom: vi.fn(),
      openMenu: (items) => menus.push(items),
      readOnly: () => options.readOnly ?? false,
      mobile: options.mobile,
      measure: (el) => (el.classList.contains('toolbar-main') ? size.width : el.classList.contains('toolbar-separator') ? 5 : 30),
    };
    const view = new ToolbarRowView(document, 'top', commands);
    document.body.append(view.element);
    rows.push(view);
    return { view, menus, ran, size, button: (id: string) => view.element.querySelector<HTMLButtonElement>(`[data-command="${id}"]`)! };
  }

  const items = [cmd('fmt.strong'), cmd('fmt.emphasis'), sep, cmd('view.focus'), cmd('edit.copy'), { type: 'custom', command: { id: 'wrap', name: 'Wrap it' } } as ToolbarItem];

  it('draws buttons with icons or two letters, tooltips with keys, and runs commands', () => {
    const { view, ran, button } = row();
    view.render(items);
    expect(button('fmt.strong').title).toBe('Bold (Ctrl+B)');
    expect(button('fmt.strong').querySelector('.velk-icon')).not.toBeNull();
    expect(button('view.focus').querySelector('.velk-icon')!.getAttribute('data-icon')).toBe('focus');
    expect(button('wrap').classList.contains('toolbar-custom')).toBe(true);
    expect(button('wrap').querySelector('.toolbar-text')!.textContent).toBe('Wr');
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    button('fmt.strong').dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    button('fmt.strong').click();
    expect(ran).toEqual(['fmt.strong']);
  });

  it('hides what does not fit behind More and lists it in the More menu', () => {
    const { view, menus, button } = row({ width: 100 });
    view.render(items);
    const more = view.element.querySelector<HTMLButtonElement>('.toolbar-more')!;
    expect(more.hidden).toBe(false);
    expect([button('fmt.strong').hidden, button('fmt.emphasis').hidden, button('view.focus').hidden]).toEqual([false, false, true]);
    expect(view.element.querySelector<HTMLElement>('.toolbar-separator')!.hidden).toBe(true);
    more.click();
    expect(menus[0]!.filter((i) => !i.separator).map((i) => i.label)).toEqual(['Focus Mode', 'edit.copy', 'Wrap it']);
  });

  it('brings items back when the row grows', () => {
    const { view, size, button } = row({ width: 100 });
    view.render(items);
    expect(button('edit.copy').hidden).toBe(true);
    size.width = 1000;
    view.relayout();
    expect(view.element.querySelector<HTMLButtonElement>('.toolbar-more')!.hidden).toBe(true);
    expect(button('edit.copy').hidden).toBe(false);
  });

  it('keeps copy and view commands usable in a read-only pane and disables formatting', () => {
    const { view, button } = row({ readOnly: true });
    view.render(items);
    expect([button('fmt.strong').disabled, button('view.focus').disabled, button('edit.copy').disabled, button('wrap').disabled]).toEqual([true, false, false, true]);
  });

  it('opens a row submenu as a floating row that Escape closes', () => {
    const { view } = row();
    view.render([{ type: 'submenu-item', submenu: { type: 'row', name: 'Lists', items: [cmd('para.bulletList'), cmd('para.taskList')] } }]);
    view.element.querySelector<HTMLButtonElement>('.toolbar-submenu')!.click();
    const floating = document.querySelector('.toolbar-floating-row')!;
    expect([...floating.querySelectorAll<HTMLElement>('[data-command]')].map((b) => b.dataset.command)).toEqual(['para.bulletList', 'para.taskList']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector('.toolbar-floating-row')).toBeNull();
  });

  it('ends an Insert submenu with the command palette on mobile only', () => {
    const labelsOf = (mobile: boolean) => {
      const { view, menus } = row({ mobile });
      view.render([sub('Insert', [cmd('para.table')])]);
      view.element.querySelector<HTMLButtonElement>('.toolbar-submenu')!.click();
      return menus[0]!.map((item) => item.label);
    };
    expect(labelsOf(true)).toEqual(['para.table', 'view.commandPalette']);
    expect(labelsOf(false)).toEqual(['para.table']);
  });

  it('marks checked commands and submenus holding an active format', () => {
    const { view, button } = row({ checked: ['fmt.strong'] });
    view.render([cmd('fmt.strong'), sub('Format', [cmd('fmt.strong'), cmd('fmt.clear')])]);
    expect(button('fmt.strong').classList.contains('active')).toBe(true);
    expect(button('fmt.strong').getAttribute('aria-pressed')).toBe('true');
    const submenu = view.element.querySelector<HTMLButtonElement>('.toolbar-submenu')!;
    expect(submenu.classList.contains('active')).toBe(true);
    expect(submenu.title).toBe('Format · Bold');
  });

  it('leaves the Heading submenu unpressed in a plain paragraph and presses it in a heading', () => {
    for (const [checked, pressed] of [[['para.paragraph'], false], [['para.h2'], true]] as const) {
      const { view } = row({ checked: [...checked] });
      view.render([sub('Heading', [cmd('para.h1'), cmd('para.h2'), sep, cmd('para.paragraph')])]);
      expect(view.element.querySelector('.toolbar-submenu')!.classList.contains('active')).toBe(pressed);
    }
  });
});

describe('toolbar host', () => {
  afterEach(() => document.body.replaceChildren());

  function mount(enabled = true) {
    const profile = defaultToolbarProfile(false, 'default');
    const element = document.body.appendChild(document.createElement('div'));
    const view = new EditorView({ parent: element, state: EditorState.create({ doc: 'text' }) });
    const insets: number[] = [];
    const saved = vi.fn();
    const commands: ToolbarCommands = {
      title: (id) => id, key: () => undefined, hidden: () => false, enabled: () => true, checked: () => false,
      run: vi.fn(), runCustom: vi.fn(), openMenu: vi.fn(), readOnly: () => false, measure: () => 10,
    };
    const host = new ToolbarHost({ commands, profile: () => profile, saveProfile: saved, enabled: () => enabled, editorShown: () => true });
    host.mountTop({ element, view, setBottomInset: (px) => insets.push(px) });
    const top = () => element.querySelector<HTMLElement>('.toolbar-top-host')!;
    const fixed = () => element.querySelector<HTMLElement>('.toolbar-row.toolbar-fixed')!;
    return { host, profile, element, insets, saved, top, fixed };
  }

  it('draws the top row first in the pane and switches rows through the hooks', () => {
    const { host, element, insets, saved, top, fixed } = mount();
    expect(element.firstElementChild).toBe(top());
    expect(top().hidden).toBe(false);
    expect(top().querySelector('[data-command="fmt.strong"]')).not.toBeNull();
    expect(top().classList.contains('toolbar-left')).toBe(true);
    expect(fixed().hidden).toBe(true);
    expect(insets.at(-1)).toBe(0);
    host.toggleRow('fixed');
    expect(saved).toHaveBeenCalled();
    expect([host.rowShown('top'), host.rowShown('fixed')]).toEqual([false, true]);
    expect([top().hidden, fixed().hidden, host.fixedVisible]).toEqual([true, false, true]);
    expect(insets.at(-1)).toBe(44 + 16);
  });

  it('draws a hidden row from the profile in effect once it shows', () => {
    const { host, profile, fixed } = mount();
    expect(fixed().querySelector('[data-command]')).toBeNull();
    profile.fixed.items = [{ type: 'command', id: 'fmt.code' }];
    host.toggleRow('fixed');
    expect([...fixed().querySelectorAll<HTMLElement>('[data-command]')].map((b) => b.dataset.command)).toEqual(['fmt.code']);
    profile.fixed.items = [{ type: 'command', id: 'fmt.strong' }];
    host.reload();
    expect(fixed().querySelector('[data-command]')!.getAttribute('data-command')).toBe('fmt.strong');
  });

  it('hides every row while the editing toolbar is switched off', () => {
    const { host, top, fixed } = mount(false);
    host.toggleRow('fixed');
    expect([top().hidden, fixed().hidden, host.rowShown('fixed')]).toEqual([true, true, false]);
  });
});

describe('format bar', () => {
  const base = { setting: 'auto', touch: true, editorShown: true, focused: true, keyboardOpen: false, editingToolbar: false, fixedVisible: false };
  it.each([
    ['auto on a touch device while focused', {}, true],
    ['auto without touch', { touch: false }, false],
    ['always, even unfocused', { setting: 'always', touch: false, focused: false }, true],
    ['auto, unfocused, keyboard closed', { focused: false }, false],
    ['auto, unfocused, keyboard open', { focused: false, keyboardOpen: true }, true],
    ['never', { setting: 'never' }, false],
    ['while the editing toolbar is on', { editingToolbar: true }, false],
    ['while the fixed row shows', { fixedVisible: true }, false],
    ['without the editor', { editorShown: false }, false],
  ])('%s → %s', (_name, change, shown) => {
    expect(formatBarShown({ ...base, ...change })).toBe(shown);
  });

  it('draws its buttons when it first shows', () => {
    const state = { ...base, touch: false };
    const commands: ToolbarCommands = {
      title: (id) => id, key: () => undefined, hidden: () => false, enabled: () => true, checked: (id) => id === 'fmt.code',
      run: vi.fn(), runCustom: vi.fn(), openMenu: vi.fn(), readOnly: () => false,
    };
    const bar = new FormatBar(document, commands, () => state, vi.fn());
    expect([bar.update(), bar.element.querySelector('[data-command]')]).toEqual([0, null]);
    state.touch = true;
    expect(bar.update()).toBeGreaterThan(0);
    expect(bar.element.querySelectorAll('[data-command]').length).toBe(formatBarItems().filter((item) => item.type === 'command').length);
    expect(bar.element.querySelector('[data-command="fmt.code"]')!.classList.contains('active')).toBe(true);
  });

  it('holds the buttons in order with Heading and More menus', () => {
    const items = formatBarItems();
    const names = items.map((item) => (item.type === 'command' ? item.id : item.type === 'submenu-item' ? item.submenu.name : '|'));
    expect(names).toEqual([
      'edit.undo', 'edit.redo', '|', 'Heading', 'fmt.strong', 'fmt.emphasis', 'fmt.strike', 'fmt.highlight', 'fmt.code', 'fmt.link', '|',
      'para.bulletList', 'para.orderedList', 'para.taskList', 'para.outdent', 'para.indent', 'para.quote', '|',
      'para.table', 'para.code', 'para.math', 'fmt.image', 'More',
    ]);
  });
});
