import { describe, expect, it, vi } from 'vitest';
import type { Extension } from '@codemirror/state';
import type { VelkApp } from '../../../shell/app';
import type { PluginRegistry } from '../../manager/registry';
import { trackActiveDocument } from './active-events';
import { editorHost } from './editor';
import { createHostScope } from './scope';

/** An application with one editor pane: only what the editor part of the host touches. */
function fakeApp() {
  const setSdkExtensions = vi.fn<(extensions: Extension[]) => void>();
  const app = {
    view: null,
    doc: null,
    workbench: { pane: { editor: { setSdkExtensions } }, split: null, host: {}, saving: { host: {} } },
  } as unknown as VelkApp;
  const scope = createHostScope(app, {} as PluginRegistry, window);
  const events = trackActiveDocument(scope, () => {});
  /** The extensions the editor carries now, without the host's own watcher. */
  const shown = () => setSdkExtensions.mock.lastCall![0].slice(1);
  return { editor: editorHost(scope, events), shown };
}

describe('plugin extensions in the editor', () => {
  it('keeps a highlight when extensions are registered after it, and the registrations when it goes', () => {
    const { editor, shown } = fakeApp();
    const registered = [{ registered: 1 }, { registered: 2 }] as unknown as Extension[];
    const off = editor.highlight!('needle');
    const [highlight] = shown();
    expect(highlight).toBeDefined();
    editor.setExtensions!(registered);
    expect(shown()).toEqual([...registered, highlight]);
    editor.setExtensions!([registered[0]!]);
    expect(shown()).toEqual([registered[0], highlight]);
    off();
    expect(shown()).toEqual([registered[0]]);
  });
});
