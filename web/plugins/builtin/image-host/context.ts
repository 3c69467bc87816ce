// The members of the plugin context the image host uses, by the names the context gives them.
import type { SettingField } from '../../sdk/types';

export type Unsubscribe = () => void;

export interface UploaderSpec {
  id: string;
  name: string;
  upload(file: File, context: { name: string; docPath: string }): Promise<string | null>;
}

export interface PanelSpec {
  id: string;
  name: string;
  icon?: string;
  render(container: HTMLElement): void;
}

export interface ImageHostContext {
  i18n: { language(): string };
  settings: {
    get(): Promise<Record<string, unknown>>;
    set(patch: Record<string, unknown>): Promise<void>;
    onChange(callback: () => void): Unsubscribe;
    defineSchema(fields: SettingField[]): void;
  };
  images: { registerUploader(spec: UploaderSpec): Unsubscribe };
  ui: {
    command(spec: { id: string; name: string; run(): unknown }): Unsubscribe;
    menu(spec: { label: string; icon?: string; when?: string; enabled?: () => boolean; run(): unknown }): Unsubscribe;
    panel(spec: PanelSpec): Unsubscribe;
    notice(text: string, options?: { kind?: 'info' | 'success' | 'warning' | 'error'; timeout?: number }): void;
  };
  active: {
    path(): string | null;
    text(): string;
    cursor(): { line: number; ch: number; pos: number } | null;
    insert(text: string): void;
    applyChanges(changes: { from: number; to: number; insert: string }[], options?: { source?: string; userEvent?: string }): void;
  };
  vault: {
    exists(path: string): Promise<boolean>;
    read(path: string): Promise<string>;
    readBlob(path: string): Promise<Uint8Array | null>;
    remove(path: string): Promise<void>;
  };
  storage: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  lifecycle: { add(disposer: () => void): Unsubscribe };
}
