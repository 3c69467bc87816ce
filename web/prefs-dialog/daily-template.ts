// The daily-note template picker: the Markdown files of the capture destination, the
// template folder's files first.
import { pairText } from '../i18n/texts';
import type { PrefsDialogHost } from '../prefs';
import { el } from '../ui/dom';
import type { TreeNode, Workspace } from '../workspace';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const TEMPLATE_FOLDER_NAMES = new Set(['template', 'templates', '模板']);

/** Every Markdown file of the workspace (hidden folders skipped), in natural order. */
export async function markdownPaths(workspace: Workspace): Promise<string[]> {
  const paths: string[] = [];
  const visit = async (node: TreeNode) => {
    let children = node.children;
    if (!children && node.kind === 'directory' && workspace.loadChildren) children = await workspace.loadChildren(node.path);
    for (const child of children ?? []) {
      if (child.name.startsWith('.')) continue;
      if (child.kind === 'directory') await visit(child);
      else if (/\.(md|markdown)$/i.test(child.name)) paths.push(child.path);
    }
  };
  await visit(await workspace.tree());
  return paths.sort(collator.compare);
}

function folderOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

/**
 * The template folder: the current template's folder when files lie in it, else the path up to
 * the first segment named template, templates or 模板 (any case) among the paths; '' for none.
 */
export function templateFolder(paths: readonly string[], current: string): string {
  const currentFolder = folderOf(current.trim());
  if (currentFolder && paths.some((p) => folderOf(p) === currentFolder)) return currentFolder;
  for (const path of paths) {
    const segments = path.split('/').slice(0, -1);
    const at = segments.findIndex((s) => TEMPLATE_FOLDER_NAMES.has(s.toLowerCase()));
    if (at >= 0) return segments.slice(0, at + 1).join('/');
  }
  return '';
}

/** The paths split into the template folder's (anywhere below it) and the others, filtered by a search text. */
export function templateSections(paths: readonly string[], folder: string, query: string): { inFolder: string[]; others: string[] } {
  const q = query.trim().toLowerCase();
  const shown = q ? paths.filter((p) => p.toLowerCase().includes(q)) : [...paths];
  if (!folder) return { inFolder: [], others: shown };
  const prefix = `${folder}/`;
  return { inFolder: shown.filter((p) => p.startsWith(prefix)), others: shown.filter((p) => !p.startsWith(prefix)) };
}

/** Lets the user pick a template of the capture destination; resolves to the chosen path or null. */
export async function pickDailyTemplate(host: PrefsDialogHost): Promise<string | null> {
  const workspace = host.captureWorkspace?.() ?? null;
  if (!workspace) {
    host.toast(pairText('先在「默认工作区」里选择一个工作区，再挑选模板。', 'Choose a default workspace before picking a template.'));
    return null;
  }
  let paths: string[];
  try {
    paths = await markdownPaths(workspace);
  } catch {
    host.toast(pairText('读取默认工作区失败，请检查文件夹权限。', 'Could not read the default workspace. Check folder permissions.'));
    return null;
  }
  const doc = host.document;
  const folder = templateFolder(paths, host.prefs.dailyTemplate);
  const search = el(doc, 'input', 'pref-text pref-template-search');
  search.type = 'search';
  search.placeholder = pairText('搜索模板…', 'Search templates…');
  const list = el(doc, 'div', 'pref-template-list');
  const body = el(doc, 'div', 'pref-template-picker');
  body.append(search, list);
  const { modal } = await import('../ui/modal');
  return (
    (await modal<string | null>(
      {
        title: pairText('选择每日笔记模板', 'Choose a daily note template'),
        className: 'modal-wide pref-template-dialog',
        body,
        buttons: [{ label: pairText('取消', 'Cancel'), value: null }],
        dismissValue: null,
        onOpen: (_dialog, close) => {
          const draw = () => {
            list.replaceChildren();
            if (!paths.length) {
              list.append(el(doc, 'p', 'pref-note', pairText('默认工作区里没有 Markdown 文件。', 'No Markdown files in the default workspace.')));
              return;
            }
            const { inFolder, others } = templateSections(paths, folder, search.value);
            if (!inFolder.length && !others.length) {
              list.append(el(doc, 'p', 'pref-note', pairText('没有匹配的 Markdown 文件。', 'No matching Markdown files.')));
              return;
            }
            const section = (title: string, items: string[]) => {
              if (!items.length) return;
              list.append(el(doc, 'h3', 'pref-template-heading', title));
              for (const path of items) {
                const item = el(doc, 'button', 'pref-template-item', path);
                item.type = 'button';
                item.dataset.path = path;
                item.addEventListener('click', () => close(path));
                list.append(item);
              }
            };
            section(folder ? `${folder}/` : pairText('模板目录', 'Templates'), inFolder);
            section(pairText('其他 Markdown 文件', 'Other Markdown files'), others);
          };
          search.addEventListener('input', draw);
          draw();
          search.focus();
        },
      },
      doc,
    )) ?? null
  );
}
