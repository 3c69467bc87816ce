import { afterEach, describe, expect, it, vi } from 'vitest';
import { editingAction } from './editing';
import { CommandRegistry } from './registry';
import { BROWSER, LINUX_DESKTOP, testHost } from './test-host';

afterEach(() => {
  vi.restoreAllMocks();
});

function setup(platform = LINUX_DESKTOP) {
  const host = testHost(platform);
  const registry = new CommandRegistry(host);
  return { host, registry };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('run', () => {
  it('runs an action and records the use in usage statistics and diagnostics', () => {
    const { host, registry } = setup();
    const action = vi.fn();
    const closeMenu = vi.fn();
    host.closePopupMenu = closeMenu;
    registry.add('file.save', 'Save', action, { key: 'Mod-s' });
    expect(registry.run('file.save')).toBe(true);
    expect(action).toHaveBeenCalledOnce();
    expect(closeMenu).toHaveBeenCalledOnce();
    expect(host.usage).toHaveLength(1);
    expect(host.usage[0]!.event).toBe('command_used');
    expect(host.usage[0]!.fields).toMatchObject({ command: 'file.save', ok: true });
    expect(host.usage[0]!.fields.ms).toBeGreaterThanOrEqual(0);
    expect(host.diagnostics[0]).toMatchObject({ kind: 'command', command: 'file.save', ok: true });
  });

  it('marks a command taking 200 ms or more as slow', () => {
    const { host, registry } = setup();
    let now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    registry.add('x.slow', 'Slow', () => {
      now += 250;
    });
    registry.run('x.slow');
    expect(host.diagnostics[0]).toMatchObject({ kind: 'slow-command', ms: 250 });
  });

  it('cuts the usage id to 80 characters', () => {
    const { host, registry } = setup();
    const id = `x.${'a'.repeat(100)}`;
    registry.add(id, 'Long', () => undefined);
    registry.run(id);
    expect(host.usage[0]!.fields.command).toBe(id.slice(0, 80));
    expect(host.diagnostics[0]!.command).toBe(id);
  });

  it('reports an action that throws, records it as failed and still answers true', () => {
    const { host, registry } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registry.add('x.fail', 'Fail', () => {
      throw new Error('disk full');
    });
    expect(registry.run('x.fail')).toBe(true);
    expect(host.toasts).toEqual([{ message: 'disk full', options: { kind: 'error', timeout: 5000 } }]);
    expect(host.usage[0]!.fields.ok).toBe(false);
  });

  it('only logs an abort', () => {
    const { host, registry } = setup();
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registry.add('x.abort', 'Abort', () => {
      throw new DOMException('The operation was aborted.', 'AbortError');
    });
    registry.run('x.abort');
    expect(host.toasts).toEqual([]);
    expect(log).toHaveBeenCalled();
  });

  it('records an asynchronous failure as command_error after a successful use', async () => {
    const { host, registry } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registry.add('x.later', 'Later', () => Promise.reject(new Error('network down')));
    expect(registry.run('x.later')).toBe(true);
    expect(host.usage.map((u) => u.event)).toEqual(['command_used']);
    expect(host.usage[0]!.fields.ok).toBe(true);
    await flush();
    expect(host.usage.map((u) => u.event)).toEqual(['command_used', 'command_error']);
    expect(host.usage[1]!.fields).toEqual({ command: 'x.later' });
    expect(host.toasts[0]!.message).toBe('network down');
  });

  it('answers false for an unknown id and a disabled command, without a toast', () => {
    const { host, registry } = setup();
    const action = vi.fn();
    registry.add('file.close', 'Close', action, { enabled: () => false });
    expect(registry.run('file.close')).toBe(false);
    expect(registry.run('no.such')).toBe(false);
    expect(action).not.toHaveBeenCalled();
    expect(host.toasts).toEqual([]);
    expect(host.usage).toEqual([]);
  });

  it('falls back to a plugin command with the same id when the command is disabled', () => {
    const { host, registry } = setup();
    const own = vi.fn();
    const plugin = vi.fn();
    registry.add('shared.id', 'Shared', own, { enabled: () => false });
    host.plugins = [{ id: 'shared.id', name: 'Plugin', callback: plugin }];
    expect(registry.run('shared.id')).toBe(true);
    expect(plugin).toHaveBeenCalledOnce();
    expect(own).not.toHaveBeenCalled();
  });

  it('runs plugin commands that are not in the registry, asking a check-callback first', () => {
    const { host, registry } = setup();
    const open = vi.fn();
    const checks: boolean[] = [];
    host.plugins = [
      { id: 'velk.mindmap:open', name: 'Open', callback: open },
      { id: 'p:check', name: 'Check', checkCallback: (checking) => (checks.push(checking), true) },
      { id: 'p:refuse', name: 'Refuse', checkCallback: (checking) => (checks.push(checking), false) },
      { id: 'p:none', name: 'No callback' },
    ];
    expect(registry.run('velk.mindmap:open')).toBe(true);
    expect(open).toHaveBeenCalledOnce();
    expect(registry.run('p:check')).toBe(true);
    expect(registry.run('p:refuse')).toBe(true);
    expect(checks).toEqual([true, false, true]);
    expect(registry.run('p:none')).toBe(false);
  });

  it('lets toolbar buttons keep the focus on phones only while running', () => {
    const { host, registry } = setup({ ...BROWSER, mobile: true });
    const seen: boolean[] = [];
    registry.add('edit.undo', 'Undo', () => seen.push(registry.keepToolbarFocus));
    registry.add('fmt.strong', 'Strong', () => seen.push(registry.keepToolbarFocus));
    host.selectionEmpty = () => true;
    registry.runFromToolbar('edit.undo');
    registry.runFromToolbar('fmt.strong');
    host.selectionEmpty = () => false;
    registry.runFromToolbar('fmt.strong');
    host.keyboardOpen = () => true;
    registry.runFromToolbar('edit.undo');
    expect(seen).toEqual([true, false, true, false]);
    expect(registry.keepToolbarFocus).toBe(false);
  });
});

describe('records and keys', () => {
  it('replaces a record in place and keeps the registration order', () => {
    const { registry } = setup();
    registry.add('a.one', 'One', () => 1);
    registry.add('a.two', 'Two', () => 2);
    registry.add('a.one', 'One again', () => 3, { key: 'Mod-1' });
    expect([...registry.commands()].map((c) => c.label)).toEqual(['One again', 'Two']);
    expect(registry.get('a.one')!.key).toBe('Mod-1');
  });

  it('setAction keeps keys and conditions', () => {
    const { registry } = setup();
    const enabled = () => true;
    registry.add('file.print', 'Print…', () => 'old', { key: 'Mod-Alt-p', enabled });
    const action = vi.fn();
    expect(registry.setAction('file.print', action)).toBe(true);
    expect(registry.setAction('no.such', action)).toBe(false);
    const record = registry.get('file.print')!;
    expect(record.defaultKey).toBe('Mod-Alt-p');
    expect(record.enabled).toBe(enabled);
    registry.run('file.print');
    expect(action).toHaveBeenCalledOnce();
  });

  it.each([
    ['no entry: the default key', {}, 'Mod-b', ['Mod-b']],
    ['a text', { 'fmt.strong': 'mod-shift-B' }, 'Mod-b', ['Mod-Shift-b']],
    ['a list, empty entries dropped', { 'fmt.strong': ['Mod-Shift-b', '', 'Alt-b'] }, 'Mod-b', ['Mod-Shift-b', 'Alt-b']],
    ['null: no key', { 'fmt.strong': null }, 'Mod-b', []],
    ['an empty list: no key', { 'fmt.strong': [] }, 'Mod-b', []],
    ['no default and no entry', {}, '', []],
  ])('effectiveKeys: %s', (_name, keymap, defaultKey, expected) => {
    const { host, registry } = setup();
    host.keymapValue = keymap;
    expect(registry.effectiveKeys('fmt.strong', defaultKey)).toEqual(expected);
    expect(registry.effectiveKey('fmt.strong', defaultKey)).toBe(expected[0] ?? '');
    registry.add('fmt.strong', 'Strong', () => undefined, { key: defaultKey });
    expect(registry.get('fmt.strong')!.keys).toEqual(expected);
  });

  it('applyKeymap recomputes every record and sends the first keys to the native menu', async () => {
    const { host, registry } = setup();
    registry.add('fmt.strong', 'Strong', () => undefined, { key: 'Mod-b' });
    registry.add('file.delete', 'Delete…', () => undefined);
    host.keymapValue = { 'fmt.strong': ['Mod-Shift-b', 'Alt-b'] };
    const renderMenuBar = vi.fn();
    await registry.applyKeymap({ renderMenuBar });
    expect(registry.get('fmt.strong')!.key).toBe('Mod-Shift-b');
    expect(renderMenuBar).toHaveBeenCalledOnce();
    expect(host.invoked).toEqual([{ cmd: 'set_menu_shortcuts', args: { shortcuts: { 'fmt.strong': 'Mod-Shift-b', 'file.delete': '' } } }]);
  });

  it('a refused native menu sync is only logged', async () => {
    const { host, registry } = setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    host.invoke = () => Promise.reject('set_menu_shortcuts is not available yet');
    registry.add('file.save', 'Save', () => undefined, { key: 'Mod-s' });
    await expect(registry.syncNativeMenu()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[desktop] menu shortcuts', 'set_menu_shortcuts is not available yet');
    expect(host.toasts).toEqual([]);
  });

  it('does not sync the native menu outside the desktop app', async () => {
    const { host, registry } = setup(BROWSER);
    registry.add('file.save', 'Save', () => undefined, { key: 'Mod-s' });
    await registry.syncNativeMenu();
    expect(host.invoked).toEqual([]);
  });
});

describe('editor shortcut names', () => {
  function named(keymap: Record<string, unknown>) {
    const env = setup();
    env.host.keymapValue = keymap;
    const ran: string[] = [];
    for (const [id, key] of [['file.save', 'Mod-s'], ['para.cycleList', 'Mod-Enter'], ['view.sidebar', 'Mod-Shift-l']]) {
      env.registry.add(id!, id!, () => void ran.push(id!), { key });
    }
    return { ...env, ran };
  }

  it.each([
    ['a plain name runs its command', {}, 'save', true],
    ['an unknown name lets the key pass', {}, 'noSuchName', false],
    ['an unbound command is not the editor key any more', { 'file.save': null }, 'save', false],
    ['a moved built-in key steps aside', { 'para.cycleList': 'Mod-Shift-Enter' }, 'cycleList', false],
    ['a built-in key kept first still runs', { 'para.cycleList': ['Mod-Enter', 'F4'] }, 'cycleList', true],
    ['a built-in key kept among others still runs', { 'view.sidebar': ['F3', 'Mod-Shift-l'] }, 'toggleSidebar', true],
  ])('%s', (_name, keymap, name, expected) => {
    const { registry, ran } = named(keymap);
    expect(registry.shortcut(name)).toBe(expected);
    expect(ran.length).toBe(expected ? 1 : 0);
  });

  it('applyKeymap hands the find panel its next and previous keys', async () => {
    const { host, registry } = setup();
    registry.add('edit.findNext', 'Find Next', () => undefined, { key: 'Mod-g', altKeys: ['F3'] });
    host.keymapValue = { 'edit.findNext': 'Mod-Alt-g' };
    const setFindKeys = vi.fn();
    await registry.applyKeymap({ setFindKeys });
    expect(setFindKeys).toHaveBeenCalledWith(['Mod-Alt-g'], ['Mod-Shift-g']);
  });
});

describe('suppression and taken keys', () => {
  function keyed() {
    const env = setup();
    env.registry.add('fmt.strong', 'Strong', () => undefined, { key: 'Mod-b' });
    env.registry.add('file.nextFile', 'Next File', () => undefined, { key: 'Mod-Alt-PageDown', altKeys: ['Mod-Alt-ArrowDown'] });
    env.registry.add('help.manual', 'Help Center', () => undefined, { altKeys: ['F1'] });
    return env;
  }

  it.each([
    ['default untouched', {}, 'Mod-b', false],
    ['moved to another key', { 'fmt.strong': 'Mod-Shift-b' }, 'Mod-b', true],
    ['kept among several', { 'fmt.strong': ['Mod-Shift-b', 'Mod-b'] }, 'Mod-b', false],
    ['unbound with null', { 'fmt.strong': null }, 'Mod-b', false],
    ['unbound with an empty list', { 'fmt.strong': [] }, 'Mod-b', false],
    ['written in another case', { 'fmt.strong': 'MOD-SHIFT-B' }, 'mod-b', true],
  ])('suppressesDefault: %s', (_name, keymap, key, expected) => {
    const { host, registry } = keyed();
    host.keymapValue = keymap;
    expect(registry.suppressesDefault(key)).toBe(expected);
  });

  it('finds the command of a remapped key, not of a default', () => {
    const { host, registry } = keyed();
    host.keymapValue = { 'fmt.strong': 'Mod-Shift-b' };
    expect(registry.customCommandFor('mod-shift-B')?.id).toBe('fmt.strong');
    expect(registry.customCommandFor('Mod-b')).toBeUndefined();
  });

  it.each([
    ['a default key, any case', 'MOD-b', undefined, true],
    ['normalised from mod-shift-K', 'mod-shift-K', undefined, true],
    ['a fixed extra key', 'mod-alt-arrowdown', undefined, false],
    ['a fixed extra key as written', 'Mod-Alt-ArrowDown', undefined, true],
    ['F keys upper-cased', 'f1', undefined, true],
    ['a tab key nobody uses', 'Mod-3', undefined, true],
    ['Alt and a digit', 'Alt-9', undefined, true],
    ['a free key', 'Mod-Alt-y', undefined, false],
    ["another plugin's hotkey", 'Mod-Alt-m', 'other', true],
    ['its own hotkey', 'Mod-Alt-m', 'velk.mindmap', false],
  ])('matchesShortcut: %s', (_name, key, pluginId, expected) => {
    const { host, registry } = keyed();
    registry.add('para.code', 'Code Fences', () => undefined, { key: 'Mod-Shift-k' });
    host.plugins = [{ id: 'velk.mindmap:open', name: 'Open', hotkey: 'Mod-Alt-M' }];
    expect(registry.matchesShortcut(key, pluginId)).toBe(expected);
  });

  it('matchesShortcut reports a moved default as taken', () => {
    const { host, registry } = keyed();
    host.keymapValue = { 'fmt.strong': 'Mod-Shift-b' };
    expect(registry.matchesShortcut('Mod-b')).toBe(true);
  });

  it('matchesShortcut reads a key event by its physical key', () => {
    const { registry } = keyed();
    const event = new KeyboardEvent('keydown', { key: 'и', code: 'KeyB', ctrlKey: true });
    expect(registry.matchesShortcut(event)).toBe(true);
  });
});

describe('velk-action links', () => {
  function linked() {
    const env = setup();
    const ran: string[] = [];
    env.registry.add('help.manual', 'Help Center', () => ran.push('help.manual'));
    env.registry.add('file.close', 'Close Document', () => ran.push('file.close'), { enabled: () => false });
    env.registry.add('my action', 'Spaced', () => ran.push('my action'));
    env.registry.add('%zz', 'Odd', () => ran.push('%zz'));
    env.host.plugins = [{ id: 'velk.mindmap:open', name: 'Open', callback: () => ran.push('plugin') }];
    return { ...env, ran };
  }

  it.each([
    ['velk-action:help.manual', ['help.manual'], undefined],
    ['VELK-ACTION:help.manual', ['help.manual'], undefined],
    ['velk-action:%20help.manual%20', ['help.manual'], undefined],
    ['velk-action:my%20action', ['my action'], undefined],
    ['velk-action:%zz', ['%zz'], undefined],
    ['velk-action:velk.mindmap%3Aopen', ['plugin'], undefined],
    ['velk-action:no.such', [], "That action isn't available"],
    ['velk-action:', [], "That action isn't available"],
    ['velk-action:file.close', [], "That action isn't available right now"],
  ])('%s', (target, ran, toast) => {
    const env = linked();
    expect(env.registry.runActionLink(target)).toBe(true);
    expect(env.ran).toEqual(ran);
    expect(env.host.toasts).toEqual(toast ? [{ message: toast, options: { kind: 'error' } }] : []);
  });

  it('leaves other links alone', () => {
    const env = linked();
    expect(env.registry.runActionLink('https://example.org')).toBe(false);
    expect(env.registry.runActionLink('help.manual')).toBe(false);
    expect(env.ran).toEqual([]);
  });
});

describe('panel commands', () => {
  it('follow the list of panels', () => {
    const { registry } = setup();
    const opened: string[] = [];
    registry.add('view.backlinks', 'Backlinks', () => undefined);
    registry.syncPanelCommands([
      { id: 'calendar', name: 'Calendar', open: () => opened.push('calendar') },
      { id: 'tasks', name: 'Tasks', open: () => opened.push('tasks') },
    ]);
    registry.syncPanelCommands([{ id: 'tasks', name: 'Tasks', open: () => opened.push('tasks') }]);
    expect([...registry.commands()].map((c) => c.id)).toEqual(['view.backlinks', 'panel.tasks']);
    registry.run('panel.tasks');
    expect(opened).toEqual(['tasks']);
  });
});

describe('editing actions', () => {
  it.each([
    ['fmt.strong', { readOnly: false }, { ran: true, focused: true }],
    ['fmt.strong', { readOnly: true }, { ran: false, focused: false }],
    ['edit.findNext', { readOnly: true }, { ran: true, focused: true }],
    ['edit.find', { readOnly: false }, { ran: true, focused: false }],
    ['edit.replace', { readOnly: false }, { ran: true, focused: false }],
    ['para.h2', { outline: true }, { ran: false, focused: false, toast: true }],
    ['para.quote', { outline: true }, { ran: true, focused: true }],
  ] as const)('%s %j', async (id, situation, expected) => {
    const { host, registry } = setup();
    const focusEditor = vi.fn();
    host.focusEditor = focusEditor;
    host.editorReadOnly = () => 'readOnly' in situation && situation.readOnly;
    host.state = { isOutlineNote: () => 'outline' in situation && situation.outline };
    const action = vi.fn();
    registry.add(id, id, editingAction(registry, host, id, action));
    registry.run(id);
    expect(action.mock.calls.length > 0).toBe(expected.ran);
    expect(focusEditor.mock.calls.length > 0).toBe(expected.focused);
    expect(host.toasts.length > 0).toBe('toast' in expected);
  });

  it('a toolbar that keeps the focus keeps it', () => {
    const { host, registry } = setup({ ...BROWSER, mobile: true });
    const focusEditor = vi.fn();
    host.focusEditor = focusEditor;
    registry.add('edit.undo', 'Undo', editingAction(registry, host, 'edit.undo', () => undefined));
    registry.runFromToolbar('edit.undo');
    expect(focusEditor).not.toHaveBeenCalled();
    registry.run('edit.undo');
    expect(focusEditor).toHaveBeenCalledOnce();
  });
});
