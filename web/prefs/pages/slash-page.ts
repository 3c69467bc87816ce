// The slash commands' settings page: the trigger character, the user's own commands with
// their triggers and names, adding a command, and the built-in entries.
import { pairText } from '../../i18n/texts';
import type { Preferences } from '../preferences';
import { defaultSlashTrigger, foldFullWidth, normalizeSlashCommands, normalizeSlashTrigger, MAX_SLASH_COMMANDS, type SlashCommand } from '../slash';
import { commandPicker, type PickableCommand } from './command-picker';
import { el } from '../../ui/dom';

export interface SlashPageHost {
  document: Document;
  prefs: Pick<Preferences, 'slashTrigger' | 'slashCommands'>;
  savePrefs(): void;
  /** Commands that can be bound (available now), with their shortcuts. */
  commands(): PickableCommand[];
  /** The built-in entries: trigger and title. */
  builtins(): { trigger: string; title: string }[];
  /** The built-in trigger of a command, if it has one. */
  builtinTrigger(id: string): string | undefined;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error' }): void;
}

export const slashTexts = {
  badTrigger: () => pairText('触发词不能包含空白或触发字符。', 'The trigger cannot contain spaces or the trigger character.'),
  taken: () => pairText('这个触发词已经被占用了。', 'That trigger is already in use.'),
  unavailable: () => pairText('这个命令当前不可用。', 'That command is not available.'),
  full: () => pairText(`最多 ${MAX_SLASH_COMMANDS} 条自定义指令。`, `At most ${MAX_SLASH_COMMANDS} custom commands.`),
  replaced: (trigger: string) => `${pairText('已覆盖', 'Replaced')} ${trigger}`,
};

function action(doc: Document, label: string, className: string, run: () => void): HTMLButtonElement {
  const b = el(doc, 'button', className, label);
  b.type = 'button';
  b.addEventListener('click', run);
  return b;
}

/** A trigger word as typed: leading trigger characters removed; null when not usable. */
export function cleanTrigger(text: string, trigger: string): string | null {
  let word = foldFullWidth(text.trim());
  while (word.startsWith(trigger)) word = word.slice(trigger.length);
  word = word.trim();
  const length = [...word].length;
  if (length < 1 || length > 32 || /\s/u.test(word) || word.includes(trigger)) return null;
  return word;
}

export class SlashSettingsPage {
  readonly root: HTMLElement;
  private picking = false;
  private chosen: string | null = null;
  private showBuiltins = false;
  private draftTrigger = '';
  private draftName = '';

  constructor(private readonly host: SlashPageHost) {
    this.root = el(host.document, 'div', 'slash-settings');
    this.draw();
  }

  private get trigger(): string {
    return normalizeSlashTrigger(this.host.prefs.slashTrigger);
  }

  private save(list: SlashCommand[]): void {
    this.host.prefs.slashCommands = normalizeSlashCommands(list, this.trigger);
    this.host.savePrefs();
    this.draw();
  }

  setTrigger(value: string): void {
    const trigger = normalizeSlashTrigger(value);
    this.host.prefs.slashTrigger = trigger;
    this.save(this.host.prefs.slashCommands);
  }

  /** Changes a row's trigger; answers the error text when refused. */
  renameTrigger(index: number, text: string): string | null {
    const list = this.host.prefs.slashCommands;
    const word = cleanTrigger(text, this.trigger);
    if (!word) return slashTexts.badTrigger();
    if (list.some((c, i) => i !== index && c.trigger.toLowerCase() === word.toLowerCase())) return slashTexts.taken();
    this.save(list.map((c, i) => (i === index ? { ...c, trigger: word } : c)));
    return null;
  }

  /** Adds a binding; an empty trigger takes the command's default one, an existing trigger is replaced. */
  add(commandId: string, triggerText: string, name: string): string | null {
    if (!this.host.commands().some((c) => c.id === commandId)) return slashTexts.unavailable();
    const typed = triggerText.trim();
    const word = typed ? cleanTrigger(typed, this.trigger) : defaultSlashTrigger(commandId, (id) => this.host.builtinTrigger(id));
    if (!word) return slashTexts.badTrigger();
    const list = this.host.prefs.slashCommands;
    const existing = list.findIndex((c) => c.trigger.toLowerCase() === word.toLowerCase());
    if (existing < 0 && list.length >= MAX_SLASH_COMMANDS) return slashTexts.full();
    const entry: SlashCommand = { trigger: word, command: commandId };
    const cut = [...name.trim()].slice(0, 60).join('');
    if (cut) entry.name = cut;
    if (existing >= 0) {
      this.save(list.map((c, i) => (i === existing ? entry : c)));
      this.host.toast(slashTexts.replaced(`${this.trigger}${word}`), { kind: 'info' });
    } else {
      this.save([...list, entry]);
    }
    return null;
  }

  private dragging: number | null = null;

  /** Moves a binding to the place of another (dragging onto a row puts it there). */
  moveBinding(from: number, to: number): void {
    const list = [...this.host.prefs.slashCommands];
    if (from === to || !list[from] || !list[to]) return;
    const [moved] = list.splice(from, 1);
    list.splice(to, 0, moved!);
    this.save(list);
  }

  draw(): void {
    const doc = this.host.document;
    const trigger = this.trigger;
    const note = el(doc, 'p', 'pref-note', pairText('插件右上角开关控制是否弹出菜单；停用后触发字符和自定义绑定仍保留。', 'The plugin switch above controls the menu. Triggers and custom bindings are kept when disabled.'));
    const triggerRow = el(doc, 'div', 'pref-row slash-trigger-row');
    const input = el(doc, 'input', 'slash-trigger');
    input.maxLength = 2;
    input.value = trigger;
    input.addEventListener('change', () => this.setTrigger(input.value));
    triggerRow.append(el(doc, 'span', 'pref-label', pairText('触发字符', 'Trigger character')), input,
      el(doc, 'p', 'pref-note', pairText('默认 /；可改成 @ 等单个符号。只在行首、空白或开括号后触发；URL、日期、路径和代码块里不会弹。', 'Defaults to /. Use a single symbol such as @. Triggers only at a line start or after whitespace/open brackets; URLs, dates, paths and code blocks are ignored.')));
    this.root.replaceChildren(note, triggerRow, this.mine(), this.adder(), this.builtinList());
  }

  private mine(): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'section', 'slash-mine');
    box.append(el(doc, 'h4', undefined, pairText('我的指令', 'My commands')));
    const list = this.host.prefs.slashCommands;
    if (!list.length) {
      box.append(el(doc, 'p', 'slash-empty', pairText('还没有自定义指令。', 'No custom commands yet.')));
      return box;
    }
    const commands = this.host.commands();
    list.forEach((binding, index) => {
      const row = el(doc, 'div', 'slash-binding');
      row.dataset.trigger = binding.trigger;
      const handle = el(doc, 'span', 'slash-drag', '⠿');
      handle.title = pairText('拖动排序', 'Drag to reorder');
      row.draggable = true;
      row.addEventListener('dragstart', () => void (this.dragging = index));
      row.addEventListener('dragover', (event) => event.preventDefault());
      row.addEventListener('drop', (event) => {
        event.preventDefault();
        const from = this.dragging;
        this.dragging = null;
        if (from !== null) this.moveBinding(from, index);
      });
      const trigger = el(doc, 'input', 'slash-binding-trigger');
      trigger.value = binding.trigger;
      const error = el(doc, 'span', 'slash-binding-error');
      trigger.addEventListener('change', () => {
        const problem = this.renameTrigger(index, trigger.value);
        if (problem) {
          error.textContent = problem;
          trigger.value = binding.trigger;
        }
      });
      const name = el(doc, 'input', 'slash-binding-name');
      name.value = binding.name ?? '';
      name.placeholder = pairText('显示名称', 'Display name');
      name.addEventListener('change', () => {
        const cut = [...name.value.trim()].slice(0, 60).join('');
        this.save(list.map((c, i) => {
          if (i !== index) return c;
          const { name: _old, ...rest } = c;
          return cut ? { ...rest, name: cut } : rest;
        }));
      });
      const command = commands.find((c) => c.id === binding.command);
      const label = el(doc, 'span', 'slash-binding-command', command
        ? `${command.title}${command.key ? ` (${command.key})` : ''}`
        : pairText('命令不可用', 'Command unavailable'));
      label.title = binding.command;
      const move = (to: number) => this.moveBinding(index, to);
      row.append(handle, trigger, name, label,
        action(doc, '↑', 'slash-up', () => move(index - 1)),
        action(doc, '↓', 'slash-down', () => move(index + 1)),
        action(doc, '×', 'slash-remove', () => this.save(list.filter((_, i) => i !== index))),
        error);
      box.append(row);
    });
    return box;
  }

  private adder(): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'section', 'slash-add');
    box.append(el(doc, 'h4', undefined, pairText('添加指令', 'Add command')));
    const trigger = el(doc, 'input', 'slash-add-trigger');
    trigger.placeholder = `${this.trigger}today`;
    trigger.value = this.draftTrigger;
    trigger.addEventListener('input', () => void (this.draftTrigger = trigger.value));
    const name = el(doc, 'input', 'slash-add-name');
    name.placeholder = pairText('显示名称', 'Display name');
    name.value = this.draftName;
    name.addEventListener('input', () => void (this.draftName = name.value));
    const error = el(doc, 'span', 'slash-add-error');
    const choose = action(doc, this.chosen ? (this.host.commands().find((c) => c.id === this.chosen)?.title ?? this.chosen) : pairText('选择命令…', 'Choose command…'), 'slash-choose', () => {
      this.picking = true;
      this.draw();
    });
    const add = action(doc, pairText('添加', 'Add'), 'slash-add-button primary', () => {
      if (!this.chosen) return;
      const problem = this.add(this.chosen, this.draftTrigger, this.draftName);
      if (problem) {
        error.textContent = problem;
        return;
      }
      this.chosen = null;
      this.draftTrigger = '';
      this.draftName = '';
      this.draw();
    });
    add.disabled = !this.chosen;
    box.append(trigger, name, choose, add, error);
    if (this.picking) {
      box.append(commandPicker(doc, pairText('选择要绑定的命令', 'Choose a command'), this.host.commands(), (id) => {
        this.picking = false;
        this.chosen = id;
        this.draw();
      }, () => {
        this.picking = false;
        this.draw();
      }));
    }
    return box;
  }

  private builtinList(): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'section', 'slash-builtins');
    box.append(
      action(doc, pairText('查看内置指令', 'View built-in commands'), 'slash-show-builtins', () => {
        this.showBuiltins = !this.showBuiltins;
        this.draw();
      }),
      action(doc, pairText('清空自定义指令', 'Clear custom commands'), 'slash-clear danger', () => this.save([])),
    );
    if (this.showBuiltins) {
      const list = el(doc, 'ul', 'slash-builtin-list');
      for (const entry of this.host.builtins()) list.append(el(doc, 'li', undefined, `${this.trigger}${entry.trigger} — ${entry.title}`));
      box.append(list);
    }
    return box;
  }
}
