// The Manage Workspaces dialog: one row per listed workspace with its badges, kind and
// place, and the actions switch, set as default, reveal and remove; the footer opens a
// folder. The dialog redraws after each change.
import { pairText, uiText } from '../i18n/texts';
import type { Workspace } from './types';
import { el } from '../ui/dom';
import './manage-dialog.css';

export interface ManagedWorkspace {
  workspace: Workspace;
  name: string;
  current: boolean;
  isDefault: boolean;
}

export interface ManageDialogHost {
  document: Document;
  /** The workspaces listed now (not the temporary views). */
  rows(): ManagedWorkspace[];
  android: boolean;
  switchTo(id: string): Promise<void>;
  setDefault(workspace: Workspace): void;
  reveal?(root: string): Promise<void>;
  forget(id: string): Promise<void>;
  openFolder(): Promise<unknown>;
  /** Opens the shared dialog: title, body, class name; `close` ends it. */
  open(options: { title: string; body: HTMLElement; className: string; onOpen(close: () => void): void }): Promise<unknown>;
  error(error: unknown): void;
}

type Kind = 'library' | 'desktop' | 'saf' | 'browser';

export function workspaceKind(workspace: Workspace): Kind {
  if (workspace.kind === 'library') return 'library';
  if (typeof workspace.root === 'string') return 'desktop';
  if (typeof workspace.uri === 'string') return 'saf';
  return 'browser';
}

const KIND_TEXT: Record<Kind, () => string> = {
  library: () => uiText('workspace.type.library', 'App storage'),
  desktop: () => uiText('workspace.type.desktop', 'Folder on disk'),
  saf: () => uiText('workspace.type.saf', 'Android SAF folder'),
  browser: () => uiText('workspace.type.browser', 'Browser folder'),
};

function location(workspace: Workspace): string {
  const kind = workspaceKind(workspace);
  if (kind === 'library') return uiText('workspace.location.library', 'In-app storage; uninstalling or clearing app data loses it');
  if (kind === 'desktop') return workspace.root!;
  if (kind === 'saf') return workspace.uri!;
  return workspace.name;
}

/** Builds the rows into `list` (replacing what was there). */
export function renderManageRows(list: HTMLElement, host: ManageDialogHost, redraw: () => void): void {
  const doc = host.document;
  const act = (label: string, className: string, run: () => Promise<unknown> | unknown) => {
    const button = el(doc, 'button', `btn ${className}`, label) as HTMLButtonElement;
    button.type = 'button';
    button.addEventListener('click', () => {
      void Promise.resolve()
        .then(run)
        .catch((error) => host.error(error))
        .finally(redraw);
    });
    return button;
  };
  const rows = host.rows().filter((row) => !row.workspace.ephemeral && !(host.android && row.workspace.kind === 'library'));
  list.replaceChildren(
    ...rows.map((row) => {
      const { workspace } = row;
      const kind = workspaceKind(workspace);
      const item = el(doc, 'div', 'workspace-row');
      item.dataset.workspaceId = workspace.id;
      const info = el(doc, 'div', 'workspace-row-info');
      const title = el(doc, 'div', 'workspace-row-name', row.name);
      if (row.current) title.append(el(doc, 'span', 'badge workspace-badge-current', uiText('workspace.current', 'Current')));
      if (row.isDefault) title.append(el(doc, 'span', 'badge workspace-badge-default', uiText('workspace.defaultBadge', 'Default')));
      info.append(title, el(doc, 'div', 'workspace-row-kind', KIND_TEXT[kind]()), el(doc, 'div', 'workspace-row-location', location(workspace)));
      const actions = el(doc, 'div', 'workspace-row-actions');
      if (!row.current) actions.append(act(uiText('workspace.switch', 'Switch'), 'workspace-switch', () => host.switchTo(workspace.id)));
      if (kind !== 'library' && !row.isDefault) actions.append(act(uiText('workspace.setDefault', 'Set as default'), 'workspace-set-default', () => host.setDefault(workspace)));
      if (kind === 'desktop' && host.reveal) actions.append(act(uiText('workspace.reveal', 'Show in file manager'), 'workspace-reveal', () => host.reveal!(workspace.root!)));
      if (kind !== 'library') actions.append(act(uiText('workspace.forget', 'Remove from list'), 'btn-danger workspace-forget', () => host.forget(workspace.id)));
      item.append(info, actions);
      return item;
    }),
  );
}

/** Opens the dialog; resolves when it closes. */
export function manageWorkspaces(host: ManageDialogHost): Promise<unknown> {
  const doc = host.document;
  const body = doc.createElement('div');
  body.className = 'workspace-manage';
  const list = doc.createElement('div');
  list.className = 'workspace-list';
  const redraw = () => renderManageRows(list, host, redraw);
  redraw();
  const footer = doc.createElement('div');
  footer.className = 'workspace-manage-footer';
  const open = doc.createElement('button');
  open.type = 'button';
  open.className = 'btn btn-primary workspace-open-folder';
  open.textContent = uiText('workspace.openFolder', 'Open Folder…');
  footer.append(open);
  body.append(list, footer);
  return host.open({
    title: uiText('workspace.manageTitle', 'Manage Workspaces'),
    body,
    className: 'modal-wide',
    onOpen: (close) => {
      open.addEventListener('click', () => {
        close();
        void Promise.resolve(host.openFolder()).catch((error) => host.error(error));
      });
    },
  });
}

/** Asks before a workspace leaves the list (its files stay on disk); true to remove it. */
export function confirmRemoveWorkspace(name: string, ask: (title: string, message: string, label: string, danger: boolean) => Promise<boolean>): Promise<boolean> {
  return ask(
    pairText('移除工作区？', 'Remove workspace?'),
    pairText(`「${name}」只会从工作区列表移除，磁盘上的文件不会被删除。`, `“${name}” will be removed from the list; files on disk are kept.`),
    pairText('移除', 'Remove'),
    true,
  );
}
