// The Editor tab: input, display, date and time, code blocks, links, rendering, advanced.
import { pairText } from '../i18n/texts';
import type { PrefsDialogHost } from '../prefs';
import { commit, group, segmentRow, selectRow, showWhile, switchRow, text, textRow } from '../prefs';
import { el } from '../ui/dom';
import { vimConfirmed } from '../prefs';

export const EDITOR_ADVANCED_KEY = 'velk.prefs.editor.advanced';

/** A group whose open state survives restarts under a local-storage key. */
export function collapsibleGroup(host: PrefsDialogHost, title: string | readonly [string, string], storageKey: string, rows: HTMLElement[]): HTMLElement {
  const doc = host.document;
  const details = el(doc, 'details', 'prefs-group prefs-collapsible');
  const summary = el(doc, 'summary', 'prefs-group-title');
  const heading = el(doc, 'h3', 'prefs-group-title', text(title));
  summary.append(heading);
  details.append(summary, ...rows);
  try {
    details.open = host.storage?.getItem(storageKey) === '1';
  } catch {
    details.open = false;
  }
  details.addEventListener('toggle', () => {
    try {
      host.storage?.setItem(storageKey, details.open ? '1' : '0');
    } catch {
      // The group only forgets its state.
    }
  });
  return details;
}

function vimRow(host: PrefsDialogHost): HTMLElement {
  const r = switchRow(host, ['Vim 键位（仅源码模式）', 'Vim keybindings (source mode only)'], 'vimMode');
  const input = r.querySelector('input')!;
  input.addEventListener(
    'change',
    (event) => {
      if (!input.checked) return;
      // Turning Vim on needs the confirmation first: the row's own handler must not store it.
      event.stopImmediatePropagation();
      input.checked = false;
      void (async () => {
        const answer = await host.prompt(
          pairText('启用 Vim 键位', 'Enable Vim keybindings'),
          pairText('输入 Vim 保存并退出的指令确认启用；取消或输错都不会开启。', 'Type the Vim save-and-quit command to enable; cancelling or a wrong command leaves it off.'),
          '',
          { placeholder: pairText('Vim 命令', 'Vim command'), confirmLabel: pairText('启用', 'Enable') },
        );
        if (answer === null) return;
        if (!vimConfirmed(answer)) {
          host.toast(pairText('命令不正确，Vim 键位未启用。', 'Wrong command. Vim keybindings were not enabled.'), { kind: 'error' });
          return;
        }
        host.prefs.vimMode = true;
        input.checked = true;
        commit(host);
      })();
    },
    { capture: true },
  );
  return r;
}

export function buildEditorTab(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const { prefs, platform } = host;
  const section = el(doc, 'div');

  section.append(
    group(
      doc,
      ['输入', 'Input'],
      selectRow(host, 'Indentation', 'tabSize', [
        [2, '2 spaces'],
        [4, '4 spaces'],
      ]),
      switchRow(host, 'Check spelling', 'spellcheck'),
      switchRow(host, 'Auto pair brackets and quotes', 'autoPairBrackets'),
      switchRow(host, 'Auto pair Markdown symbols', 'autoPairMarkdown'),
      switchRow(host, 'Enter after a heading starts a list', 'headingEnterList'),
      switchRow(host, 'Tidy pasted text', 'pasteTidy'),
    ),
  );

  const meta = switchRow(host, ['标题下显示最后编辑时间', 'Show last-edited time under title'], 'inlineTitleMeta');
  const showMeta = showWhile(meta, () => prefs.inlineTitle);
  section.append(
    group(
      doc,
      ['显示', 'Display'],
      switchRow(host, ['编辑标题时始终显示 # 号', 'Always show heading marks while editing'], 'headingMarkers'),
      switchRow(host, ['显示页面内标题', 'Show inline title'], 'inlineTitle', { onChange: showMeta }),
      meta,
      selectRow(host, ['底部格式栏', 'Bottom format bar'], 'showFormatBar', [
        ['auto', ['自动（仅触屏）', 'Auto (touch devices only)']],
        ['always', ['总是显示', 'Always show']],
        ['never', ['关闭', 'Off']],
      ]),
    ),
  );

  section.append(
    group(
      doc,
      ['日期与时间', 'Date & time'],
      textRow(host, ['插入日期格式', 'Insert date format'], 'insertDateFormat', { placeholder: 'YYYY-MM-DD', emptyTakesDefault: true }),
      textRow(host, ['插入时间格式', 'Insert time format'], 'insertTimeFormat', { placeholder: 'HH:mm', emptyTakesDefault: true }),
    ),
    group(
      doc,
      ['代码块', 'Code blocks'],
      switchRow(host, ['代码块显示行号', 'Show line numbers in code blocks'], 'codeBlockLineNumbers'),
      switchRow(host, ['代码块自动换行', 'Wrap code block lines'], 'codeBlockWrap'),
    ),
    group(
      doc,
      ['链接与附件', 'Links & attachments'],
      selectRow(host, ['链接格式', 'Link format'], 'linkFormat', [
        ['markdown', ['Markdown — [文字](地址)', 'Markdown — [text](https://…)']],
        ['wikilink', ['双链 — [[页面名]]', 'Wikilink — [[Note name]]']],
      ]),
      platform.mobile
        ? null
        : selectRow(host, ['笔记链接预览', 'Note link preview'], 'linkPreviewMode', [
            ['ctrl', ['按住 Ctrl/Cmd 悬停（推荐）', 'Hold Ctrl/Cmd while hovering (recommended)']],
            ['off', ['关闭', 'Off']],
          ]),
      selectRow(host, ['插入外部附件', 'Insert external attachments'], 'attachmentInsert', [
        ['ask', ['每次询问（默认）', 'Ask every time (default)']],
        ['copy', ['总是复制到附件目录', 'Always copy into attachments']],
        ['link', ['总是仅链接原文件（桌面）', 'Always link the original (desktop)']],
      ]),
    ),
    group(
      doc,
      ['渲染', 'Rendering'],
      selectRow(host, 'Diagram engine', 'diagramEngine', [
        ['zeva', ['Zeva', 'Zeva']],
        ['mermaid', ['Mermaid', 'Mermaid']],
      ]),
      switchRow(host, ['阅读模式隐藏图片', 'Hide images in reading mode'], 'readingHideImages'),
    ),
  );

  if (!platform.mobile) {
    const line = segmentRow(host, ['打字线位置', 'Typing line'], 'typewriterLine', [
      [40, ['40%', '40%']],
      [50, ['50%', '50%']],
      [60, ['60%', '60%']],
      [70, ['70%', '70%']],
    ]);
    const showLine = showWhile(line, () => prefs.typewriterMode);
    section.append(
      collapsibleGroup(host, ['高级', 'Advanced'], EDITOR_ADVANCED_KEY, [
        switchRow(host, ['打字机模式', 'Typewriter mode'], 'typewriterMode', { onChange: showLine }),
        line,
        switchRow(host, ['高亮当前行', 'Highlight current line'], 'highlightActiveLine'),
        vimRow(host),
        switchRow(host, ['拖动选择块', 'Drag to select blocks'], 'marqueeSelection'),
      ]),
    );
  }
  return section;
}
