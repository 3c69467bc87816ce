import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TreeNode, Workspace } from '../workspace';
import { templateFolder, templateSections } from './daily-template';
import { buildCaptureTab } from './tab-capture';
import { prefsTestHost } from './test-host';

function tree(paths: string[]): TreeNode {
  const root: TreeNode = { name: 'ws', path: '', kind: 'directory', children: [] };
  for (const path of paths) {
    let node = root;
    const parts = path.split('/');
    parts.forEach((name, i) => {
      const sub = parts.slice(0, i + 1).join('/');
      let child = node.children!.find((c) => c.path === sub);
      if (!child) {
        child = { name, path: sub, kind: i === parts.length - 1 ? 'file' : 'directory', children: i === parts.length - 1 ? undefined : [] };
        node.children!.push(child);
      }
      node = child;
    });
  }
  return root;
}

describe('template folder', () => {
  it.each([
    ['the current template folder when files lie in it', ['Notes/a.md', 'Mine/t.md', 'Templates/Daily.md'], 'Mine/t.md', 'Mine'],
    ['a folder named templates, any case, up to that segment', ['a.md', 'Work/TEMPLATES/sub/x.md'], '', 'Work/TEMPLATES'],
    ['a Chinese template folder', ['模板/日记.md', 'b.md'], 'Gone/x.md', '模板'],
    ['none when no segment names one', ['a.md', 'Templated/x.md'], '', ''],
  ])('%s', (_name, paths, current, folder) => {
    expect(templateFolder(paths, current)).toBe(folder);
  });

  it('splits and filters the paths', () => {
    const paths = ['Templates/Daily.md', 'Templates/Weekly.md', 'notes/daily log.md', 'z.md'];
    expect(templateSections(paths, 'Templates', 'daily')).toEqual({ inFolder: ['Templates/Daily.md'], others: ['notes/daily log.md'] });
    expect(templateSections(paths, '', '')).toEqual({ inFolder: [], others: paths });
  });
});

describe('template picker in the Capture tab', () => {
  afterEach(() => document.body.replaceChildren());

  const workspace = (paths: string[]) => ({ tree: async () => tree(paths) }) as unknown as Workspace;
  const openPicker = (host: ReturnType<typeof prefsTestHost>) => {
    host.prefs.dailyMode = 'document';
    const tab = buildCaptureTab(host);
    document.body.append(tab);
    tab.querySelector<HTMLButtonElement>('.pref-template-choose')!.click();
    return tab;
  };

  it('stores the chosen file of the destination, the template folder listed first', async () => {
    const host = prefsTestHost({ captureWorkspace: () => workspace(['b.md', 'Templates/Daily 10.md', 'Templates/Daily 2.md', '.hidden/x.md', 'img.png']) });
    const tab = openPicker(host);
    await vi.waitFor(() => expect(document.querySelector('.pref-template-dialog')).not.toBeNull());
    const dialog = document.querySelector('.pref-template-dialog')!;
    expect([...dialog.querySelectorAll('.pref-template-heading')].map((h) => h.textContent)).toEqual(['Templates/', 'Other Markdown files']);
    expect([...dialog.querySelectorAll<HTMLElement>('.pref-template-item')].map((b) => b.dataset.path)).toEqual(['Templates/Daily 2.md', 'Templates/Daily 10.md', 'b.md']);
    const search = dialog.querySelector<HTMLInputElement>('.pref-template-search')!;
    search.value = 'nothing';
    search.dispatchEvent(new Event('input'));
    expect(dialog.textContent).toContain('No matching Markdown files.');
    search.value = '10';
    search.dispatchEvent(new Event('input'));
    dialog.querySelector<HTMLButtonElement>('.pref-template-item')!.click();
    await vi.waitFor(() => expect(host.prefs.dailyTemplate).toBe('Templates/Daily 10.md'));
    expect(tab.querySelector<HTMLInputElement>('[data-key="dailyTemplate"]')!.value).toBe('Templates/Daily 10.md');
    expect(host.savePrefs).toHaveBeenCalled();
  });

  it.each([
    ['no destination', undefined, 'Choose a default workspace before picking a template.'],
    ['an unreadable destination', () => ({ tree: async () => Promise.reject(new Error('EACCES')) }) as unknown as Workspace, 'Could not read the default workspace. Check folder permissions.'],
  ])('says so with %s and stores nothing', async (_name, captureWorkspace, message) => {
    const host = prefsTestHost({ captureWorkspace: captureWorkspace ?? (() => null) });
    host.prefs.dailyTemplate = 'keep.md';
    openPicker(host);
    await vi.waitFor(() => expect(host.toast).toHaveBeenCalledWith(message));
    expect(document.querySelector('.pref-template-dialog')).toBeNull();
    expect(host.prefs.dailyTemplate).toBe('keep.md');
  });

  it('says when the destination holds no Markdown file', async () => {
    openPicker(prefsTestHost({ captureWorkspace: () => workspace(['a.txt']) }));
    await vi.waitFor(() => expect(document.querySelector('.pref-template-dialog')?.textContent).toContain('No Markdown files in the default workspace.'));
  });
});
