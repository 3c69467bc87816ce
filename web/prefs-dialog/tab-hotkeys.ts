// The Hotkeys tab: every command with its keys, grouped and searchable; a key is recorded
// by clicking it and pressing a new combination, conflicts are shown and can be resolved by
// unbinding the other command, and each command or all of them go back to their defaults.
import { pairText, shortcutLabel } from '../i18n/texts';
import { effectiveKeys, keyFromEvent, normalizeKey, writeCommandKeys } from '../prefs';
import type { HotkeyCommand, PrefsDialogHost } from '../prefs';
import { note } from '../prefs';
import { el } from '../ui/dom';

type Pair = readonly [zh: string, en: string];

const GROUPS: readonly [test: (id: string) => boolean, label: Pair][] = [
  [(id) => id.startsWith('file.') || id.startsWith('export.'), ['文件与导出', 'File & export']],
  [(id) => id.startsWith('edit.'), ['编辑', 'Edit']],
  [(id) => id.startsWith('para.'), ['段落', 'Paragraph']],
  [(id) => id.startsWith('fmt.'), ['格式', 'Format']],
  [(id) => id.startsWith('view.') || id.startsWith('nav.'), ['视图与导航', 'View & navigation']],
  [(id) => id.startsWith('theme.'), ['主题', 'Themes']],
  [(id) => id.startsWith('app.') || id.startsWith('help.') || id.startsWith('desktop.'), ['应用与帮助', 'App & help']],
];
const OTHER: Pair = ['其他', 'Other'];

/** The group a command is listed under. */
export function hotkeyGroup(id: string): string {
  const found = GROUPS.find(([test]) => test(id));
  const [zh, en] = found ? found[1] : OTHER;
  return pairText(zh, en);
}

/** Whether the editor lists a command at all. */
export function listedInHotkeys(id: string): boolean {
  if (/^app\.(diagnostics|startupStats|mobileLite)/.test(id)) return false;
  return id !== 'theme.list' && id !== 'file.recent';
}

const squash = (text: string) => text.toLowerCase().replace(/[\s+_-]/g, '');

/** The commands that share at least one effective key with the given one, by key. */
export function keyConflicts(commands: readonly HotkeyCommand[], keymap: unknown): Map<string, HotkeyCommand[]> {
  const byKey = new Map<string, HotkeyCommand[]>();
  for (const command of commands) {
    for (const key of effectiveKeys(keymap, command.id, command.defaultKey)) {
      const list = byKey.get(key) ?? [];
      list.push(command);
      byKey.set(key, list);
    }
  }
  for (const [key, list] of byKey) if (list.length < 2) byKey.delete(key);
  return byKey;
}

/** Filters by group, title, id, keys and their labels, ignoring case, spaces, "+", "_" and "-". */
export function filterHotkeys(commands: readonly HotkeyCommand[], keymap: unknown, query: string, apple: boolean): HotkeyCommand[] {
  const q = squash(query);
  if (!q) return [...commands];
  return commands.filter((command) => {
    const keys = effectiveKeys(keymap, command.id, command.defaultKey);
    const text = [hotkeyGroup(command.id), command.title, command.id, ...keys, ...keys.map((k) => shortcutLabel(k, apple)), ...command.altKeys.map((k) => shortcutLabel(k, apple))].join('\n');
    return squash(text).includes(q);
  });
}

const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;
const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift', 'AltGraph', 'OS']);

/** What a key press while recording means. */
export type RecordedPress = { kind: 'ignore' } | { kind: 'cancel' } | { kind: 'clear' } | { kind: 'needsModifier' } | { kind: 'key'; key: string };

export function recordedPress(event: KeyboardEvent, apple: boolean): RecordedPress {
  if (MODIFIER_KEYS.has(event.key)) return { kind: 'ignore' };
  const mods = event.ctrlKey || event.metaKey || event.altKey;
  if (event.key === 'Escape' && !mods && !event.shiftKey) return { kind: 'cancel' };
  if ((event.key === 'Backspace' || event.key === 'Delete') && !mods && !event.shiftKey) return { kind: 'clear' };
  if (!mods && !FUNCTION_KEY.test(event.key)) return { kind: 'needsModifier' };
  const key = keyFromEvent(event, apple);
  return key ? { kind: 'key', key } : { kind: 'ignore' };
}

const FIELD_KEYS = /^(a|c|v|x|y|z|Insert|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Home|End|Backspace|Delete)$/i;

/** The search field's text for a key press, or null when the field keeps the key. */
export function searchTextForPress(event: KeyboardEvent, apple: boolean): string | null {
  if (MODIFIER_KEYS.has(event.key)) {
    const held = [event.ctrlKey && 'Ctrl', event.metaKey && 'Meta', event.altKey && 'Alt', event.shiftKey && 'Shift'].filter(Boolean);
    return held.length && (event.ctrlKey || event.metaKey || event.altKey) ? held.join('+') : null;
  }
  const mods = event.ctrlKey || event.metaKey || event.altKey;
  if (!mods && !FUNCTION_KEY.test(event.key)) return null;
  if ((event.ctrlKey || event.metaKey) && !event.altKey && FIELD_KEYS.test(event.key)) return null;
  const key = keyFromEvent(event, apple);
  return key ? shortcutLabel(key, apple) : null;
}

export function buildHotkeysTab(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const apple = host.platform.apple;
  const hotkeys = host.hotkeys!;
  const section = el(doc, 'div', 'prefs-hotkeys');
  const all = () => hotkeys.commands().filter((c) => listedInHotkeys(c.id));
  const keymap = () => host.prefs.keymap as Record<string, string | string[] | null>;
  const label = (key: string) => shortcutLabel(key, apple);
  const keysOf = (command: HotkeyCommand) => effectiveKeys(keymap(), command.id, command.defaultKey);

  const store = (command: HotkeyCommand, keys: readonly string[]) => {
    const map = { ...keymap() };
    writeCommandKeys(map, command.id, command.defaultKey, keys);
    host.prefs.keymap = map;
    host.savePrefs();
    host.applyKeymap?.();
  };

  const search = el(doc, 'input', 'pref-input prefs-hotkeys-search');
  search.type = 'search';
  search.placeholder = pairText('搜索命令…', 'Search commands…');
  const resetAll = el(doc, 'button', 'pref-button prefs-hotkeys-reset-all', pairText('全部恢复默认', 'Reset all'));
  resetAll.type = 'button';
  const bar = el(doc, 'div', 'prefs-hotkeys-bar');
  bar.append(search, resetAll);
  const list = el(doc, 'div', 'prefs-hotkeys-list');
  section.append(
    note(doc, [
      '点击快捷键后按下新组合；Backspace / Delete 或右侧 × 清除；↺ 恢复默认；撞键时可解除占用方的绑定。',
      "Click a shortcut, then press a new combination. Backspace/Delete or the × button clears it; ↺ restores the default; if it's taken, you can unbind the other command.",
    ]),
    bar,
    list,
  );

  /** Assigns `key` to a command, in place of `replacing` when given; asks before taking it from others. */
  const assign = async (command: HotkeyCommand, key: string, replacing: string | null): Promise<void> => {
    const commands = hotkeys.commands();
    const fixedOwner = commands.find((c) => c.id !== command.id && c.altKeys.map(normalizeKey).includes(key));
    if (fixedOwner) {
      await host.confirm(
        pairText('快捷键', 'Shortcut'),
        pairText(`“${label(key)}”是「${fixedOwner.title}」的固定备选键，不能占用。`, `“${label(key)}” is a fixed alternate for “${fixedOwner.title}” and can't be reassigned.`),
        pairText('知道了', 'Got it'),
      );
      return;
    }
    const owners = commands.filter((c) => c.id !== command.id && keysOf(c).includes(key));
    if (owners.length) {
      const names = owners.map((c) => c.title).join(pairText('、', ', '));
      const yes = await host.confirm(
        pairText('快捷键冲突', 'Shortcut conflict'),
        pairText(`“${label(key)}”已被「${names}」占用。解除它的绑定，改派给「${command.title}」？`, `“${label(key)}” is already used by “${names}”. Unbind it and assign it to “${command.title}”?`),
        pairText('解除并分配', 'Unbind and assign'),
      );
      if (!yes) return;
      for (const owner of owners) store(owner, keysOf(owner).filter((k) => k !== key));
    }
    const keys = keysOf(command);
    const next = replacing === null ? [...keys, key] : keys.map((k) => (k === replacing ? key : k));
    store(command, next);
  };

  const recordInto = (button: HTMLButtonElement, command: HotkeyCommand, replacing: string | null) => {
    const shown = button.textContent;
    button.classList.add('is-recording');
    button.textContent = pairText('按下快捷键…', 'Press keys…');
    let done = false;
    const finish = (redraw: boolean) => {
      if (done) return;
      done = true;
      button.removeEventListener('keydown', onKey, true);
      button.removeEventListener('blur', onBlur);
      button.classList.remove('is-recording');
      button.textContent = shown;
      if (redraw) draw();
    };
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      const press = recordedPress(event, apple);
      if (press.kind === 'ignore') return;
      if (press.kind === 'cancel') return finish(false);
      if (press.kind === 'needsModifier') {
        button.textContent = pairText('需要 Ctrl/⌘/Alt 或 F 键', 'Use Ctrl/⌘/Alt or a function key');
        return;
      }
      finish(false);
      if (press.kind === 'clear') {
        store(command, []);
        draw();
        return;
      }
      void assign(command, press.key, replacing).then(draw);
    };
    const onBlur = () => finish(false);
    button.addEventListener('keydown', onKey, true);
    button.addEventListener('blur', onBlur);
    button.focus();
  };

  const commandRow = (command: HotkeyCommand, conflicts: Map<string, HotkeyCommand[]>): HTMLElement => {
    const row = el(doc, 'div', 'prefs-hotkey-row');
    row.dataset.command = command.id;
    const name = el(doc, 'span', 'prefs-hotkey-name', command.title);
    name.title = command.id;
    const keysBox = el(doc, 'span', 'prefs-hotkey-keys');
    const keys = keysOf(command);
    const custom = Object.prototype.hasOwnProperty.call(keymap(), command.id);
    const clashes: string[] = [];
    for (const key of keys) {
      const button = el(doc, 'button', 'pref-button pref-hotkey-button', label(key));
      button.type = 'button';
      button.dataset.key = key;
      if (custom) button.classList.add('is-custom');
      const others = (conflicts.get(key) ?? []).filter((c) => c.id !== command.id);
      if (others.length) {
        button.classList.add('is-conflict');
        clashes.push(...others.map((c) => c.title));
      }
      button.addEventListener('click', () => recordInto(button, command, key));
      keysBox.append(button);
      if (keys.length >= 2) {
        const remove = el(doc, 'button', 'pref-reset pref-hotkey-remove', '×');
        remove.type = 'button';
        remove.title = pairText('删除这个快捷键', 'Remove this shortcut');
        remove.addEventListener('click', () => {
          store(command, keys.filter((k) => k !== key));
          draw();
        });
        keysBox.append(remove);
      }
    }
    const add = el(doc, 'button', 'pref-button pref-hotkey-button pref-hotkey-add', keys.length ? '+' : pairText('未分配', 'Unassigned'));
    add.type = 'button';
    add.title = pairText('添加一个快捷键', 'Add a shortcut');
    add.addEventListener('click', () => recordInto(add, command, null));
    keysBox.append(add);
    for (const alt of command.altKeys) {
      const fixed = el(doc, 'span', 'pref-hotkey-fixed', label(alt));
      fixed.title = pairText('内置备选键，不可修改', 'Built-in alternate, fixed');
      keysBox.append(fixed);
    }
    const clear = el(doc, 'button', 'pref-reset pref-hotkey-clear', '⌫');
    clear.type = 'button';
    clear.title = pairText('清除快捷键（Del）', 'Clear shortcut (Del)');
    clear.disabled = keys.length === 0;
    clear.addEventListener('click', () => {
      store(command, []);
      draw();
    });
    const reset = el(doc, 'button', 'pref-reset pref-hotkey-reset', '↺');
    reset.type = 'button';
    reset.title = pairText('恢复默认快捷键', 'Reset shortcut');
    reset.disabled = !custom;
    reset.addEventListener('click', () => {
      const map = { ...keymap() };
      delete map[command.id];
      host.prefs.keymap = map;
      host.savePrefs();
      host.applyKeymap?.();
      draw();
    });
    row.append(name, keysBox, clear, reset);
    if (clashes.length) {
      const names = [...new Set(clashes)].join(pairText('、', ', '));
      row.append(el(doc, 'div', 'prefs-hotkey-conflict', pairText(`当前键位与「${names}」冲突；点键位重设，或解除对方的绑定。`, `This shortcut conflicts with “${names}”. Rebind it or unbind the other command.`)));
    }
    return row;
  };

  function draw(): void {
    const commands = all();
    const conflicts = keyConflicts(commands, keymap());
    const shown = filterHotkeys(commands, keymap(), search.value, apple);
    list.replaceChildren();
    if (!shown.length) {
      list.append(note(doc, ['没有匹配的命令。', 'No matching commands.']));
      return;
    }
    const groups = new Map<string, HotkeyCommand[]>();
    for (const command of shown) {
      const name = hotkeyGroup(command.id);
      groups.set(name, [...(groups.get(name) ?? []), command]);
    }
    for (const [name, members] of groups) {
      const box = el(doc, 'div', 'prefs-hotkeys-group');
      box.append(el(doc, 'h4', 'prefs-hotkeys-group-title', name));
      for (const command of members) box.append(commandRow(command, conflicts));
      list.append(box);
    }
  }

  search.addEventListener('input', draw);
  search.addEventListener('keydown', (event) => {
    const text = searchTextForPress(event, apple);
    if (text === null) return;
    event.preventDefault();
    search.value = text;
    draw();
  });
  resetAll.addEventListener('click', () => {
    host.prefs.keymap = {};
    host.savePrefs();
    host.applyKeymap?.();
    host.toast(pairText('快捷键已恢复默认', 'Shortcuts reset to defaults'), { kind: 'success' });
    draw();
  });
  draw();
  return section;
}
