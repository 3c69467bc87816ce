// One row (card) of the Plugins page: icon, title with version, badges and readme, description,
// meta line, release notes, and the actions (update, commands, settings, uninstall, switch).
import { pairText } from '../../i18n/texts';
import { icon as shellIcon } from '../../ui/icons';
import { el, releaseNotes, textButton as button } from './dom';
import { iconButton } from './icons';
import type { PluginEntry } from './plugin-entries';
import { permissionText } from './plugin-labels';

export interface RowParts {
  document: Document;
  /** The progress of a running install or update, 0–1. */
  progress(id: string): number | undefined;
  icon(entry: PluginEntry): HTMLElement;
  switchFor(entry: PluginEntry): HTMLInputElement;
  readme(entry: PluginEntry): void;
  update(entry: PluginEntry): void;
  uninstall(entry: PluginEntry): void;
  /** The menu of the plugin's commands; absent where the application has no popup menus. */
  commandsMenu?(entry: PluginEntry, anchor: Element): void;
  /** The gear: the detail page or the settings below the row. */
  settings(entry: PluginEntry): void;
  openDetail(entry: PluginEntry): void;
}

/** The icon of a built-in plugin, by name. */
export function builtinIcon(doc: Document, name: string | undefined): HTMLElement {
  const box = el(doc, 'span', 'plugin-icon plugin-icon-builtin');
  box.append(shellIcon(name ?? 'puzzle', 20));
  return box;
}

export function autoDisabledBadge(doc: Document, entry: PluginEntry): HTMLElement | null {
  if (!entry.autoDisabled) return null;
  const badge = el(doc, 'span', 'plugin-badge plugin-autodisabled', pairText('已自动停用（性能）', 'Auto-disabled (perf)'));
  badge.title = pairText('因持续占用主线程被自动停用，可重新启用', 'Auto-disabled for blocking the main thread; re-enable manually');
  return badge;
}

/** "Status item hidden", after the meta line's other parts. */
function statusHiddenLine(doc: Document, separated: boolean): HTMLElement {
  const line = el(doc, 'span', 'plugin-status-hidden', `${separated ? ' · ' : ''}${pairText('状态栏项未显示（状态栏右键开启）', 'Status item hidden (enable via status-bar right-click)')}`);
  line.title = pairText('状态栏右键 → 插件状态项 → 勾选开启', 'Right-click the status bar → Plugin status items');
  return line;
}

/** The card opens a detail page when there is something to show on it. */
export function hasDetail(entry: PluginEntry): boolean {
  return entry.hasSettings || entry.guide !== undefined || entry.commands.length > 0;
}

function body(parts: RowParts, entry: PluginEntry): HTMLElement {
  const doc = parts.document;
  const title = el(doc, 'div', 'plugin-title');
  title.append(el(doc, 'span', 'plugin-name', entry.name), el(doc, 'span', 'plugin-version', `v${entry.version}`));
  const badge = autoDisabledBadge(doc, entry);
  if (badge) title.append(badge);
  if (entry.latest) title.append(el(doc, 'span', 'plugin-latest', `→ v${entry.latest}`));
  if (entry.repo) title.append(iconButton(doc, 'book-open', pairText('插件介绍', 'Plugin readme'), 'plugin-readme', () => parts.readme(entry)));
  const description = el(doc, 'div', 'plugin-description', entry.description);
  description.title = entry.description || entry.id;
  const meta = el(doc, 'div', 'plugin-meta', [entry.author, entry.source === 'community' ? permissionText(entry.permissions, true) : entry.permissions.length ? permissionText(entry.permissions) : ''].filter(Boolean).join(' · '));
  if (entry.statusItemHidden) meta.append(statusHiddenLine(doc, meta.textContent !== ''));
  const box = el(doc, 'div', 'plugin-body');
  box.append(title, description, meta);
  if (entry.changelog) box.append(releaseNotes(doc, entry.changelog));
  return box;
}

function actions(parts: RowParts, entry: PluginEntry): HTMLElement {
  const doc = parts.document;
  const box = el(doc, 'div', 'plugin-actions');
  const progress = parts.progress(entry.id);
  if (entry.latest && entry.origin !== 'disk') {
    if (progress !== undefined) {
      const running = button(doc, `${pairText('更新中', 'Updating')} ${Math.round(progress * 100)}%`, 'plugin-update-badge', () => {});
      running.disabled = true;
      box.append(running);
    } else {
      const update = button(doc, pairText('可更新', 'Update'), 'plugin-update-badge', () => parts.update(entry));
      update.title = pairText('点击更新插件', 'Click to update');
      box.append(update);
    }
  }
  const menu = parts.commandsMenu;
  if (entry.commands.length && menu) {
    const commands = iconButton(doc, 'terminal', `${pairText('命令', 'Commands')} (${entry.commands.length})`, 'plugin-commands', () => menu(entry, commands));
    box.append(commands);
  }
  if (entry.hasSettings) box.append(iconButton(doc, 'settings', pairText('设置', 'Settings'), 'plugin-settings', () => parts.settings(entry)));
  if (entry.source === 'community') box.append(button(doc, pairText('卸载', 'Uninstall'), 'plugin-uninstall', () => parts.uninstall(entry)));
  box.append(parts.switchFor(entry));
  return box;
}

export function pluginRow(parts: RowParts, entry: PluginEntry): HTMLElement {
  const card = el(parts.document, 'div', 'plugin-row');
  card.dataset.id = entry.id;
  card.append(parts.icon(entry), body(parts, entry), actions(parts, entry));
  if (!hasDetail(entry)) return card;
  card.tabIndex = 0;
  card.classList.add('has-detail');
  // A running update keeps the card closed.
  const open = () => {
    if (parts.progress(entry.id) === undefined) parts.openDetail(entry);
  };
  card.addEventListener('click', open);
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    open();
  });
  return card;
}
