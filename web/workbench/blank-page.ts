// The start page shown when no document is active: the main actions with their keys, the
// most recent entries, starter templates and a hint about dropping files.
import { pairText, uiLanguage } from '../i18n/texts';
import { icon } from '../ui/icons';
import { relativeLabel } from '../documents';
import type { RecentEntry } from './host';
import type { CommandAccess } from './tab-menu';
import { el } from '../ui/dom';

const RECENT_LIMIT = 4;

export interface BlankAction {
  command: string;
  label: string;
  description?: string;
  icon: string;
  primary?: boolean;
}

export function blankActions(): BlankAction[] {
  return [
    { command: 'file.new', label: pairText('新建文档', 'New document'), description: pairText('从空白 Markdown 开始', 'Start with a blank Markdown file'), icon: 'file-text', primary: true },
    { command: 'file.newOutline', label: pairText('新建大纲', 'New outline'), description: pairText('层级列表，可下钻、折叠', 'A nested list you can drill into and fold'), icon: 'list-tree' },
    { command: 'file.open', label: pairText('打开文件', 'Open file'), icon: 'file' },
    { command: 'file.openFolder', label: pairText('打开文件夹', 'Open folder'), description: pairText('把整个文件夹作为工作区', 'Use a folder as the workspace'), icon: 'folder-open' },
    { command: 'file.quickOpen', label: pairText('快速打开', 'Quick open'), description: pairText('在当前工作区中查找', 'Find a file in this workspace'), icon: 'search' },
  ];
}

export interface BlankTemplate {
  id: 'write' | 'checklist' | 'table';
  label: string;
  text: string;
}

/** The starter templates in the interface language; each text ends with a line break. */
export function blankTemplates(language: 'zh' | 'en' = uiLanguage()): BlankTemplate[] {
  const zh = language === 'zh';
  return [
    { id: 'write', label: zh ? '写点什么' : 'Just write', text: zh ? '# 标题\n\n从这里开始写……\n' : '# Title\n\nStart writing here…\n' },
    {
      id: 'checklist',
      label: zh ? '清单' : 'Checklist',
      text: zh ? '# 本周\n\n- [ ] 第一件事\n- [ ] 第二件事\n' : '# This week\n\n- [ ] First task\n- [ ] Second task\n',
    },
    {
      id: 'table',
      label: zh ? '表格' : 'Table',
      text: zh ? '| 项目 | 状态 |\n| --- | --- |\n| 示例 | 进行中 |\n' : '| Item | Status |\n| --- | --- |\n| Example | In progress |\n',
    },
  ];
}

export interface BlankPageSource {
  commands(): CommandAccess | null;
  workspaceName(): string | null;
  recent(): RecentEntry[];
  createFromTemplate(text: string): void;
  now?(): number;
}

export class BlankPage {
  readonly element: HTMLElement;

  constructor(
    private readonly doc: Document,
    private readonly source: BlankPageSource,
  ) {
    this.element = doc.createElement('div');
    this.element.className = 'blank-page';
  }

  render(): void {
    const commands = this.source.commands();
    const head = el(this.doc, 'div', 'blank-page-head');
    head.append(icon('file-text', 36), el(this.doc, 'h2', 'blank-page-title', 'Velk'));
    const parts: Node[] = [head, el(this.doc, 'p', 'blank-page-sub', pairText('打开一个文件，或新建一篇开始写作', 'Open a file, or start a new one'))];
    const workspace = this.source.workspaceName();
    if (workspace) parts.push(el(this.doc, 'p', 'blank-page-sub blank-page-workspace', pairText(`在「${workspace}」中`, `In “${workspace}”`)));

    const actions = el(this.doc, 'div', 'blank-actions');
    for (const action of blankActions()) {
      if (!commands?.enabled(action.command)) continue;
      const button = el(this.doc, 'button', action.primary ? 'blank-action is-primary' : 'blank-action');
      button.type = 'button';
      button.dataset.command = action.command;
      const text = el(this.doc, 'span', 'blank-action-text');
      text.append(el(this.doc, 'span', 'blank-action-label', action.label));
      if (action.description) text.append(el(this.doc, 'span', 'blank-action-desc', action.description));
      button.append(icon(action.icon, 18), text, el(this.doc, 'span', 'blank-action-key', commands.keyLabel(action.command)));
      button.addEventListener('click', () => commands.run(action.command));
      actions.append(button);
    }
    if (actions.childElementCount) parts.push(actions);

    const recent = this.source.recent().slice(0, RECENT_LIMIT);
    if (recent.length) {
      const list = el(this.doc, 'div', 'blank-recent');
      const now = this.source.now?.() ?? Date.now();
      for (const entry of recent) {
        const button = el(this.doc, 'button', 'blank-recent-item');
        button.type = 'button';
        const text = el(this.doc, 'span', 'blank-action-text');
        text.append(el(this.doc, 'span', 'blank-action-label', entry.name), el(this.doc, 'span', 'blank-recent-meta', `${entry.place} · ${relativeLabel(entry.at, now)}`));
        button.append(icon(entry.folder ? 'folder' : 'file-text', 16), text);
        button.addEventListener('click', () => entry.open());
        list.append(button);
      }
      parts.push(el(this.doc, 'h3', 'blank-section', pairText('最近', 'Recent')), list);
    }

    const templates = el(this.doc, 'div', 'blank-templates');
    for (const template of blankTemplates()) {
      const button = el(this.doc, 'button', 'blank-template', template.label);
      button.type = 'button';
      button.dataset.template = template.id;
      button.addEventListener('click', () => this.source.createFromTemplate(template.text));
      templates.append(button);
    }
    parts.push(el(this.doc, 'h3', 'blank-section', pairText('或从模板开始', 'Or start from a template')), templates);
    parts.push(el(this.doc, 'p', 'blank-foot', pairText('也可以把 Markdown 文件或整个文件夹拖进窗口。', 'You can also drop Markdown files or a whole folder onto the window.')));
    this.element.replaceChildren(...parts);
  }
}
