// The built-in plugin `velk.fold`: heading sections and code bodies fold,
// and the folds of each note are remembered and put back when it is shown.

import { Transaction } from '@codemirror/state';
import { pairText } from '../../../i18n/texts';
import type { Disposer, FoldContext } from '../context';
import type { BuiltinPluginDefinition } from '../definition';
import { foldAllEffects, foldRecords, parseRecords, restoreEffects, restoringFolds, sectionFolding, unfoldAllEffects } from './folds';
import { moveLegacyFolds } from './legacy';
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

async function readSettings(ctx: FoldContext): Promise<FoldSettings> {
  let stored: Record<string, unknown> = {};
  try {
    stored = await ctx.settings.get();
  } catch {
    // unreadable settings leave the defaults
  }
  const flag = (key: keyof FoldSettings) => (typeof stored[key] === 'boolean' ? stored[key] as boolean : DEFAULT_FOLD_SETTINGS[key]);
  return { foldHeadings: flag('foldHeadings'), foldFences: flag('foldFences'), rememberFolds: flag('rememberFolds') };
}

export const foldPlugin: BuiltinPluginDefinition = {
  manifest: {
    id: 'velk.fold',
    name: 'Section fold',
    nameI18n: { zh: '章节折叠', en: 'Section fold' },
    version: '1.0.0',
    category: 'editing',
    permissions: ['editor:direct', 'settings'],
    defaultEnabled: false,
  },
  async activate(ctx: FoldContext) {
    const doc = ctx.ui.floatingHost().ownerDocument;
    const style = doc.createElement('style');
    style.dataset.plugin = 'velk.fold';
    style.textContent = FOLD_STYLES;
    doc.head.append(style);
    ctx.lifecycle.add(() => style.remove());
    ctx.settings.defineSchema((Object.keys(FOLD_SETTING_TITLES) as (keyof FoldSettings)[]).map((key) => ({
      key, label: FOLD_SETTING_TITLES[key](), type: 'boolean', value: DEFAULT_FOLD_SETTINGS[key],
    })));
    const local = doc.defaultView?.localStorage;
    if (local) await moveLegacyFolds(local, { document: (path) => ctx.storage.document(path), settings: ctx.settings }).catch(() => undefined);
    let settings = await readSettings(ctx);
    let restoreRun = 0;

    const remember = () => {
      const path = ctx.active.path();
      const view = ctx.editor.view();
      if (!settings.rememberFolds || !path || !view) return;
      const records = foldRecords(view.state);
      const store = ctx.storage.document(path);
      // a full or missing storage only loses the remembered folds
      void (records.length ? store.set(RECORD_KEY, records) : store.remove(RECORD_KEY)).catch(() => undefined);
    };

    const restore = async (path: string | null) => {
      const run = ++restoreRun;
      if (!settings.rememberFolds || !path) return;
      let records;
      try {
        records = parseRecords(await ctx.storage.document(path).get(RECORD_KEY));
      } catch {
        return;
      }
      if (!records.length || run !== restoreRun) return;
      setTimeout(() => {
        const view = ctx.editor.view();
        if (run !== restoreRun || ctx.active.path() !== path || !view) return;
        const effects = restoreEffects(view.state, records, settings);
        if (effects.length) view.dispatch({ effects, annotations: [restoringFolds.of(true), Transaction.addToHistory.of(false)] });
      }, FOLD_RESTORE_DELAY_MS);
    };

    let unregister: Disposer = ctx.editor.registerExtension(sectionFolding(settings, { onFoldsChanged: remember }));
    ctx.settings.onChange(() => {
      void readSettings(ctx).then((next) => {
        settings = next;
        unregister();
        unregister = ctx.editor.registerExtension(sectionFolding(settings, { onFoldsChanged: remember }));
      });
    });
    ctx.active.onPathChange((path) => void restore(path));
    void restore(ctx.active.path());

    ctx.ui.command({ id: 'fold-all', name: pairText('折叠全部章节', 'Fold all sections'), run: () => {
      const view = ctx.editor.view();
      if (!view || !settings.foldHeadings) return false;
      const effects = foldAllEffects(view.state);
      if (effects.length) view.dispatch({ effects });
      return true;
    } });
    ctx.ui.command({ id: 'unfold-all', name: pairText('展开全部章节', 'Unfold all sections'), run: () => {
      const view = ctx.editor.view();
      if (!view) return false;
      const effects = unfoldAllEffects(view.state);
      if (effects.length) view.dispatch({ effects });
      return true;
    } });
  },
};
