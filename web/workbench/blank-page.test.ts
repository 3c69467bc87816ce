import { describe, expect, it, vi } from 'vitest';
import { BlankPage, blankTemplates } from './blank-page';
import type { RecentEntry } from './host';

describe('blank page', () => {
  it('shows only enabled commands, at most four recent entries, and templates that create documents', () => {
    const enabled = new Set(['file.new', 'file.open']);
    const run = vi.fn(() => true);
    const created: string[] = [];
    const recent: RecentEntry[] = Array.from({ length: 6 }, (_, i) => ({ name: `n${i}`, place: 'Notes', at: 0, folder: i === 0, open: vi.fn() }));
    const page = new BlankPage(document, {
      commands: () => ({ has: () => true, enabled: (id) => enabled.has(id), run, keyLabel: (id) => (id === 'file.new' ? 'Ctrl+N' : '') }),
      workspaceName: () => 'Notes',
      recent: () => recent,
      createFromTemplate: (text) => created.push(text),
      now: () => 0,
    });
    page.render();
    const el = page.element;
    const actions = Array.from(el.querySelectorAll<HTMLElement>('.blank-action'));
    expect(actions.map((a) => a.dataset.command)).toEqual(['file.new', 'file.open']);
    expect(actions[0]!.querySelector('.blank-action-key')?.textContent).toBe('Ctrl+N');
    actions[1]!.click();
    expect(run).toHaveBeenCalledWith('file.open');
    expect(el.querySelectorAll('.blank-recent-item')).toHaveLength(4);
    el.querySelector<HTMLElement>('.blank-recent-item')!.click();
    expect(recent[0]!.open).toHaveBeenCalled();
    expect(el.textContent).toContain('In “Notes”');
    el.querySelector<HTMLElement>('[data-template="checklist"]')!.click();
    expect(created).toEqual(['# This week\n\n- [ ] First task\n- [ ] Second task\n']);
    expect(el.querySelector('.blank-foot')?.textContent).toBe('You can also drop Markdown files or a whole folder onto the window.');
  });

  it('hides every action without a command registry', () => {
    const page = new BlankPage(document, { commands: () => null, workspaceName: () => null, recent: () => [], createFromTemplate: vi.fn() });
    page.render();
    expect(page.element.querySelector('.blank-actions')).toBeNull();
    expect(page.element.querySelector('.blank-recent')).toBeNull();
  });

  it('writes the templates in the interface language', () => {
    expect(blankTemplates('zh').map((t) => [t.label, t.text])).toEqual([
      ['写点什么', '# 标题\n\n从这里开始写……\n'],
      ['清单', '# 本周\n\n- [ ] 第一件事\n- [ ] 第二件事\n'],
      ['表格', '| 项目 | 状态 |\n| --- | --- |\n| 示例 | 进行中 |\n'],
    ]);
    expect(blankTemplates('en').map((t) => t.text)).toEqual([
      '# Title\n\nStart writing here…\n',
      '# This week\n\n- [ ] First task\n- [ ] Second task\n',
      '| Item | Status |\n| --- | --- |\n| Example | In progress |\n',
    ]);
  });
});
