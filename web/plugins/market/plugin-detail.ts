// The detail page of one plugin on the Plugins page: its head with the switch, its commands,
// update and uninstall, the network and external-tool grants it holds, and its settings.
import { pairText, shortcutLabel, uiLanguage } from '../../i18n/texts';
import { messageOf } from '../manager/manifest';
import { iconButton } from './icons';
import { commandLabel, type PluginEntry } from './plugin-entries';
import { permissionText } from './plugin-labels';
import { el, textButton as button } from './dom';

/** The grants of the plugin context (network patterns, external tools); each part optional. */
export interface PluginGrants {
  networkList?(id: string): string[] | Promise<string[]>;
  networkSet?(id: string, patterns: string[]): unknown;
  revokeTools?(id: string): unknown;
}

export interface DetailActions {
  document: Document;
  /** The desktop app, where external tools exist. */
  desktop: boolean;
  grants: PluginGrants | null;
  icon(entry: PluginEntry): HTMLElement;
  switchFor(entry: PluginEntry): HTMLElement;
  autoDisabledBadge(entry: PluginEntry): HTMLElement | null;
  progress(id: string): number | undefined;
  update(entry: PluginEntry): void;
  uninstall(entry: PluginEntry): void;
  readme(entry: PluginEntry): void;
  /** Closes the Preferences and opens a built-in plugin's guide document. */
  openGuide?(path: string): void;
  runCommand(id: string): void;
  settingsBody(entry: PluginEntry): HTMLElement;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  back(): void;
}

/** The granted network patterns; none when the list is missing or fails. */
export async function grantedPatterns(grants: PluginGrants | null, id: string): Promise<string[]> {
  if (!grants?.networkList) return [];
  try {
    const list = await grants.networkList(id);
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

export class PluginDetail {
  readonly root: HTMLElement;

  constructor(private readonly actions: DetailActions, private entry: PluginEntry) {
    this.root = el(actions.document, 'div', 'plugin-detail');
    this.root.dataset.id = entry.id;
  }

  get id(): string {
    return this.entry.id;
  }

  /** Redraws with a fresh entry (after a switch, an update, a revoke). */
  async draw(entry: PluginEntry = this.entry): Promise<void> {
    this.entry = entry;
    const { document: doc } = this.actions;
    const backBar = el(doc, 'div', 'plugin-detail-back');
    backBar.append(button(doc, `‹ ${pairText('插件', 'Plugins')}`, 'plugin-detail-back-button', () => this.actions.back()));
    const parts: HTMLElement[] = [backBar, this.head()];
    if (entry.commands.length) parts.push(this.commandsSection());
    if (entry.source === 'community') parts.push(this.communityActions());
    const grants = await this.grantsSection();
    if (grants) parts.push(grants);
    if (entry.hasSettings) parts.push(this.actions.settingsBody(entry));
    this.root.replaceChildren(...parts);
  }

  private head(): HTMLElement {
    const { document: doc } = this.actions;
    const entry = this.entry;
    const head = el(doc, 'div', 'plugin-detail-head');
    const title = el(doc, 'div', 'plugin-title');
    title.append(el(doc, 'strong', 'plugin-name', entry.name), el(doc, 'span', 'plugin-version', `v${entry.version}`));
    const badge = this.actions.autoDisabledBadge(entry);
    if (badge) title.append(badge);
    const openGuide = this.actions.openGuide;
    if (entry.guide && openGuide) {
      const guide = entry.guide;
      title.append(button(doc, pairText('插件说明', 'Plugin guide'), 'plugin-guide', () => openGuide(guide)));
    }
    const text = el(doc, 'div', 'plugin-detail-text');
    text.append(title, el(doc, 'p', 'plugin-description', entry.description), this.meta());
    head.append(this.actions.icon(entry), text, this.actions.switchFor(entry));
    return head;
  }

  private meta(): HTMLElement {
    const { document: doc } = this.actions;
    const entry = this.entry;
    const meta = el(doc, 'div', 'plugin-meta');
    const parts: (string | HTMLElement)[] = [];
    if (entry.author) parts.push(entry.author);
    if (entry.source === 'community') parts.push(permissionText(entry.permissions, true));
    else if (entry.permissions.length) parts.push(permissionText(entry.permissions));
    if (entry.tools.length) {
      const tools = el(doc, 'span', 'plugin-tools', `${pairText('外部工具：', 'External tools: ')}${entry.tools.join(uiLanguage() === 'zh' ? '、' : ', ')}`);
      const revoke = this.actions.grants?.revokeTools;
      if (this.actions.desktop && revoke) {
        tools.append(button(doc, pairText('撤销授权', 'Revoke'), 'plugin-tools-revoke', () => void (async () => {
          try {
            await revoke(entry.id);
            this.actions.toast(pairText('已撤销外部工具授权', 'External tool access revoked'), { kind: 'success' });
          } catch (error) {
            this.actions.toast(messageOf(error), { kind: 'error' });
          }
        })()));
      }
      parts.push(tools);
    }
    parts.forEach((part, i) => {
      if (i > 0) meta.append(' · ');
      meta.append(part);
    });
    return meta;
  }

  private commandsSection(): HTMLElement {
    const { document: doc } = this.actions;
    const section = el(doc, 'section', 'plugin-detail-commands');
    section.append(el(doc, 'h4', undefined, `${pairText('命令', 'Commands')} (${this.entry.commands.length})`));
    for (const command of this.entry.commands) {
      const b = button(doc, commandLabel(command.name, this.entry.name), 'plugin-command', () => this.actions.runCommand(command.id));
      b.title = command.id;
      if (command.hotkey) b.append(el(doc, 'kbd', undefined, shortcutLabel(command.hotkey)));
      section.append(b);
    }
    return section;
  }

  private communityActions(): HTMLElement {
    const { document: doc } = this.actions;
    const entry = this.entry;
    const bar = el(doc, 'div', 'plugin-detail-actions');
    if (entry.latest && entry.origin !== 'disk') {
      const progress = this.actions.progress(entry.id);
      const update = button(doc, progress === undefined
        ? pairText(`更新到 v${entry.latest}`, `Update to v${entry.latest}`)
        : `${pairText('更新中', 'Updating')} ${Math.round(progress * 100)}%`, 'plugin-detail-update primary', () => this.actions.update(entry));
      update.disabled = progress !== undefined;
      bar.append(update);
    }
    bar.append(button(doc, pairText('卸载', 'Uninstall'), 'plugin-uninstall danger', () => this.actions.uninstall(entry)));
    if (entry.repo) bar.append(iconButton(doc, 'book-open', pairText('插件介绍', 'Plugin readme'), 'plugin-readme', () => this.actions.readme(entry)));
    return bar;
  }

  private async grantsSection(): Promise<HTMLElement | null> {
    const grants = this.actions.grants;
    const patterns = await grantedPatterns(grants, this.entry.id);
    if (!patterns.length) return null;
    const { document: doc } = this.actions;
    const section = el(doc, 'section', 'plugin-detail-network');
    section.append(el(doc, 'h4', undefined, pairText('网络访问（已授权）', 'Network access (granted)')));
    const list = el(doc, 'ul', 'plugin-grant-list');
    for (const pattern of patterns) {
      const row = el(doc, 'li', 'plugin-grant');
      row.append(el(doc, 'code', undefined, pattern));
      const revoke = button(doc, pairText('撤销', 'Revoke'), 'plugin-grant-revoke', () => void (async () => {
        try {
          await grants?.networkSet?.(this.entry.id, patterns.filter((p) => p !== pattern));
        } catch (error) {
          this.actions.toast(messageOf(error), { kind: 'error' });
        }
        await this.draw();
      })());
      revoke.title = pairText('撤销后该域名会重新询问', 'Revoke; the domain will be asked again');
      row.append(revoke);
      list.append(row);
    }
    section.append(list);
    return section;
  }
}
