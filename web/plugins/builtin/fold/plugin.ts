// The built-in plugin `velk.fold`: heading sections and code bodies fold,
// and the folds of each note are remembered and put back when it is shown.

import { Transaction } from '@codemirror/state';
import { pairText } from '../../../i18n/texts';
import type { BuiltinPlugin, Disposer, PluginContext } from '../context';
import { foldAllEffects, foldRecords, parseRecords, restoreEffects, restoringFolds, sectionFolding, unfoldAllEffects } from './folds';
import { DEFAULT_FOLD_SETTINGS, type FoldSettings } from './ranges';

export const FOLD_RESTORE_DELAY_MS = 200;

const FOLD_STYLES = `
.md-heading-fold { position: absolute; transform: translate(-22px, 0.35em); display: inline-flex; align-items: center; justify-content: center;
  width: 18px; height: 18px; border-radius: 4px; color: var(--text-muted, #888); cursor: pointer; opacity: 0; transition: opacity .12s, transform .12s; }
.cm-line:hover > .md-heading-fold, .md-heading-fold.is-folded, .md-heading-fold.is-active, .md-heading-fold:focus-visible { opacity: 1; }
.md-heading-fold:hover { background: var(--hover, rgba(0,0,0,.06)); }
.md-heading-fold.is-folded svg { transform: rotate(-90deg); }
`;
const RECORD_KEY = 'folded';

export const FOLD_SETTING_TITLES: Record<keyof FoldSettings, () => string> = {
  foldHeadings: () => pairText('标题章节折叠', 'Fold heading sections'),
  foldFences: () => pairText('代码块体折叠', 'Fold code block bodies'),
  rememberFolds: () => pairText('记住每篇文档的折叠状态', 'Remember folds per note'),
};

function readSettings(ctx: PluginContext): FoldSettings {
  return {
    foldHeadings: ctx.settings.get('foldHeadings', DEFAULT_FOLD_SETTINGS.foldHeadings),
    foldFences: ctx.settings.get('foldFences', DEFAULT_FOLD_SETTINGS.foldFences),
    rememberFolds: ctx.settings.get('rememberFolds', DEFAULT_FOLD_SETTINGS.rememberFolds),
  };
}

export const foldPlugin: BuiltinPlugin = {
  id: 'velk.fold',
  version: '1.0.0',
  defaultEnabled: false,
  activate(ctx) {
    const doc = ctx.ui.floatingHost().ownerDocument;
    const style = doc.createElement('style');
    style.dataset.plugin = 'velk.fold';
    style.textContent = FOLD_STYLES;
    doc.head.append(style);
    ctx.register(() => style.remove());
    let settings = readSettings(ctx);
    let restoreRun = 0;

    const remember = () => {
      const path = ctx.document.path();
      const view = ctx.editor.view();
      if (!settings.rememberFolds || !path || !view) return;
      try {
        const records = foldRecords(view.state);
        if (records.length) ctx.storage.set(path, RECORD_KEY, records);
        else ctx.storage.remove(path, RECORD_KEY);
      } catch {
        // a full or missing storage only loses the remembered folds
      }
    };

    const restore = (path: string | null) => {
      const run = ++restoreRun;
      if (!settings.rememberFolds || !path) return;
      let records;
      try {
        records = parseRecords(ctx.storage.get(path, RECORD_KEY));
      } catch {
        return;
      }
      if (!records.length) return;
      setTimeout(() => {
        const view = ctx.editor.view();
        if (run !== restoreRun || ctx.document.path() !== path || !view) return;
        const effects = restoreEffects(view.state, records, settings);
        if (effects.length) view.dispatch({ effects, annotations: [restoringFolds.of(true), Transaction.addToHistory.of(false)] });
      }, FOLD_RESTORE_DELAY_MS);
    };

    let unregister: Disposer = ctx.editor.registerExtension(sectionFolding(settings, { onFoldsChanged: remember }));
    ctx.settings.onChange(() => {
      settings = readSettings(ctx);
      unregister();
      unregister = ctx.editor.registerExtension(sectionFolding(settings, { onFoldsChanged: remember }));
    });
    ctx.document.onPathChange(restore);
    restore(ctx.document.path());

    ctx.ui.command('fold-all', pairText('折叠全部章节', 'Fold all sections'), () => {
      const view = ctx.editor.view();
      if (!view || !settings.foldHeadings) return false;
      const effects = foldAllEffects(view.state);
      if (effects.length) view.dispatch({ effects });
      return true;
    });
    ctx.ui.command('unfold-all', pairText('展开全部章节', 'Unfold all sections'), () => {
      const view = ctx.editor.view();
      if (!view) return false;
      const effects = unfoldAllEffects(view.state);
      if (effects.length) view.dispatch({ effects });
      return true;
    });
  },
};
