// The General tab: saving, history, files, window, watchdog, links, language, reset.
import { uiLanguage, uiText, pairText } from '../i18n/texts';
import { buildDefaultPreferences, type Preferences } from '../prefs';
import type { PrefsDialogHost } from '../prefs';
import { group, note, numberRow, row, segment, selectRow, switchRow, commit } from '../prefs';
import { el } from '../ui/dom';

/** Every key back to its default; the keymap, theme settings and custom slash commands emptied. */
export function resetPreferences(prefs: Preferences): void {
  const defaults = buildDefaultPreferences(uiLanguage());
  Object.assign(prefs, defaults);
  delete prefs.tableOverflowExplicit;
  prefs.keymap = {};
  prefs.themeSettings = {};
  prefs.slashCommands = [];
}

export async function confirmAndReset(host: PrefsDialogHost): Promise<boolean> {
  const yes = await host.confirm(
    pairText('恢复默认设置？', 'Reset preferences?'),
    pairText('所有设置都会回到默认值。你的文档不受影响。', "All preferences go back to their defaults. Your documents aren't affected."),
    pairText('恢复', 'Reset'),
    true,
  );
  if (!yes) return false;
  resetPreferences(host.prefs);
  commit(host);
  // Colour overrides and style settings were emptied: the theme is applied afresh.
  host.themes?.applyThemePreference(true);
  host.applyKeymap?.();
  host.toast(uiText('prefs.resetDone', 'Preferences were reset. Reopen this dialog to see them.'), { kind: 'success' });
  return true;
}

export function buildGeneralTab(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const { platform, prefs } = host;
  const section = el(doc, 'div');

  section.append(
    group(
      doc,
      'Saving',
      switchRow(host, 'Save automatically', 'autoSave', { tip: 'Documents in the Library or an open folder are saved as you type.' }),
      switchRow(host, 'Reopen documents from last time', 'restoreSession'),
      numberRow(host, ['文件历史条数', 'History snapshots per document'], 'historyLimit', { min: 5, max: 500, step: 5 }),
      numberRow(host, ['文件历史保留天数', 'Keep document history (days)'], 'historyDays', { min: 1, max: 365, step: 1 }),
    ),
  );

  if (platform.nativeShell) {
    section.append(
      group(
        doc,
        'Files',
        selectRow(host, 'When a file changes on disk', 'externalChange', [
          ['ask', 'Ask me each time'],
          ['keep', 'Always keep my version'],
          ['reload', 'Always reload from disk'],
        ]),
        platform.desktopApp
          ? selectRow(host, ['打开本地 HTML 文件', 'Opening local HTML files'], 'htmlOpenWith', [
              ['preview', ['用内置预览（不执行脚本）', 'Built-in preview (no scripts)']],
              ['system', ['用系统默认程序', 'System default app']],
            ])
          : null,
      ),
    );
  }

  if (platform.desktopApp) {
    const warning = note(doc, ['后台常驻已关闭：关闭主窗口后快捷键将失效。', 'Background mode is off — the shortcut stops working once the window is closed.'], 'pref-note is-warning');
    warning.hidden = true;
    const background = switchRow(host, ['关闭窗口时保持后台运行', 'Keep running when the window closes'], 'runInBackground', {
      onChange: (on) => {
        warning.hidden = on || !(prefs.captureShortcut || prefs.summonShortcut);
      },
    });
    section.append(group(doc, ['窗口与后台', 'Window & background'], background, warning));
  }

  section.append(group(doc, ['性能守护', 'Performance watchdog'], switchRow(host, ['启用性能守护', 'Enable the performance watchdog'], 'perfWatchdog')));

  if (platform.desktopApp) {
    section.append(group(doc, ['外部链接', 'Links'], switchRow(host, ['允许 velk:// 链接写入笔记', 'Allow velk:// links to write notes'], 'uriWrite')));
  }

  const current = uiLanguage();
  const language = segment(
    doc,
    [
      ['zh', ['中文', '中文']],
      ['en', ['English', 'English']],
    ] as const,
    current,
    (chosen) => {
      if (chosen !== current) host.switchLanguage?.(chosen);
    },
  );
  section.append(group(doc, 'Interface', row(doc, 'Language', [language])));

  const reset = el(doc, 'button', 'pref-button is-danger', pairText('恢复默认设置…', 'Reset to defaults…'));
  reset.type = 'button';
  reset.addEventListener('click', () => void confirmAndReset(host));
  section.append(group(doc, ['恢复默认', 'Reset'], row(doc, ['恢复默认设置', 'Reset to defaults'], [reset])));
  return section;
}
