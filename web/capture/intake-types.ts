// What the capture intake needs of the application, and the shapes it takes and answers.
import type { DailyApp } from '../daily';
import type { Preferences } from '../prefs';
import type { Workspace } from '../workspace';
import type { DailyPrefs } from '../daily';

export type InboxKind = 'library' | 'desktop' | 'saf' | 'browser';

export interface CaptureOptions {
  dest?: string;
  source?: string | null;
  time?: string | null;
  via?: 'capture' | 'quickSend' | string;
}

export type CaptureResult = { ok: true; label: string } | { ok: false; error: string };

export interface CaptureImage {
  name?: string;
  mime?: string;
  data: string;
}

export type IntakePrefs = Pick<
  Preferences,
  'captureTaskMode' | 'inboxWorkspaceId' | 'inboxWorkspaceRef' | 'inboxWorkspaceName' | 'inboxWorkspaceKind' | 'inboxNoteMode' | 'inboxNotePath'
> &
  DailyPrefs;

export interface IntakeApp extends Omit<DailyApp, 'prefs' | 'platform' | 'error' | 'confirm'> {
  readonly prefs: IntakePrefs;
  readonly platform: { isAndroid: boolean; isDesktopApp?: boolean };
  readonly usage: { store: { record(name: string, props?: Record<string, unknown>): void } };
  ensureDesktopWorkspace(root: string): Workspace;
  openDailyNote(date?: Date): Promise<boolean>;
  isDailyNotePath(path: string): boolean;
  savePrefs(): void;
}

export interface IntakeImages {
  storeImage(file: File, name?: string): Promise<string>;
  storeImageFor(file: File, place: { workspace: Workspace; docPath: string; sourceName?: string }): Promise<string>;
  appendImageMarkdown(reference: string): boolean;
}

export interface IntakeDialogs {
  /** The default-workspace chooser; resolves when it closes. */
  chooseInboxWorkspace(): Promise<void>;
}

