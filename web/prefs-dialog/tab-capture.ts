// The Capture & Daily notes tab: where captures go, the global shortcuts, daily notes,
// shared content and the calendar.
import { pairText, uiLanguage } from '../i18n/texts';
import { callNative } from '../platform/commands';
import type { PrefsDialogHost } from '../prefs';
import { acceleratorFromKey, acceleratorLabel, fixedNotePathEntry } from '../prefs';
import type { TreeNode } from '../workspace';
import { group, note, row, segment, segmentRow, showWhile, switchRow, textRow } from '../prefs';
import { el } from '../ui/dom';
import { pickDailyTemplate } from './daily-template';

export const DAILY_SETTINGS_EVENT = 'velk:daily-settings-changed';

const PERIODS = [
  ['YYYY-MM-DD', ['每日', 'Daily']],
  ['GGGG-[W]WW', ['每周', 'Weekly']],
  ['YYYY-MM', ['每月', 'Monthly']],
  ['YYYY-[Q]Q', ['每季', 'Quarterly']],
] as const;

/** Daily-note rows save without applying and tell the daily-note views. */
function dailyHost(host: PrefsDialogHost): PrefsDialogHost {
  const doc = host.document;
  return {
    ...host,
    get prefs() {
      return host.prefs;
    },
    applyPreferences: () => doc.defaultView?.dispatchEvent(new Event(DAILY_SETTINGS_EVENT)),
  };
}

function destinationText(host: PrefsDialogHost): string | null {
  const p = host.prefs;
  if (!p.inboxWorkspaceId && !p.inboxWorkspaceRef) return null;
  if (p.inboxWorkspaceKind === 'library') return pairText('内置书架（应用内存储）', 'Built-in library (app storage)');
  return p.inboxWorkspaceRef || p.inboxWorkspaceName || p.inboxWorkspaceId;
}

/** The system's documents folder as the creation button names it. */
function documentsFolderName(host: PrefsDialogHost): string {
  if (uiLanguage() !== 'zh') return 'Documents';
  return host.platform.apple ? '文稿' : '文档';
}

function destinationGroup(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const where = destinationText(host);
  const rows: HTMLElement[] = [];
  const redraw = (from: HTMLElement) => from.closest('.prefs-group')?.replaceWith(destinationGroup(host));
  const choose = host.chooseCaptureDestination;
  const controls: HTMLElement[] = [];
  if (where) controls.push(el(doc, 'span', 'pref-status', where + pairText('（当前默认工作区）', ' (current default workspace)')));
  if (choose) {
    const button = el(doc, 'button', 'pref-button pref-capture-choose', where ? pairText('更改位置', 'Change') : pairText('选择位置', 'Choose'));
    button.type = 'button';
    // Redrawn with the destination now chosen (or unchanged after a cancel).
    button.addEventListener('click', () => void Promise.resolve(choose()).then(() => redraw(button)));
    controls.push(button);
  }
  if (controls.length) rows.push(row(doc, ['收集到', 'Capture to'], controls));
  if (!where) {
    rows.push(
      note(doc, ['还没有选择收集位置：内容会先落到当前工作区的今日日记。', "No capture destination yet: content lands in the current workspace's daily note."], 'pref-note is-warning'),
    );
    const create = host.createCaptureDestination;
    if (create) {
      const folder = documentsFolderName(host);
      const button = el(doc, 'button', 'pref-button pref-capture-create', pairText(`在系统「${folder}」文件夹中创建`, `Create Velk in the system ${folder} folder`));
      button.type = 'button';
      const failed = el(doc, 'p', 'pref-note is-warning pref-capture-create-failed', pairText('创建失败，请手动选择一个文件夹。', "Couldn't create it — choose a folder instead."));
      failed.hidden = true;
      button.addEventListener('click', () => {
        button.disabled = true;
        void Promise.resolve(create())
          .catch(() => false)
          .then((made) => {
            if (made) redraw(button);
            else {
              button.disabled = false;
              failed.hidden = false;
            }
          });
      });
      const box = el(doc, 'div', 'pref-capture-create-row');
      box.append(button, failed);
      rows.push(box);
    }
  }
  const fixed = textRow(host, ['固定笔记路径', 'Fixed note path'], 'inboxNotePath', {
    placeholder: '收集箱.md',
    normalize: fixedNotePathEntry,
    tip: where
      ? ([`写入「${where}」。`, `Written to “${where}”.`] as const)
      : (['还没有选择收集位置：请先在上方选择，否则固定笔记不会写入。', "No capture destination yet: choose one above, otherwise fixed-note captures won't be written."] as const),
  });
  const showFixed = showWhile(fixed, () => host.prefs.inboxNoteMode === 'fixed');
  rows.push(
    segmentRow(
      host,
      ['写入位置', 'Write to'],
      'inboxNoteMode',
      [
        ['daily', ['今日日记', 'Daily note']],
        ['fixed', ['固定笔记', 'Fixed note']],
      ],
      { onChange: showFixed },
    ),
    fixed,
  );
  return group(doc, ['收集位置', 'Capture destination'], ...rows);
}

type ShortcutKey = 'captureShortcut' | 'summonShortcut';

function shortcutRow(host: PrefsDialogHost, key: ShortcutKey, label: readonly [string, string]): HTMLElement {
  const doc = host.document;
  const command = key === 'captureShortcut' ? 'set_capture_shortcut' : 'set_summon_shortcut';
  const button = el(doc, 'button', 'pref-button pref-hotkey-button');
  button.type = 'button';
  const clear = el(doc, 'button', 'pref-button', pairText('清除', 'Clear'));
  clear.type = 'button';
  const status = el(doc, 'p', 'pref-note pref-shortcut-note');
  status.hidden = true;
  const win = doc.defaultView;
  const show = () => {
    const value = host.prefs[key];
    button.textContent = value ? acceleratorLabel(value, host.platform.apple) : pairText('未设置', 'Not set');
  };
  const say = (text: string) => {
    status.hidden = false;
    status.textContent = text;
  };
  const send = async (accelerator: string | null) => {
    try {
      if (!host.invoke) throw new Error('unavailable');
      await callNative(host.invoke, command, { shortcut: accelerator });
    } catch {
      say(pairText('注册失败，可能已被其他应用占用，请换一个组合。', 'Registration failed — another app may own it. Try another combo.'));
      return;
    }
    host.prefs[key] = accelerator ?? '';
    host.savePrefs();
    host.applyPreferences();
    show();
    if (!accelerator) say(pairText('已关闭。', 'Off.'));
    else if (host.prefs.runInBackground) say(pairText('已生效，去别的应用里按一下试试。', 'Active — try it from another app.'));
    else
      say(
        pairText(
          '已生效。关闭窗口后若要继续使用，请在 设置 › 通用 开启「关闭窗口时保持后台运行」。',
          'Active. To keep using it after closing the window, enable “Keep running when the window closes” in Settings › General.',
        ),
      );
  };
  const stop = () => {
    button.classList.remove('is-recording');
    win?.removeEventListener('keydown', onKey, true);
    show();
  };
  const onKey = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      stop();
      status.hidden = true;
      return;
    }
    const accelerator = acceleratorFromKey(event);
    if (accelerator === 'modifier') return;
    if (accelerator === 'invalid') {
      say(pairText('请用字母、数字或 F1–F24，并加上 Ctrl / Cmd、Alt 或 Shift。', 'Use a letter, digit or F1–F24 with Ctrl/Cmd, Alt or Shift.'));
      return;
    }
    stop();
    void send(accelerator);
  };
  button.addEventListener('click', () => {
    if (button.classList.contains('is-recording')) {
      stop();
      return;
    }
    button.classList.add('is-recording');
    button.textContent = pairText('按下组合键…', 'Press a combo…');
    say(pairText('按下组合键；Esc 取消。', 'Press a combo; Esc cancels.'));
    win?.addEventListener('keydown', onKey, true);
  });
  clear.addEventListener('click', () => void send(null));
  show();
  const box = row(doc, label, [button, clear]);
  box.classList.add('pref-shortcut-row');
  box.append(status);
  return box;
}

/** Folder paths of a tree, none inside a hidden folder, in natural order. */
export function folderSuggestions(root: TreeNode): string[] {
  const paths: string[] = [];
  const visit = (node: TreeNode) => {
    for (const child of node.children ?? []) {
      if (child.kind !== 'directory' || child.name.startsWith('.')) continue;
      paths.push(child.path);
      visit(child);
    }
  };
  visit(root);
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  return paths.sort(collator.compare);
}

function suggestFolders(host: PrefsDialogHost, input: HTMLInputElement): void {
  const workspace = host.openWorkspace?.();
  if (!workspace) return;
  const doc = host.document;
  const list = el(doc, 'datalist');
  list.id = `prefs-daily-folders-${Math.random().toString(36).slice(2, 8)}`;
  input.setAttribute('list', list.id);
  input.after(list);
  void workspace
    .tree()
    .then((root) => {
      for (const path of folderSuggestions(root)) {
        const option = el(doc, 'option');
        option.value = path;
        list.append(option);
      }
    })
    .catch(() => undefined);
}

function dailyGroup(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const daily = dailyHost(host);
  const format = textRow(daily, ['文件名格式', 'File name format'], 'dailyFormat', { placeholder: 'YYYY-MM-DD', emptyTakesDefault: true });
  const formatInput = format.querySelector('input')!;
  const periodBox = el(doc, 'div');
  const drawPeriod = () => {
    periodBox.replaceChildren(
      segment(doc, PERIODS, PERIODS.find(([f]) => f === host.prefs.dailyFormat)?.[0], (value) => {
        host.prefs.dailyFormat = value;
        formatInput.value = value;
        daily.savePrefs();
        daily.applyPreferences();
      }),
    );
  };
  drawPeriod();
  formatInput.addEventListener('change', drawPeriod);
  const outlineNote = note(doc, ['大纲：新建出来是「标题 + 一个空 bullet」，打开即可输入；这一模式不使用模板。', 'Outline: a title plus one empty bullet, ready to type. Templates are not used in this mode.']);
  const template = textRow(daily, ['模板文件', 'Template file'], 'dailyTemplate', { placeholder: 'Templates/Daily.md' });
  const templateInput = template.querySelector('input')!;
  const chooseTemplate = el(doc, 'button', 'pref-button pref-template-choose', pairText('选择…', 'Choose…'));
  chooseTemplate.type = 'button';
  chooseTemplate.addEventListener('click', () => {
    void pickDailyTemplate(host).then((path) => {
      if (path === null) return;
      templateInput.value = path.trim();
      templateInput.dispatchEvent(new Event('change'));
    });
  });
  templateInput.after(chooseTemplate);
  const templateNote = note(doc, [
    '普通文档可以套模板；模板里的 {{date}} / {{date:YYYY年M月}} / {{time}} / {{title}} 会被替换。',
    'Documents can use a template. {{date}} / {{date:YYYY年M月}} / {{time}} / {{title}} are replaced.',
  ]);
  const showMode = () => {
    const outline = host.prefs.dailyMode === 'outline';
    outlineNote.hidden = !outline;
    template.hidden = outline;
    templateNote.hidden = outline;
  };
  showMode();
  const folder = textRow(daily, ['文件夹', 'Folder'], 'dailyFolder', { placeholder: 'Daily' });
  suggestFolders(host, folder.querySelector('input')!);
  return group(
    doc,
    ['每日笔记', 'Daily notes'],
    folder,
    row(doc, ['周期', 'Period'], [periodBox]),
    format,
    note(doc, ['日期格式：YYYY 年、MM 月、DD 日、GGGG-[W]WW 周、Q 季度；方括号里的文字原样保留。', 'Date tokens: YYYY year, MM month, DD day, GGGG-[W]WW week, Q quarter; text in square brackets is kept as written.']),
    segmentRow(
      daily,
      ['每日笔记形式', 'Daily note format'],
      'dailyMode',
      [
        ['outline', ['大纲', 'Outline']],
        ['document', ['普通文档', 'Document']],
      ],
      { onChange: showMode },
    ),
    outlineNote,
    template,
    templateNote,
    segmentRow(daily, ['分享内容处理', 'Shared content'], 'shareTarget', [
      ['daily', ['加入今天的每日笔记', "Add to today's daily note"]],
      ['newNote', ['新建一篇笔记', 'Create a new note']],
    ]),
  );
}

/** The calendar plugin's switch and the options it reads; the options hide while it is off. */
function calendarGroup(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const daily = dailyHost(host);
  const options = el(doc, 'div', 'pref-calendar-options');
  options.append(
    segmentRow(daily, ['每周起始日', 'Week starts on'], 'calendarWeekStart', [
      ['monday', ['周一', 'Monday']],
      ['sunday', ['周日', 'Sunday']],
    ]),
    switchRow(daily, ['显示周数', 'Show week numbers'], 'calendarShowWeekNumbers'),
  );
  if (uiLanguage() === 'zh') options.append(switchRow(daily, ['显示农历', 'Show lunar dates'], 'calendarShowLunar'));
  const builtins = host.builtinPlugins?.() ?? null;
  if (!builtins) return group(doc, ['日历', 'Calendar'], options);
  const toggle = el(doc, 'input', 'pref-switch');
  toggle.type = 'checkbox';
  toggle.dataset.key = 'calendarEnabled';
  toggle.checked = builtins.isEnabled('calendar');
  const show = showWhile(options, () => toggle.checked);
  toggle.addEventListener('change', () => {
    void Promise.resolve(builtins.setEnabled('calendar', toggle.checked)).catch((error: unknown) => console.warn('[prefs] calendar switch', error));
    show();
  });
  return group(doc, ['日历', 'Calendar'], row(doc, ['启用日历', 'Enable calendar'], [toggle]), options);
}

export function buildCaptureTab(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const section = el(doc, 'div');
  if (host.platform.desktopApp) {
    section.append(
      destinationGroup(host),
      group(
        doc,
        ['快速捕获与快捷键', 'Quick capture & shortcuts'],
        shortcutRow(host, 'captureShortcut', ['捕获快捷键', 'Capture shortcut']),
        shortcutRow(host, 'summonShortcut', ['唤起 Velk 快捷键', 'Show Velk shortcut']),
      ),
    );
  }
  section.append(
    dailyGroup(host),
    calendarGroup(host),
  );
  return section;
}
