import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerCommands } from './register';
import { CommandRegistry } from './registry';
import { bindGlobalEvents, MOD_KEY_CLASS } from './routing';
import { BROWSER, LINUX_DESKTOP, testHost, type TestHost } from './test-host';

let unbind: () => void = () => undefined;
let ran: string[];
let host: TestHost;
let registry: CommandRegistry;
let editorFocused = false;

// Page layout: an editor with its content, a dialog with a text field, a file tree.
function layout(): Record<'editor' | 'field' | 'tree', HTMLElement> {
  document.body.innerHTML = `
    <div class="cm-editor"><div class="cm-content" contenteditable="true" id="editor"></div></div>
    <div role="dialog"><input id="field"></div>
    <div class="file-tree" tabindex="0" id="tree"></div>`;
  const get = (id: string) => document.getElementById(id)!;
  return { editor: get('editor'), field: get('field'), tree: get('tree') };
}

async function setup(configure: (host: TestHost) => void = () => undefined) {
  host = testHost(LINUX_DESKTOP, { editorHasFocus: () => editorFocused });
  configure(host);
  registry = new CommandRegistry(host);
  await registerCommands(registry, host);
  ran = [];
  for (const record of registry.commands()) {
    const id = record.id;
    registry.setAction(id, () => void ran.push(id));
  }
  unbind = bindGlobalEvents(registry, host, document);
}

/** Dispatches a key press; `editorKeys` stands in for the editor's own bindings. */
function press(target: HTMLElement, init: KeyboardEventInit, editorKeys: (e: KeyboardEvent) => boolean = () => false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  const editorBinding = (e: Event) => {
    if (editorKeys(e as KeyboardEvent)) {
      e.preventDefault();
      ran.push('editor');
    }
  };
  const content = document.getElementById('editor');
  content?.addEventListener('keydown', editorBinding);
  target.dispatchEvent(event);
  content?.removeEventListener('keydown', editorBinding);
  return event;
}

const isModB = (e: KeyboardEvent) => e.ctrlKey && !e.shiftKey && e.code === 'KeyB';

beforeEach(() => {
  editorFocused = false;
});

afterEach(() => {
  unbind();
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('keys', () => {
  it('Mod-p opens the palette from the editor but not from a dialog field', async () => {
    await setup();
    const { editor, field } = layout();
    editorFocused = true;
    press(editor, { key: 'p', code: 'KeyP', ctrlKey: true });
    expect(ran).toEqual(['view.commandPalette']);
    ran.length = 0;
    editorFocused = false;
    press(field, { key: 'p', code: 'KeyP', ctrlKey: true });
    expect(ran).toEqual([]);
  });

  it('Mod-b inside the editor is left to the editor', async () => {
    await setup();
    const { editor } = layout();
    editorFocused = true;
    press(editor, { key: 'b', code: 'KeyB', ctrlKey: true }, isModB);
    expect(ran).toEqual(['editor']);
  });

  it('a remapped fmt.strong runs everywhere and its old key does nothing', async () => {
    await setup((h) => {
      h.keymapValue = { 'fmt.strong': 'Mod-Shift-b' };
    });
    const { editor, tree } = layout();
    editorFocused = true;
    press(editor, { key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true });
    expect(ran).toEqual(['fmt.strong']);
    ran.length = 0;
    const old = press(editor, { key: 'b', code: 'KeyB', ctrlKey: true }, isModB);
    expect(ran).toEqual([]);
    expect(old.defaultPrevented).toBe(true);
    editorFocused = false;
    press(tree, { key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true });
    expect(ran).toEqual(['fmt.strong']);
  });

  it('an unbound command leaves its default key to the editor', async () => {
    await setup((h) => {
      h.keymapValue = { 'fmt.strong': null };
    });
    const { editor } = layout();
    editorFocused = true;
    press(editor, { key: 'b', code: 'KeyB', ctrlKey: true }, isModB);
    expect(ran).toEqual(['editor']);
  });

  it('outside the editor command keys run, editing ones are left to the page', async () => {
    const state: TestHost['state'] = {};
    await setup((h) => {
      h.state = state;
    });
    const { tree } = layout();
    press(tree, { key: 'q', code: 'KeyQ', ctrlKey: true });
    expect(ran).toEqual(['app.quit']);
    ran.length = 0;

    const selectAll = press(tree, { key: 'a', code: 'KeyA', ctrlKey: true });
    expect(ran).toEqual([]);
    expect(selectAll.defaultPrevented).toBe(false);

    state.editorViewShown = () => true;
    state.hasDocument = () => true;
    press(tree, { key: 'a', code: 'KeyA', ctrlKey: true });
    press(tree, { key: 'F', code: 'KeyF', ctrlKey: true, shiftKey: true });
    press(tree, { key: 'b', code: 'KeyB', ctrlKey: true });
    expect(ran).toEqual(['edit.selectAll', 'edit.searchFiles']);
  });

  it('fixed extra keys run their command', async () => {
    await setup();
    const { tree } = layout();
    press(tree, { key: 'F1', code: 'F1' });
    press(tree, { key: 'w', code: 'KeyW', ctrlKey: true });
    expect(ran).toEqual(['help.manual']);
  });

  it('plugin hotkeys run outside guarded places', async () => {
    await setup((h) => {
      h.plugins = [{ id: 'p:go', name: 'Go', hotkey: 'Mod-Alt-g', callback: () => void ran.push('p:go') }];
    });
    const { tree, field } = layout();
    press(field, { key: 'g', code: 'KeyG', ctrlKey: true, altKey: true });
    expect(ran).toEqual([]);
    press(tree, { key: 'g', code: 'KeyG', ctrlKey: true, altKey: true });
    expect(ran).toEqual(['p:go']);
  });

  it('ignores keys during composition', async () => {
    await setup();
    const { tree } = layout();
    press(tree, { key: 'q', code: 'KeyQ', ctrlKey: true, isComposing: true });
    expect(ran).toEqual([]);
  });

  it('undo outside editors reaches the current document', async () => {
    const undo = vi.fn();
    await setup((h) => {
      h.undo = undo;
      h.state = { hasDocument: () => true };
    });
    const { tree, field } = layout();
    press(tree, { key: 'z', code: 'KeyZ', ctrlKey: true });
    press(tree, { key: 'Z', code: 'KeyZ', ctrlKey: true, shiftKey: true });
    press(field, { key: 'z', code: 'KeyZ', ctrlKey: true });
    expect(undo.mock.calls).toEqual([[false], [true]]);
  });

  it('tab keys cycle and jump', async () => {
    const cycleTab = vi.fn();
    const jumpToTab = vi.fn();
    await setup((h) => {
      h.cycleTab = cycleTab;
      h.jumpToTab = jumpToTab;
    });
    const { tree } = layout();
    // Mod-Tab is also view.nextTab's key; with one document open that command is disabled.
    press(tree, { key: 'Tab', code: 'Tab', ctrlKey: true });
    press(tree, { key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true });
    press(tree, { key: '3', code: 'Digit3', altKey: true });
    press(tree, { key: '#', code: 'Digit3', altKey: true, shiftKey: true });
    expect(cycleTab.mock.calls).toEqual([[1], [-1]]);
    expect(jumpToTab.mock.calls).toEqual([[3]]);
  });
});

describe('window keys of the desktop app', () => {
  const ctrl = (key: string, extra: KeyboardEventInit = {}): KeyboardEventInit => ({
    key,
    code: `Key${key.toUpperCase()}`,
    ctrlKey: true,
    ...extra,
  });
  const anyKey = () => true;

  it('Mod-w closes the document outside dialogs; inside one it only loses its default', async () => {
    const { field, tree } = layout();
    await setup((h) => (h.state = { hasDocument: () => true }));
    expect(press(field, ctrl('w')).defaultPrevented).toBe(true);
    expect(ran).toEqual([]);
    press(tree, ctrl('w'));
    press(document.body, { key: 'F12', code: 'F12' });
    expect(ran).toEqual(['file.close', 'app.devtools']);
  });

  it('save, reload and the palette run ahead of the editor and follow the keymap; text fields keep their keys', async () => {
    const { editor } = layout();
    await setup((h) => (h.keymapValue = { 'file.save': 'Mod-Shift-s' }));
    editorFocused = true;
    const field = document.body.appendChild(document.createElement('input'));
    press(editor, ctrl('s', { shiftKey: true }), anyKey);
    expect(press(editor, ctrl('s'), anyKey).defaultPrevented).toBe(true);
    press(editor, ctrl('r'), anyKey);
    press(field, ctrl('r'));
    expect(ran).toEqual(['file.save', 'app.reload']);
  });

  it('find keys run ahead of the editor only while a document is open, and follow the keymap', async () => {
    const { editor } = layout();
    let open = false;
    await setup((h) => {
      h.keymapValue = { 'edit.replace': 'Mod-Alt-h' };
      h.state = { hasDocument: () => open };
    });
    editorFocused = true;
    press(editor, ctrl('f'), anyKey);
    expect(ran).toEqual(['editor']);
    open = true;
    ran.length = 0;
    press(editor, ctrl('f'), anyKey);
    press(editor, { key: 'F3', code: 'F3', shiftKey: true }, anyKey);
    press(editor, ctrl('h', { altKey: true }), anyKey);
    press(editor, ctrl('h'), anyKey);
    expect(ran).toEqual(['edit.find', 'edit.findPrevious', 'edit.replace']);
  });

  it('are not bound outside the desktop app', async () => {
    const { editor } = layout();
    host = testHost(BROWSER, { editorHasFocus: () => true });
    registry = new CommandRegistry(host);
    await registerCommands(registry, host);
    ran = [];
    for (const record of registry.commands()) registry.setAction(record.id, () => void ran.push(record.id));
    unbind = bindGlobalEvents(registry, host, document);
    press(editor, ctrl('s'), anyKey);
    press(editor, { key: 'F12', code: 'F12' }, anyKey);
    expect(ran).toEqual(['editor', 'editor']);
  });
});

describe('mouse and marks', () => {
  it('side buttons do nothing without history', async () => {
    await setup();
    const { tree } = layout();
    tree.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 3 }));
    tree.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 4 }));
    tree.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0 }));
    expect(ran).toEqual([]);
  });

  it('side buttons run the history commands when they are enabled', async () => {
    await setup((h) => {
      h.state = { canGoBack: () => true, canGoForward: () => true };
    });
    const { tree } = layout();
    tree.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 3 }));
    tree.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 4 }));
    expect(ran).toEqual(['nav.back', 'nav.forward']);
  });

  it('marks the root while Mod is held', async () => {
    await setup();
    const { tree } = layout();
    press(tree, { key: 'Control', code: 'ControlLeft', ctrlKey: true });
    expect(document.documentElement.classList.contains(MOD_KEY_CLASS)).toBe(true);
    tree.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'Control', code: 'ControlLeft' }));
    expect(document.documentElement.classList.contains(MOD_KEY_CLASS)).toBe(false);
  });

  it('Ctrl+wheel over the editor zooms by 0.1 per 100 pixels, restarting after a pause', async () => {
    const zoomBy = vi.fn();
    await setup((h) => {
      h.zoomBy = zoomBy;
    });
    const { editor, tree } = layout();
    const wheel = (target: HTMLElement, deltaY: number, timeStamp: number, init: WheelEventInit = {}) => {
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY, ...init });
      // The test DOM's wheel events carry no modifier state.
      Object.defineProperties(event, { timeStamp: { value: timeStamp }, ctrlKey: { value: true }, metaKey: { value: false } });
      target.dispatchEvent(event);
      return event;
    };
    wheel(editor, -60, 1000);
    wheel(editor, -60, 1100);
    expect(zoomBy.mock.calls).toEqual([[0.1]]);
    wheel(editor, -60, 1500); // after a pause: the 20 left over are dropped
    expect(zoomBy).toHaveBeenCalledTimes(1);
    wheel(editor, 3, 1600, { deltaMode: 1 }); // 3 lines = 48 px down: -60 + 48 leaves 12 px up
    wheel(editor, 1, 1700, { deltaMode: 2 }); // a page = 100 px down: 88 px down, no step yet
    wheel(editor, 1, 1800, { deltaMode: 1 }); // 16 px more: one step down
    expect(zoomBy.mock.calls).toEqual([[0.1], [-0.1]]);
    expect(wheel(tree, -500, 1900).defaultPrevented).toBe(false);
  });

  it('keeps the web view menu only over fields, editable content and marked elements', async () => {
    await setup();
    const { editor, field, tree } = layout();
    tree.innerHTML = '<span data-native-context-menu>x</span>';
    const menu = (target: Element) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(menu(tree)).toBe(true);
    expect(menu(field)).toBe(false);
    expect(menu(editor)).toBe(false);
    expect(menu(tree.firstElementChild!)).toBe(false);
  });
});
