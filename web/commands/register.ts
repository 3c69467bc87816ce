// Fills the registry with every application command at start-up: titles and
// default keys from the catalogue, the conditions under which each command is
// registered, shown, enabled or checked, and the shell's own actions. The
// features own the other actions and set them with `add` or `setAction`
// while the page mounts.

import { InstallOffer, openDevtools, quitApp, reloadApp, toggleMobileLite } from './actions';
import { COMMAND_CATALOG, platformAltKeys, platformDefaultKey } from './catalog';
import type { BlockKind, CommandState, DocumentSource, RegistryHost } from './host';
import type { CommandAction, CommandOptions, CommandRegistry } from './registry';
import { openShortcutSheet } from './shortcut-sheet';

type Test = () => boolean;

interface Conditions extends Omit<CommandOptions, 'key' | 'altKeys' | 'priority' | 'window'> {
  /** False: the command is not registered on this platform. */
  register?: boolean;
}

const never: Test = () => false;

/** The conditions of every command that has any, keyed by id. */
export function commandConditions(host: RegistryHost): Record<string, Conditions> {
  const s: CommandState = host.state ?? {};
  const { platform } = host;
  const yes = (answer: boolean | undefined) => answer === true;
  const hasDoc: Test = () => yes(s.hasDocument?.());
  const source = (): DocumentSource | null => (hasDoc() ? (s.documentSource?.() ?? null) : null);
  const sourceIn = (...kinds: DocumentSource[]): Test => () => {
    const kind = source();
    return kind !== null && kinds.includes(kind);
  };
  const isProtected: Test = () => yes(s.documentProtected?.());
  const unprotectedWorkspace: Test = () => sourceIn('workspace')() && !isProtected();
  const block = (kind: BlockKind): Test => () => s.blockAtCursor?.() === kind;
  const editorView: Test = () => yes(s.editorViewShown?.());
  const outline: Test = () => hasDoc() && yes(s.isOutlineNote?.());
  const severalDocs: Test = () => (s.openDocumentCount?.() ?? 0) > 1;
  const viewCheck = (id: string): Test => () => yes(s.viewChecked?.(id));
  const pref = (key: string, value: string): Test => () => s.preference?.(key) === value;
  const onTask: Test = () => yes(s.cursorOnTask?.());
  const toolbarPlugin: Test = () => yes(s.pluginEnabled?.('velk.editing-toolbar'));
  const toolbarRow = (row: 'top' | 'fixed' | 'following'): Test => () => yes(s.toolbarRowShown?.(row));
  const deleteAllowed: Test = () => !yes(s.pluginViewShown?.()) && unprotectedWorkspace();
  // The site is written through the directory picker; where the web view has none (the Linux
  // desktop shell) the command only says so, and menus and the palette leave it out.
  const canWriteFolder: Test = () => platform.canWriteFolder ?? typeof (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker === 'function';

  const conditions: Record<string, Conditions> = {
    'app.quit': { register: platform.desktopApp && platform.linux },
    'app.install': { register: !platform.nativeShell },

    'export.epub': { visible: never, enabled: never },
    'file.publish': { visible: canWriteFolder },
    'para.sectionFront': { visible: never, enabled: never },
    'para.sectionBody': { visible: never, enabled: never },
    'para.sectionAppendix': { visible: never, enabled: never },
    'dilmo.signIn': { visible: never },

    'app.diagnostics.folder': { visible: () => platform.nativeShell },
    'inbox.open': { visible: () => platform.nativeShell },
    'app.mobileLite': { visible: () => platform.mobile },
    'view.mindmap': { visible: () => yes(s.pluginEnabled?.('velk.mindmap')) && editorView() },
    'view.toolbarTop': { visible: toolbarPlugin, checked: toolbarRow('top') },
    'view.toolbarFixed': { visible: toolbarPlugin, checked: toolbarRow('fixed') },
    'view.toolbarFollowing': { visible: toolbarPlugin, checked: toolbarRow('following') },

    'file.delete': { visible: deleteAllowed, enabled: deleteAllowed, danger: true },
    'file.history': { enabled: hasDoc },
    'file.milestone': { enabled: hasDoc },
    'file.properties': { enabled: hasDoc },
    'file.close': { enabled: hasDoc },
    'edit.copyLine': { enabled: hasDoc },
    'edit.insertDate': { enabled: hasDoc },
    'edit.insertTime': { enabled: hasDoc },
    'view.jumpToSelection': { enabled: hasDoc },
    'file.rename': { enabled: unprotectedWorkspace },
    'file.moveTo': { enabled: unprotectedWorkspace },
    'file.revealInSidebar': { enabled: sourceIn('workspace') },
    'file.favorite': { enabled: sourceIn('workspace', 'attachment'), checked: () => yes(s.isFavorite?.()) },
    'file.reload': { enabled: sourceIn('workspace', 'desktop', 'handle') },
    'file.importExternal': { enabled: sourceIn('desktop') },
    'file.copyUri': { enabled: () => platform.nativeShell && hasDoc() && yes(s.documentHasLink?.()) },
    'file.addProperty': { enabled: () => editorView() && yes(s.editorEditable?.()) },
    'file.reopenClosed': { enabled: () => yes(s.hasClosedTab?.()) },
    'doc.copyEditable': { enabled: () => hasDoc() && isProtected() },
    'doc.unlockReadonly': { visible: () => hasDoc() && yes(s.documentUserLocked?.()), enabled: () => hasDoc() && yes(s.documentUserLocked?.()) },

    'para.h1': { checked: block('h1') },
    'para.h2': { checked: block('h2') },
    'para.h3': { checked: block('h3') },
    'para.h4': { checked: block('h4') },
    'para.h5': { checked: block('h5') },
    'para.h6': { checked: block('h6') },
    'para.paragraph': { checked: block('paragraph') },
    'para.quote': { checked: block('quote') },
    'para.orderedList': { checked: block('orderedList') },
    'para.bulletList': { checked: block('bulletList') },
    'para.taskList': { checked: block('taskList') },
    'para.callout': { checked: block('callout'), enabled: editorView },
    'para.callout.pick': { enabled: editorView },
    'para.taskProperties': { enabled: onTask },
    'task.dueToday': { enabled: onTask },
    'task.dueTomorrow': { enabled: onTask },
    'task.setReminder': { enabled: onTask },
    'task.dueNextWeek': { enabled: onTask },
    'list.restartNumbering': { enabled: () => yes(s.inOrderedList?.()) },
    'list.continueNumbering': { enabled: () => yes(s.inOrderedList?.()) },
    'table.preview': { enabled: () => yes(s.tableWidgetShown?.()) },
    'image.downloadRemote': { enabled: () => yes(s.hasRemoteImages?.()) },
    'table.overflow.scroll': { checked: pref('tableOverflow', 'scroll') },
    'table.overflow.wrap': { checked: pref('tableOverflow', 'wrap') },

    'file.convertOutline': { enabled: () => hasDoc() && source() !== 'attachment' && !yes(s.isOutlineNote?.()) },
    'file.exitOutline': { enabled: () => outline() && !yes(s.isDailyNote?.()) },
    'outline.zoomIn': { enabled: outline },
    'outline.zoomOut': { enabled: outline },
    'list.newSibling': { enabled: outline },
    'list.newChild': { enabled: outline },
    'outline.convert': { enabled: () => outline() && yes(s.outlineHasStrayItems?.()) },

    'view.splitRight': { enabled: () => !yes(s.isSplit?.()) && yes(s.canSplit?.()) },
    'view.splitDown': { enabled: () => !yes(s.isSplit?.()) && yes(s.canSplit?.()) },
    'view.mergeSplits': { enabled: () => yes(s.isSplit?.()) },
    'view.nextTab': { enabled: severalDocs },
    'view.prevTab': { enabled: severalDocs },
    'view.closeOtherTabs': { enabled: severalDocs },
    'view.closeTabsRight': { enabled: severalDocs },
    'nav.back': { enabled: () => yes(s.canGoBack?.()) },
    'nav.forward': { enabled: () => yes(s.canGoForward?.()) },
    'view.fullscreen': { enabled: () => yes(s.canFullscreen?.()) },

    'app.lockNow': { enabled: () => yes(s.canLock?.()) && !yes(s.isLocked?.()) },
    'theme.manage': { enabled: () => yes(s.hasImportedTheme?.()) },
    'theme.appearanceAuto': { checked: pref('appearance', 'auto') },
    'theme.appearanceLight': { checked: pref('appearance', 'light') },
    'theme.appearanceDark': { checked: pref('appearance', 'dark') },
  };
  for (const id of [
    'view.source', 'view.readingMode', 'view.mode', 'view.sidebar', 'view.outline', 'view.files', 'view.search',
    'view.tags', 'view.recentSidebar', 'view.rightPanel', 'view.recent', 'view.outlinePanel', 'view.focus',
    'view.typewriter', 'view.activeLine', 'view.statusBar',
  ]) {
    conditions[id] = { ...conditions[id], checked: viewCheck(id) };
  }
  return conditions;
}

function openFolderTitle(host: RegistryHost): string {
  const canOpen =
    host.platform.canOpenFolder ??
    (host.platform.nativeShell || typeof (globalThis as { showDirectoryPicker?: unknown }).showDirectoryPicker === 'function');
  return canOpen ? 'Open Folder…' : 'Open Folder… (not supported in this browser)';
}

/**
 * The action a catalogue id has until its owner sets the real one at start-up. Every
 * owner installs its actions while the page mounts, so running this means a command
 * lost its owner: it fails, and the registry reports the failure.
 */
function unboundAction(id: string): CommandAction {
  const action = () => {
    throw new Error(`Command ${id} has no action.`);
  };
  UNBOUND.add(action);
  return action;
}

const UNBOUND = new WeakSet<CommandAction>();

/** True while a command still has only the action it was registered with. */
export function isUnboundAction(action: CommandAction): boolean {
  return UNBOUND.has(action);
}

/** The actions the shell itself owns. */
function shellActions(registry: CommandRegistry, host: RegistryHost): Record<string, CommandAction> {
  const doNothing: CommandAction = () => undefined;
  const actions: Record<string, CommandAction> = {
    'app.devtools': () => openDevtools(host),
    'app.reload': () => reloadApp(host),
    'app.quit': () => quitApp(host),
    'app.mobileLite': () => toggleMobileLite(host),
    'help.shortcuts': () => openShortcutSheet(registry, host.document ?? document, host.openPreferences?.bind(host)),
    'theme.list': doNothing,
    'file.recent': doNothing,
    // Reserved ids that are never enabled: the registry never starts them.
    'export.epub': doNothing,
    'para.sectionFront': doNothing,
    'para.sectionBody': doNothing,
    'para.sectionAppendix': doNothing,
    'view.mindmap': () => {
      registry.run('velk.mindmap:open');
    },
  };
  if (!host.platform.nativeShell) {
    const offer = new InstallOffer(host);
    actions['app.install'] = () => offer.run();
  }
  return actions;
}

/** Registers every application command, then sends the keys to the native menu. */
export function registerCommands(registry: CommandRegistry, host: RegistryHost): Promise<void> {
  const conditions = commandConditions(host);
  const actions = shellActions(registry, host);
  for (const entry of COMMAND_CATALOG) {
    const { register, ...options } = conditions[entry.id] ?? {};
    if (register === false) continue;
    const label = entry.id === 'file.openFolder' ? openFolderTitle(host) : entry.en;
    registry.add(entry.id, label, actions[entry.id] ?? unboundAction(entry.id), {
      ...options,
      key: platformDefaultKey(entry, host.platform.apple),
      altKeys: platformAltKeys(entry, host.platform),
      ...(entry.priority ? { priority: true } : {}),
      ...(entry.window ? { window: entry.window } : {}),
    });
  }
  return registry.syncNativeMenu();
}
