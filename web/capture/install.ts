// Quick capture on the application object: the intake methods under their names, the handlers of
// the capture window's events, the default-workspace chooser, `inbox.open` and the tag list.
import type { DailyOperations } from '../daily';
import { appendSharedChange } from '../daily';
import { pairText } from '../i18n/texts';
import { emit as platformEmit } from '../platform';
import { dialog } from '../platform/facilities';
import type { HandlerTable } from '../shell/handlers';
import type { Workspace } from '../workspace';
import { installCaptureIntake, type IntakeApp, type IntakeImages } from './intake';
import { CAPTURE_TAGS_KEY, captureEventHandlers, chooseInboxWorkspace, mostUsedTags } from './main-window';

export interface CaptureApp extends IntakeApp {
  readonly handlers: HandlerTable;
  readonly metadata: { paths: string[]; tagsOf(path: string): readonly string[] };
  readonly platform: IntakeApp['platform'] & { isDesktopApp?: boolean };
  error(error: unknown): void;
}

export function installCapture(
  app: CaptureApp,
  images: IntakeImages,
  daily: DailyOperations,
  commands: { setAction(id: string, run: () => unknown): void },
  doc: Document,
  emit: (event: string, payload: unknown) => Promise<unknown> = platformEmit,
) {
  const chooseInboxFolder = async (): Promise<Workspace | null> => {
    try {
      const picked = await dialog.open({ directory: true, title: pairText('选择收集箱文件夹', 'Choose Inbox Folder') });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      return folder ? app.ensureDesktopWorkspace(folder) : null;
    } catch (error) {
      app.error(error);
      return null;
    }
  };
  const chooser = () =>
    chooseInboxWorkspace(
      {
        workspaces: () => app.docs.workspaces.values(),
        library: app.workspaces.registry.library,
        currentDefaultId: () => app.prefs.inboxWorkspaceId,
        kindOf: (workspace) => intake.inboxKindOf(workspace),
        setInboxWorkspace: (workspace) => intake.setInboxWorkspace(workspace),
        chooseInboxFolder,
      },
      doc,
    );
  const intake = installCaptureIntake(app, images, { chooseInboxWorkspace: chooser }, doc);

  // Shared text and photos reach the same default workspace through the same per-note queue.
  Object.assign(daily, {
    resolveInboxWorkspace: intake.resolveInboxWorkspace,
    hasInboxTarget: intake.hasInboxTarget,
    ensureInboxNote: intake.ensureInboxNote,
    appendCaptureToTarget: (target, heading, lines) => {
      const all = heading ? [heading, ...lines] : [...lines];
      return all.length ? intake.changeTarget(target, (text) => appendSharedChange(text, all, target.outline)) : Promise.resolve();
    },
    appendImageToTarget: intake.appendImageToTarget,
  } satisfies Partial<DailyOperations>);

  const events = captureEventHandlers(intake, {
    emit,
    prefs: app.prefs,
    savePrefs: () => app.savePrefs(),
    chooseInboxWorkspace: chooser,
    inboxLabel: () => intake.inboxLabel(),
    log: (message, detail) => console.warn(message, detail),
  });
  app.handlers.register('receiveCapture', events.receiveCapture);
  app.handlers.register('chooseCaptureWorkspace', events.chooseCaptureWorkspace);
  app.handlers.register('setCaptureTaskPreference', events.setCaptureTaskPreference);
  app.handlers.register('receiveCaptureImages', events.receiveCaptureImages);
  commands.setAction('inbox.open', () => intake.openInbox());

  const publishCaptureTags = () => {
    try {
      const tags = mostUsedTags(app.metadata.paths.map((path) => app.metadata.tagsOf(path)));
      doc.defaultView?.localStorage.setItem(CAPTURE_TAGS_KEY, JSON.stringify(tags));
    } catch {
      // a full or missing storage only loses the tag row
    }
  };
  // The default notes folder becomes the default workspace once the start-up workspace is restored.
  doc.defaultView?.addEventListener('velk:startup-doc-settled', () => intake.adoptDefaultCaptureWorkspace(), { once: true });
  const { changeTarget: _changeTarget, ...methods } = intake;
  return { ...methods, chooseInboxWorkspace: chooser, chooseInboxFolder, publishCaptureTags };
}
