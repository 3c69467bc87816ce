// The Third-party Themes tab: the theme folder, the installed folder themes, custom CSS.
import { labelText, pairText } from '../i18n/texts';
import type { DialogControls } from './dialog';
import type { PrefsDialogHost } from '../prefs';
import { group, note, row, whileShown } from '../prefs';
import { el } from '../ui/dom';
import { openThemeSettings, themeCard, type ThemePanelHost } from './theme-panel';

function button(doc: Document, label: string, run: () => Promise<unknown> | void, host: PrefsDialogHost): HTMLButtonElement {
  const b = el(doc, 'button', 'pref-button', label);
  b.type = 'button';
  b.addEventListener('click', async () => {
    b.disabled = true;
    try {
      await run();
    } catch (error) {
      host.toast(error instanceof Error ? error.message : String(error), { kind: 'error', timeout: 7000 });
    } finally {
      b.disabled = false;
    }
  });
  return b;
}

function statusText(panel: ThemePanelHost): string {
  const s = panel.library.status;
  if (s.error) return s.error;
  const where = s.path ?? pairText('未选择文件夹', 'No folder selected');
  const prefix = s.isDefault && s.path ? pairText('默认目录 · ', 'Default · ') : '';
  return `${prefix}${where} · ${pairText(`已读取 ${s.count} 个主题`, `${s.count} themes loaded`)}`;
}

function folderGroup(host: PrefsDialogHost, panel: ThemePanelHost): HTMLElement {
  const doc = host.document;
  const lib = panel.library;
  const status = el(doc, 'p', 'pref-status theme-folder-status', statusText(panel));
  const update = () => (status.textContent = statusText(panel));
  const controls = [
    button(doc, pairText('选择文件夹…', 'Choose folder…'), () => lib.pickThemeFolder(), host),
    button(doc, pairText('打开', 'Open'), () => lib.openThemeFolder(), host),
    button(
      doc,
      pairText('刷新', 'Refresh'),
      async () => {
        const result = await lib.refreshThemeFolder();
        if (result.error) host.toast(result.error, { kind: 'error', timeout: 7000 });
      },
      host,
    ),
    button(doc, pairText('恢复默认', 'Use default'), () => lib.clearThemeFolder(), host),
  ];
  const box = group(
    doc,
    'Theme folder',
    row(doc, 'Theme folder', controls),
    status,
    note(doc, ['支持 .css 或者 <主题>/theme.css；改完文件点“刷新”。', 'Reads .css files or <theme>/theme.css folders. Use Refresh after changing files.']),
  );
  box.dataset.prefsRefresh = '';
  box.addEventListener('velk:prefs-refresh', () => void lib.refreshThemeFolder());
  whileShown(box, 'velk:themes-changed', update);
  return box;
}

function installedGroup(host: PrefsDialogHost, panel: ThemePanelHost, dialog: DialogControls): HTMLElement {
  const doc = host.document;
  const lib = panel.library;
  const count = el(doc, 'span', 'theme-count');
  const list = el(doc, 'div', 'theme-cards');
  const draw = () => {
    const external = panel.themes().filter((t) => !t.builtin);
    count.textContent = ` (${external.length})`;
    list.replaceChildren();
    if (!external.length) {
      list.append(
        note(doc, ['还没有外置主题。可以把 .css 或 <主题>/theme.css 放进主题文件夹。', 'No external themes yet. Put a .css file or a <theme>/theme.css folder into the theme folder.']),
      );
      return;
    }
    for (const theme of external) {
      list.append(
        themeCard(host, panel, theme, {
          openSettings: (t) => void openThemeSettings(host, panel, t, dialog),
          onContextMenu: (t, event) => {
            event.preventDefault();
            void lib.deleteTheme(t).catch((error) => host.toast(error instanceof Error ? error.message : String(error), { kind: 'error' }));
          },
        }),
      );
    }
  };
  draw();
  whileShown(list, 'velk:themes-changed', draw);
  const actions = [
    button(doc, labelText('Create from built-in…'), () => lib.createThemeFromBuiltin(), host),
    button(
      doc,
      labelText('Import theme…'),
      async () => {
        const files = await panel.chooseFiles('.css,text/css,font/*,.woff,.woff2,.ttf,.otf,image/*', true);
        if (files.length) await lib.importThemeFiles(files);
      },
      host,
    ),
  ];
  if (host.themeMarket) actions.push(button(doc, pairText('主题市场', 'Theme market'), () => host.themeMarket!(), host));
  const current = panel.currentTheme();
  if (current.builtin) actions.push(button(doc, pairText('编辑 CSS…', 'Edit CSS…'), () => lib.editBuiltinCss(current), host));
  if (current.builtin && lib.themeCopyOf(current)) {
    actions.push(button(doc, pairText('恢复默认', 'Restore default'), () => lib.resetBuiltinTheme(current), host));
  }
  if (current.external) {
    actions.push(
      button(
        doc,
        pairText('删除主题', 'Delete theme'),
        () => lib.deleteTheme(current),
        host,
      ),
    );
  }
  const heading = el(doc, 'h3', 'prefs-group-title', labelText('Installed themes'));
  heading.append(count);
  const box = el(doc, 'div', 'prefs-group');
  box.append(heading, row(doc, labelText('Installed themes'), actions), list);
  return box;
}

function customCssGroup(host: PrefsDialogHost, panel: ThemePanelHost): HTMLElement {
  const doc = host.document;
  const details = el(doc, 'details', 'prefs-custom-css');
  details.append(el(doc, 'summary', undefined, labelText('Edit custom CSS')));
  const area = el(doc, 'textarea', 'pref-textarea');
  area.rows = 10;
  area.placeholder = '#write { font-family: Georgia, serif; }';
  area.value = host.prefs.customCss;
  area.spellcheck = false;
  area.addEventListener('input', () => {
    host.prefs.customCss = area.value;
    host.savePrefs();
    panel.applyThemePreference();
  });
  details.append(area);
  return group(doc, 'Custom CSS', note(doc, ['追加在主题之后；作用于 #write，保存后立即生效。', 'Appended after the theme; targets #write and applies immediately.']), details);
}

export function buildThemesTab(host: PrefsDialogHost, dialog: DialogControls): HTMLElement {
  const doc = host.document;
  const section = el(doc, 'div');
  const panel = host.themes;
  if (!panel) return section;
  section.append(folderGroup(host, panel), installedGroup(host, panel, dialog), customCssGroup(host, panel));
  return section;
}
