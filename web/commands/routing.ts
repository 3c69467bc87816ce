// The page's document-level input listeners: keys to commands (priority keys
// inside editors, remapped keys, the desktop app's window keys, then every
// other command key), undo outside editors, plugin hotkeys, tab keys, the
// mouse's side buttons, the Mod-held mark, Ctrl+wheel zoom and the web view's
// own context menu. Which keys reach where is written in the command catalogue.

import { keyFromEvent, normalizeKey } from '../prefs';
import type { RegistryHost } from './host';
import { commandHasKey, type CommandRecord, type CommandRegistry } from './registry';

const EDITORS_AND_TABLES = '.cm-editor, .md-table-widget, [data-velk-table]';
const FORM_FIELDS = 'input, textarea, select';
const DIALOGS = 'dialog, [role="dialog"], .modal';
const EDITOR_PANELS = '.cm-panels, .cm-panel';
const POPUPS = '[role="menu"], .velk-menu, .command-palette';
const PALETTE = '.palette-backdrop';
const NATIVE_MENU_TARGETS = `${FORM_FIELDS}, ${EDITORS_AND_TABLES}, [data-native-context-menu]`;

export const MOD_KEY_CLASS = 'mod-key-down';
const WHEEL_PAUSE_MS = 250;
const WHEEL_PIXELS_PER_STEP = 100;
const ZOOM_STEP = 0.1;
const LINE_PIXELS = 16;
const PAGE_PIXELS = 100;

// Editing namespaces are left to the editor's own key bindings.
const EDITING_NAMESPACES = new Set(['edit', 'fmt', 'para']);

function elementOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target : null;
}

function isEditable(target: Element): boolean {
  return target instanceof HTMLElement && target.isContentEditable;
}

function stop(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}

export class InputRouter {
  private readonly registry: CommandRegistry;
  private readonly host: RegistryHost;
  private wheelSum = 0;
  private wheelAt = 0;

  constructor(registry: CommandRegistry, host: RegistryHost) {
    this.registry = registry;
    this.host = host;
  }

  private get apple(): boolean {
    return this.host.platform.apple;
  }

  inEditorOrTable(target: Element): boolean {
    return this.host.inEditorOrTable ? this.host.inEditorOrTable(target) : target.closest(EDITORS_AND_TABLES) !== null;
  }

  isGuarded(target: Element): boolean {
    if (this.host.isGuarded) return this.host.isGuarded(target);
    return target.closest(`${DIALOGS}, ${EDITOR_PANELS}, ${FORM_FIELDS}, .md-table-widget, [data-velk-table]`) !== null;
  }

  private editorHasFocus(): boolean {
    return this.host.editorHasFocus?.() ?? false;
  }

  /** The first visible priority command with this key. */
  private priorityCommand(key: string): CommandRecord | undefined {
    for (const record of this.registry.commands()) {
      if (record.priority && record.visible?.() !== false && commandHasKey(record, key)) return record;
    }
    return undefined;
  }

  /** Priority keys inside editors, then remapped and moved keys (capture phase). */
  onKeyCapture = (event: KeyboardEvent): void => {
    if (event.defaultPrevented) return;
    const key = keyFromEvent(event, this.apple);
    if (!key) return;
    const target = elementOf(event.target);
    if ((target && this.inEditorOrTable(target)) || this.editorHasFocus()) {
      const priority = this.priorityCommand(key);
      if (priority) {
        stop(event);
        this.host.clearComposition?.();
        this.registry.run(priority.id);
        return;
      }
    }
    if (event.isComposing || (target && this.isGuarded(target))) return;
    const custom = this.registry.customCommandFor(key);
    if (custom) {
      stop(event);
      if (custom.enabled?.() !== false) this.registry.run(custom.id);
      return;
    }
    if (this.registry.suppressesDefault(key)) stop(event);
  };

  /**
   * The desktop app's window keys (capture phase, ahead of the editor): from
   * anywhere outside dialogs, the palette and form fields. Inside a dialog the
   * key only loses its default action.
   */
  onWindowKey = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.isComposing) return;
    const key = keyFromEvent(event, this.apple);
    if (!key) return;
    const record = [...this.registry.commands()].find((r) => r.window && commandHasKey(r, key));
    if (!record) return;
    const target = elementOf(event.target);
    if (target?.closest(`${DIALOGS}, ${PALETTE}`)) {
      event.preventDefault();
      return;
    }
    if (target?.closest(FORM_FIELDS)) return;
    if (record.window === 'document' && this.host.state?.hasDocument?.() !== true) return;
    event.preventDefault();
    event.stopPropagation();
    this.registry.run(record.id);
  };

  /** Mod-z outside editors and fields undoes in the current document (bubble phase). */
  onUndoKey = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.isComposing) return;
    const key = keyFromEvent(event, this.apple);
    if (key !== 'Mod-z' && key !== 'Mod-Shift-z') return;
    const target = elementOf(event.target);
    if (target && (target.closest(`${EDITORS_AND_TABLES}, ${FORM_FIELDS}, ${DIALOGS}, ${POPUPS}`) || isEditable(target))) return;
    if (!this.host.undo || !this.host.state?.hasDocument?.()) return;
    event.preventDefault();
    this.host.undo(key === 'Mod-Shift-z');
  };

  /** Plugin hotkeys, then every command key the editor does not own (bubble phase). */
  onCommandKey = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.isComposing) return;
    const key = keyFromEvent(event, this.apple);
    if (!key) return;
    const target = elementOf(event.target);
    const guarded = target !== null && this.isGuarded(target);

    if (!guarded && /^(Mod|Alt|Ctrl)-/.test(key)) {
      const plugin = this.registry
        .pluginCommands()
        .find((command) => command.hotkey && normalizeKey(command.hotkey) === key && (command.callback || command.checkCallback));
      if (plugin) {
        event.preventDefault();
        this.registry.run(plugin.id);
        return;
      }
    }

    if (this.editorHasFocus() || guarded) {
      if (!target || !this.inEditorOrTable(target)) return;
      const priority = this.priorityCommand(key);
      if (!priority) return;
      event.preventDefault();
      this.registry.run(priority.id);
      return;
    }

    for (const record of this.registry.commands()) {
      if (record.visible?.() === false || !commandHasKey(record, key)) continue;
      if (!this.pageMayRun(record.id)) continue;
      if (record.enabled?.() === false) continue;
      event.preventDefault();
      this.registry.run(record.id);
      return;
    }
  };

  /** Editing commands belong to the editor, except these outside it. */
  private pageMayRun(id: string): boolean {
    if (!EDITING_NAMESPACES.has(id.slice(0, id.indexOf('.')))) return true;
    const state = this.host.state;
    if (id === 'edit.searchFiles') return true;
    if (id === 'edit.find' || id === 'edit.replace') return state?.editorViewShown?.() === true;
    if (id === 'edit.selectAll') return state?.editorViewShown?.() === true && state?.hasDocument?.() === true;
    return false;
  }

  /** Mod+Tab cycles the tabs, Mod or Alt with a digit jumps to one (bubble phase). */
  onTabKey = (event: KeyboardEvent): void => {
    if (event.defaultPrevented || event.isComposing) return;
    const mod = this.apple ? event.metaKey : event.ctrlKey;
    if (mod && event.key === 'Tab' && this.host.cycleTab) {
      event.preventDefault();
      this.host.cycleTab(event.shiftKey ? -1 : 1);
      return;
    }
    const digit = /^Digit([1-9])$/.exec(event.code ?? '');
    if (digit && (mod || event.altKey) && !event.shiftKey && this.host.jumpToTab) {
      event.preventDefault();
      this.host.jumpToTab(Number(digit[1]));
    }
  };

  /** The mouse's back and forward buttons move through the document history. */
  onMouseButton = (event: MouseEvent): void => {
    if (event.button !== 3 && event.button !== 4) return;
    event.preventDefault();
    if (event.type === 'mouseup') this.registry.run(event.button === 3 ? 'nav.back' : 'nav.forward');
  };

  onModKey = (event: KeyboardEvent): void => {
    const held = this.apple ? event.metaKey : event.ctrlKey;
    (event.currentTarget as Document | null)?.documentElement?.classList.toggle(MOD_KEY_CLASS, held);
  };

  /** Ctrl plus the wheel over the editor zooms, 0.1 for every 100 pixels. */
  onWheel = (event: WheelEvent): void => {
    if (!event.ctrlKey || !this.host.zoomBy) return;
    const target = elementOf(event.target);
    if (!target || !target.closest('.cm-editor')) return;
    if (event.metaKey) {
      this.wheelSum = 0;
      return;
    }
    event.preventDefault();
    const now = event.timeStamp || performance.now();
    if (now - this.wheelAt > WHEEL_PAUSE_MS) this.wheelSum = 0;
    this.wheelAt = now;
    const scale = event.deltaMode === 1 ? LINE_PIXELS : event.deltaMode === 2 ? PAGE_PIXELS : 1;
    this.wheelSum -= event.deltaY * scale;
    while (Math.abs(this.wheelSum) >= WHEEL_PIXELS_PER_STEP) {
      const up = this.wheelSum > 0;
      this.wheelSum += up ? -WHEEL_PIXELS_PER_STEP : WHEEL_PIXELS_PER_STEP;
      this.host.zoomBy(up ? ZOOM_STEP : -ZOOM_STEP);
    }
  };

  /** The web view's own context menu only over fields, editable content and editors. */
  onContextMenu = (event: MouseEvent): void => {
    if (event.defaultPrevented) return;
    const target = elementOf(event.target);
    if (target && (target.closest(NATIVE_MENU_TARGETS) || isEditable(target))) return;
    event.preventDefault();
  };
}

/** Installs the page's input listeners once; answers a function that removes them. */
export function bindGlobalEvents(registry: CommandRegistry, host: RegistryHost, doc: Document = host.document ?? document): () => void {
  const router = new InputRouter(registry, host);
  const view = doc.defaultView;
  const clearMod = () => doc.documentElement.classList.remove(MOD_KEY_CLASS);
  const bindings: [EventTarget, string, EventListener, AddEventListenerOptions | boolean][] = [
    [doc, 'keydown', router.onKeyCapture as EventListener, true],
    [doc, 'keydown', router.onUndoKey as EventListener, false],
    [doc, 'keydown', router.onCommandKey as EventListener, false],
    [doc, 'keydown', router.onTabKey as EventListener, false],
    [doc, 'keydown', router.onModKey as EventListener, true],
    [doc, 'keyup', router.onModKey as EventListener, true],
    [doc, 'mousedown', router.onMouseButton as EventListener, false],
    [doc, 'mouseup', router.onMouseButton as EventListener, false],
    [doc, 'wheel', router.onWheel as EventListener, { passive: false }],
    [doc, 'contextmenu', router.onContextMenu as EventListener, false],
  ];
  if (host.platform.desktopApp) bindings.splice(1, 0, [doc, 'keydown', router.onWindowKey as EventListener, true]);
  if (view) bindings.push([view, 'blur', clearMod, false]);
  for (const [target, type, listener, options] of bindings) target.addEventListener(type, listener, options);
  return () => {
    for (const [target, type, listener, options] of bindings) target.removeEventListener(type, listener, options);
  };
}
