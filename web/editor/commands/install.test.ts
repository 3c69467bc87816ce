import { EditorSelection } from '@codemirror/state';
import { runScopeHandlers } from '@codemirror/view';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildDefaultPreferences } from '../../prefs/preferences';
import { editingAction } from '../../commands/editing';
import { registerCommands } from '../../commands/register';
import { CommandRegistry } from '../../commands/registry';
import { testHost } from '../../commands/test-host';
import { EditorSlotSet } from '../core/extension-slots';
import { MarkdownEditor } from '../core/markdown-editor';
import { installEditingCommands, installEditingSlots } from './install';
import { runNamedCommand } from './named';

const editors: MarkdownEditor[] = [];
const slots = new EditorSlotSet();

function makeEditor(text: string, onShortcut?: (name: string) => boolean): MarkdownEditor {
  const parent = document.createElement('div');
  document.body.append(parent);
  const editor = new MarkdownEditor(parent, {}, onShortcut ? { onShortcut } : {}, {}, { slots });
  editor.setState(editor.createState(text));
  editors.push(editor);
  return editor;
}

afterEach(() => {
  for (const editor of editors.splice(0)) {
    editor.destroy();
    editor.view.dom.parentElement?.remove();
  }
});

beforeAll(() => installEditingSlots(slots));

function cursor(editor: MarkdownEditor, pos: number, head = pos) {
  editor.view.dispatch({ selection: EditorSelection.single(pos, head) });
}

function press(editor: MarkdownEditor, key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}): boolean {
  const event = new KeyboardEvent('keydown', { key, ctrlKey: mods.ctrl ?? false, shiftKey: mods.shift ?? false, altKey: mods.alt ?? false, bubbles: true, cancelable: true });
  return runScopeHandlers(editor.view, event, 'editor');
}

function setup(text: string) {
  const host = testHost();
  const registry = new CommandRegistry(host);
  void registerCommands(registry, host);
  const prefs = buildDefaultPreferences('en');
  let focused = 0;
  const editor = makeEditor(text, (name) => registry.shortcut(name));
  const pane = { editor, locked: false };
  host.editorReadOnly = () => editor.view.state.readOnly;
  host.focusEditor = () => void focused++;
  let saved = 0;
  const ids = installEditingCommands(registry, { activePane: () => pane, prefs, savePrefs: () => void saved++, root: document.documentElement },
    (id, run) => editingAction(registry, host, id, run));
  return { host, registry, editor, prefs, ids, focused: () => focused, saved: () => saved };
}

describe('registry commands on the active editor', () => {
  it('run on the active view, give the focus back and keep titles and keys', () => {
    const { registry, editor, focused } = setup('say word now');
    cursor(editor, 6);
    expect(registry.run('fmt.strong')).toBe(true);
    expect(editor.text()).toBe('say **word** now');
    expect(focused()).toBe(1);
    expect(registry.get('fmt.strong')).toMatchObject({ label: 'Strong', key: 'Mod-b' });
    registry.run('para.h2');
    expect(editor.text()).toBe('## say **word** now');
  });

  it('a read-only editor refuses edits but still selects all', () => {
    const { registry, editor } = setup('one\ntwo');
    editor.setReadOnly(true);
    cursor(editor, 1);
    registry.run('para.h1');
    registry.run('fmt.strong');
    expect(editor.text()).toBe('one\ntwo');
    registry.run('edit.selectAll');
    expect(editor.view.state.selection.main.to - editor.view.state.selection.main.from).toBeGreaterThan(0);
  });

  it('an id left to another owner fails as an error until that owner sets its action', () => {
    const { registry, host, ids } = setup('x');
    expect(ids).not.toContain('para.table');
    registry.run('para.table');
    expect(host.toasts.at(-1)).toMatchObject({ message: expect.stringContaining('para.table'), options: { kind: 'error' } });
  });

  it('view toggles flip their preference and re-apply it to the editor', () => {
    const { registry, editor, prefs, saved } = setup('x');
    registry.run('view.focus');
    expect(prefs.focusMode).toBe(true);
    expect(editor.settings.focusMode).toBe(true);
    registry.run('view.source');
    expect(editor.modeName()).toBe('source');
    expect(prefs.viewMode).toBe('source');
    expect(saved()).toBe(2);
  });
});

describe('the editor keymap', () => {
  it('runs editing keys on the view and shortcut names through the registry', () => {
    const { editor } = setup('- a');
    cursor(editor, 3);
    expect(press(editor, 'b', { ctrl: true })).toBe(true);
    expect(editor.text()).toBe('- **a**');
    press(editor, 'Enter', { ctrl: true });
    expect(editor.text()).toBe('1. **a**');
  });

  it('a built-in binding the user moved falls through to the default editing key', () => {
    const { editor, host } = setup('- a');
    host.keymapValue['para.cycleList'] = 'Mod-Shift-Enter';
    cursor(editor, 3);
    press(editor, 'Enter', { ctrl: true });
    expect(editor.text()).toBe('- a\n');
  });

  it('the live chains run in live mode and not in source mode', () => {
    const { editor } = setup('```js');
    cursor(editor, 5);
    press(editor, 'Enter');
    expect(editor.text()).toBe('```js\n\n```');
    editor.setMode('source');
    editor.setState(editor.createState('```js', { anchor: 5 }));
    press(editor, 'Enter');
    expect(editor.text()).not.toBe('```js\n\n```');
  });
});

describe('named commands', () => {
  it.each<[string, unknown[], string, string, boolean]>([
    ['setHeading', [9.4], 'a', '###### a', true],
    ['setHeading', [], 'a', '## a', true],
    ['shiftHeading', [-1], '## a', '# a', true],
    ['toggleFormat', ['strike'], 'word', '~~word~~', true],
    ['toggleFormat', ['bogus'], 'word', 'word', false],
    ['toggleList', ['ordered'], 'a', '1. a', true],
    ['toggleList', ['other'], 'a', '- a', true],
    ['setTaskStatus', [true], '- [ ] a', '- [x] a', true],
    ['insertTable', [1, 2], '', '|     |     |\n| --- | --- |\n|     |     |', true],
    ['insertCallout', [], '', '> [!info]\n> ', true],
    ['noSuchCommand', [], 'a', 'a', false],
  ])('%s %j', (name, args, before, after, changed) => {
    const editor = makeEditor(before);
    cursor(editor, before.length);
    expect(runNamedCommand(editor.view, name, ...args)).toBe(changed);
    expect(editor.text()).toBe(after);
  });
});
