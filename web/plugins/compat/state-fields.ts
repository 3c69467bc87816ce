// Editor state fields telling plugins the file, the live-preview flag and the editor adapter.
import { StateField } from '@codemirror/state';
import type { CompatApp } from './app';

export function editorStateFields(app: CompatApp) {
  const info = () => ({ app, editor: app.editor, file: app.workspace.getActiveFile(), get view() { return app.workspace.activeEditor; } });
  const editorInfoField = StateField.define({ create: info, update: (value) => value });
  const editorLivePreviewField = StateField.define<boolean>({ create: () => true, update: (value) => value });
  const editorViewField = editorInfoField;
  const editorEditorField = StateField.define({ create: () => app.editor.cm, update: (value) => value });
  const livePreviewState = StateField.define({ create: () => ({ mousedown: false }), update: (value) => value });
  return { editorInfoField, editorLivePreviewField, editorViewField, editorEditorField, livePreviewState };
}
