// The capture window's events as the main window handles them, the default-workspace chooser,
// and the most-used tags published for the capture window's tag row.
import { pairText, uiText } from '../i18n/texts';
import { icon } from '../ui/icons';
import { modal } from '../ui/modal';
import type { Workspace } from '../workspace';
import type { CaptureImage, CaptureIntake, CaptureOptions, CaptureResult } from './intake';
import { isPlainObject } from '../platform/decode';

export const CAPTURE_TAGS_KEY = 'velk.capture.tags';

/** A `velk:capture` payload as `captureText` arguments; anything malformed reads as absent. */
export function readCaptureRecord(payload: unknown): { requestId: string; text: string; task: boolean; done: number[]; options: CaptureOptions } {
  const p = isPlainObject(payload) ? payload : {};
  const text = (key: string) => (typeof p[key] === 'string' ? (p[key] as string) : null);
  return {
    requestId: text('requestId') ?? '',
    text: text('text') ?? '',
    task: p.task === true,
    done: Array.isArray(p.done) ? p.done.filter((i): i is number => Number.isInteger(i) && i >= 0) : [],
    options: { dest: text('dest') ?? undefined, source: text('source'), time: text('time'), via: p.quick === true ? 'quickSend' : 'capture' },
  };
}

/** The most-used tags: count one per note, highest first, ties in locale order, at most six. */
export function mostUsedTags(tagsPerNote: Iterable<Iterable<string>>, limit = 6): string[] {
  const counts = new Map<string, number>();
  for (const tags of tagsPerNote) for (const tag of new Set(tags)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .slice(0, limit)
    .map(([tag]) => tag);
}

export interface CaptureEventHost {
  emit(event: string, payload: unknown): Promise<unknown>;
  prefs: { captureTaskMode: boolean };
  savePrefs(): void;
  chooseInboxWorkspace(): Promise<void>;
  inboxLabel(): string;
  log(message: string, detail?: unknown): void;
}

export function captureEventHandlers(intake: Pick<CaptureIntake, 'captureText' | 'captureImages'>, host: CaptureEventHost) {
  return {
    async receiveCapture(payload: unknown): Promise<void> {
      const record = readCaptureRecord(payload);
      let result: CaptureResult;
      try {
        result = await intake.captureText(record.text, record.task, record.done, record.options);
      } catch (error) {
        host.log('[capture] result', error);
        result = { ok: false, error: error instanceof Error ? error.message : String(error) };
      }
      await host.emit('velk:capture-result', {
        requestId: record.requestId,
        ok: result.ok,
        label: result.ok ? result.label : '',
        error: result.ok ? '' : result.error,
      });
    },
    async chooseCaptureWorkspace(): Promise<void> {
      try {
        await host.chooseInboxWorkspace();
        await host.emit('velk:capture-dest-changed', { label: host.inboxLabel() });
      } catch (error) {
        host.log('[capture] choose workspace', error);
      }
    },
    setCaptureTaskPreference(payload: unknown): void {
      if (!isPlainObject(payload) || typeof payload.task !== 'boolean' || payload.task === host.prefs.captureTaskMode) return;
      host.prefs.captureTaskMode = payload.task;
      host.savePrefs();
    },
    receiveCaptureImages(payload: unknown): Promise<void> {
      const items = Array.isArray(payload) ? payload.filter((item): item is CaptureImage => isPlainObject(item) && typeof item.data === 'string') : [];
      return intake.captureImages(items);
    },
  };
}

export interface ChooserHost {
  workspaces(): Iterable<Workspace>;
  library: Workspace;
  currentDefaultId(): string;
  kindOf(workspace: Workspace): string;
  setInboxWorkspace(workspace: Workspace): void;
  /** The folder picker; null when cancelled or failed. */
  chooseInboxFolder(): Promise<Workspace | null>;
}

const KIND_LABELS: Record<string, () => string> = {
  desktop: () => uiText('workspace.type.desktop', 'Disk folder'),
  saf: () => uiText('workspace.type.saf', 'SAF folder'),
  browser: () => uiText('workspace.type.browser', 'Browser folder'),
};

/** The default-workspace chooser: one row per folder workspace and "Open Folder…". */
export async function chooseInboxWorkspace(host: ChooserHost, doc: Document): Promise<void> {
  const body = doc.createElement('div');
  body.className = 'workspace-manage inbox-choose';
  const rows = [...host.workspaces()].filter((w) => !w.ephemeral && w !== host.library && w.kind !== 'library');
  let choose: (workspace: Workspace) => void = () => {};
  if (!rows.length) {
    const note = doc.createElement('p');
    note.textContent = pairText('还没有可用的文件夹工作区；先打开一个文件夹，或直接在下面选择。', 'No folder workspaces yet; open one below or pick a folder.');
    body.append(note);
  }
  for (const workspace of rows) {
    const row = doc.createElement('button');
    row.type = 'button';
    const active = workspace.id === host.currentDefaultId();
    row.className = `inbox-choose-row${active ? ' is-active' : ''}`;
    const name = doc.createElement('strong');
    name.textContent = workspace.name;
    const kind = doc.createElement('span');
    kind.textContent = KIND_LABELS[host.kindOf(workspace)]?.() ?? '';
    const place = doc.createElement('small');
    place.textContent = workspace.root ?? workspace.uri ?? workspace.name;
    row.append(icon('folder', 16), name, kind, place);
    if (active) row.append('✓');
    row.addEventListener('click', () => choose(workspace));
    body.append(row);
  }
  const folder = doc.createElement('button');
  folder.type = 'button';
  folder.className = 'inbox-choose-folder';
  folder.textContent = uiText('workspace.openFolder', 'Open Folder…');
  body.append(folder);
  await modal<null>(
    {
      title: pairText('选择默认工作区', 'Choose Default Workspace'),
      body,
      className: 'modal-wide',
      dismissValue: null,
      onOpen: (_dialog, close) => {
        choose = (workspace) => {
          host.setInboxWorkspace(workspace);
          close(null);
        };
        folder.addEventListener('click', () => {
          void host.chooseInboxFolder().then((workspace) => workspace && choose(workspace));
        });
      },
    },
    doc,
  );
}
