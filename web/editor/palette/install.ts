// Gives the palette commands their actions: the command palette and quick open.

import { locationName, type DocLocation } from '../../documents';
import type { OpenDocument } from '../../documents';
import type { CommandRegistry, RecentMenuEntry } from '../../commands';
import { pairText } from '../../i18n/texts';
import type { Workspace } from '../../workspace';
import { openCommandPalette, quickPick, type CommandPaletteHost, type PaletteTheme, type PickedCommand } from './commands';
import { openPalette } from './palette';
import { openQuickOpen, treeFiles, type QuickOpenEntry } from './quick-open';
import { Pin } from 'lucide';
import { registerIcons } from '../../ui/icons';
import './palette.css';

export interface PaletteAppHost {
  mobile: boolean;
  apple: boolean;
  themes(): { list: readonly PaletteTheme[]; current: string };
  setTheme(id: string): void;
  documents(): readonly OpenDocument[];
  activeDocument(): OpenDocument | null;
  activate(doc: OpenDocument): unknown;
  workspace(): Workspace | null;
  openWorkspaceFile(workspaceId: string, path: string): unknown;
  recentFiles?(): readonly RecentMenuEntry[];
}

/** What plugins and other subsystems call: the generic palette, the command palette (pick mode too) and quick picks. */
export interface PaletteApi {
  openPalette: typeof openPalette;
  quickPick: typeof quickPick;
  openCommandPalette(options?: { onPick?: (picked: PickedCommand) => void }): void;
  quickOpen(): void;
}

function fileKey(location: DocLocation, workspace: Workspace | null): string | null {
  if (location.kind === 'desktop') return `d:${location.path}`;
  if (location.kind !== 'workspace') return null;
  if (workspace?.id === location.workspaceId && workspace.root) return `d:${workspace.root.replace(/\/$/, '')}/${location.path}`;
  return `w:${location.workspaceId}:${location.path}`;
}

/** Recent files for quick open, keyed like the open documents and the workspace's files so a
 * file already listed there is not listed again; a workspace file only while its workspace is loaded. */
export function recentQuickOpenEntries(entries: readonly RecentMenuEntry[], workspace: Workspace | null): QuickOpenEntry[] {
  return entries
    .filter((entry) => !entry.folder && (entry.location?.kind !== 'workspace' || entry.place !== undefined))
    .map((entry) => ({
      key: (entry.location && fileKey(entry.location, workspace)) ?? `recent:${entry.label}`,
      name: entry.label.split('/').pop() ?? entry.label,
      detail: entry.place ? `${pairText('最近', 'recent')} · ${entry.place}` : pairText('最近', 'recent'),
      open: () => entry.open(),
    }));
}

export function installPalette(registry: CommandRegistry, host: PaletteAppHost): PaletteApi {
  registerIcons({ pin: Pin });
  const paletteHost: CommandPaletteHost = { registry, mobile: host.mobile, apple: host.apple, themes: () => host.themes(), setTheme: (id) => host.setTheme(id) };
  const commandPalette = (options: { onPick?: (picked: PickedCommand) => void } = {}) => void openCommandPalette(paletteHost, options);
  const quickOpen = () => {
    const workspace = host.workspace();
    void openQuickOpen({
      openDocuments: () => {
        const active = host.activeDocument();
        return host.documents().map((doc): QuickOpenEntry => ({
          key: fileKey(doc.location, workspace) ?? `doc:${doc.id}`,
          name: doc.name || locationName(doc.location),
          detail: doc === active ? pairText('当前', 'current') : pairText('已打开', 'open'),
          open: () => host.activate(doc),
        }));
      },
      workspaceFiles: async () => {
        if (!workspace) return [];
        const tree = await workspace.tree();
        return treeFiles(tree, workspace.name, (path) => host.openWorkspaceFile(workspace.id, path),
          (path) => fileKey({ kind: 'workspace', workspaceId: workspace.id, path }, workspace)!);
      },
      recentFiles: () => recentQuickOpenEntries(host.recentFiles?.() ?? [], workspace),
    }, { mobile: host.mobile, apple: host.apple, paletteKey: registry.get('view.commandPalette')?.key ?? '' });
  };
  registry.setAction('view.commandPalette', () => commandPalette());
  registry.setAction('file.quickOpen', quickOpen);
  return { openPalette, quickPick, openCommandPalette: commandPalette, quickOpen };
}
