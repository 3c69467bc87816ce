// The main window's side of quick capture: a capture becomes Markdown appended to the default
// workspace's note (its daily note or one fixed note), to today's note of the open workspace, to
// the current document or to a new one; images become attachments of that note. The default
// workspace lives in intake-inbox, the writing into notes in intake-notes.
import { uiLanguage } from '../i18n/texts';
import { prepareCapture } from './rules';
import { KeyedQueue } from './serial';
import { INTAKE_TEXTS as TEXTS, SUCCESS } from './intake-texts';
import { inboxOperations } from './intake-inbox';
import { captureAddition, noteWriter } from './intake-notes';
import type { CaptureImage, CaptureOptions, CaptureResult, IntakeApp, IntakeDialogs, IntakeImages } from './intake-types';

export type { CaptureImage, CaptureOptions, CaptureResult, InboxKind, IntakeApp, IntakeDialogs, IntakeImages, IntakePrefs } from './intake-types';
export { captureAddition } from './intake-notes';
export { isDefaultVaultFolder } from './intake-inbox';

export function installCaptureIntake(app: IntakeApp, images: IntakeImages, dialogs: IntakeDialogs, doc: Document) {
  const notes = new KeyedQueue();
  const record = (event: string, props: Record<string, unknown>) => app.usage.store.record(event, props);
  const writer = noteWriter(app, doc, notes);
  const { untitled, appendToActive } = writer;
  // One object: the capture calls the inbox's operations through it.
  const intake = Object.assign(inboxOperations(app, dialogs, doc, notes), writer.methods, {
    async captureText(raw: string, task = false, done: readonly number[] = [], options: CaptureOptions = {}): Promise<CaptureResult> {
      const now = new Date();
      const capture = prepareCapture(raw, task, new Set(done), { source: options.source, time: options.time, language: uiLanguage() }, now);
      if (!capture) return { ok: false, error: 'empty' };
      if (task !== app.prefs.captureTaskMode) {
        app.prefs.captureTaskMode = task;
        app.savePrefs();
      }
      const add = (text: string, outline: boolean) => captureAddition(text, capture, outline);
      const usage = (mode: string, noteMode: string) =>
        record('capture_submit', { mode, noteMode, task, hasSource: Boolean(options.source), hasTime: Boolean(options.time), via: options.via ?? 'capture' });
      if (options.dest === 'current' && app.doc && app.view) {
        await appendToActive(add);
        app.toast(TEXTS.savedCurrent(), SUCCESS);
        return { ok: true, label: TEXTS.savedCurrent() };
      }
      if (options.dest === 'new') {
        await untitled('');
        await appendToActive(add);
        app.toast(TEXTS.savedNew(), SUCCESS);
        return { ok: true, label: TEXTS.savedNew() };
      }
      if (!intake.hasInboxTarget() && options.via === 'capture') await dialogs.chooseInboxWorkspace();
      if (intake.hasInboxTarget()) {
        const target = await intake.ensureInboxNote(now).catch(() => null);
        if (!target) {
          const error = TEXTS.unavailable();
          app.toast(error, { kind: 'error', timeout: 6000 });
          if (options.via !== 'capture' && options.via !== 'quickSend') await untitled(raw);
          return { ok: false, error };
        }
        await intake.appendCaptureToTarget(target, capture);
        const file = target.path.slice(target.path.lastIndexOf('/') + 1);
        const label = TEXTS.savedTo(target.workspace.name || TEXTS.library(), file);
        app.toast(label, SUCCESS);
        usage('default', target.noteMode);
        return { ok: true, label };
      }
      const opened = await app.openDailyNote(now).catch(() => false);
      if (!opened) {
        await untitled(raw);
        return { ok: false, error: 'daily-unavailable' };
      }
      await appendToActive(add);
      app.toast(TEXTS.saved(), SUCCESS);
      usage('current', 'daily');
      return { ok: true, label: TEXTS.saved() };
    },

    async captureImages(items: readonly CaptureImage[]): Promise<void> {
      const files: File[] = [];
      for (const item of items) {
        try {
          const bytes = Uint8Array.from(atob(item.data), (c) => c.charCodeAt(0));
          files.push(new File([bytes], item.name || `capture-${Date.now()}.png`, { type: item.mime || 'image/png' }));
        } catch (error) {
          console.warn('[capture] decode image', error);
        }
      }
      if (!files.length) return;
      let stored = 0;
      if (intake.hasInboxTarget()) {
        const target = await intake.ensureInboxNote().catch(() => null);
        if (!target) {
          app.toast(TEXTS.imageUnavailable(), { kind: 'error', timeout: 6000 });
          return;
        }
        for (const file of files) {
          try {
            const path = await images.storeImageFor(file, { workspace: target.workspace, docPath: target.path, sourceName: file.name });
            await intake.appendImageToTarget(target, path);
            stored++;
          } catch (error) {
            console.warn('[capture] store image', error);
          }
        }
        if (stored) {
          app.toast(TEXTS.imagesStored(), SUCCESS);
          record('capture_image', { count: stored, mode: 'default', noteMode: target.noteMode, via: 'capture' });
        }
        return;
      }
      if (!(await app.openDailyNote().catch(() => false))) await untitled('');
      for (const file of files) {
        try {
          if (images.appendImageMarkdown(await images.storeImage(file, file.name))) stored++;
        } catch (error) {
          console.warn('[capture] store image', error);
        }
      }
      if (!stored) return;
      const note = app.doc;
      if (note && note.location.kind !== 'untitled') await app.workbench.save(note);
      app.toast(TEXTS.imageSaved(), SUCCESS);
      record('capture_image', { count: stored, mode: 'legacy', noteMode: 'daily', via: 'capture' });
    },
  });
  return intake;
}

export type CaptureIntake = ReturnType<typeof installCaptureIntake>;
