// What an export of the workspace may carry: files whose real place, every link resolved,
// lies inside the workspace folder. A note that is a link to /etc/shadow opens in the editor
// like any file the user chose to link, but a backup or a published site would hand its
// contents to whoever receives them; those files are left out and named in a notice.
import { pairText } from '../i18n/texts';
import type { Workspace } from '../workspace';

const NOTICE_NAMES = 5;

/** The paths split into those inside the workspace and those that lead out of it. */
export async function splitOutside(workspace: Workspace, paths: readonly string[]): Promise<{ inside: string[]; outside: string[] }> {
  if (!workspace.outsidePaths || !paths.length) return { inside: [...paths], outside: [] };
  const outside = new Set(await workspace.outsidePaths([...paths]));
  return { inside: paths.filter((p) => !outside.has(p)), outside: paths.filter((p) => outside.has(p)) };
}

/** "Left out n files that lie outside the workspace: a, b, c …" */
export function outsideNotice(outside: readonly string[]): string {
  const names = outside.slice(0, NOTICE_NAMES).join(pairText('、', ', '));
  const more = outside.length > NOTICE_NAMES ? pairText(' 等', ' …') : '';
  return pairText('已跳过 {n} 个位于工作区之外的文件（链接）：', 'Left out {n} file(s) that lie outside the workspace (links): ')
    .replace('{n}', String(outside.length)) + names + more;
}

/**
 * The workspace as an export reads it: `readBlob` and `readText` read nothing whose real
 * place lies outside the folder (a blob read answers null, a text read fails); every path
 * refused is added to `outside`.
 */
export function confinedWorkspace(workspace: Workspace, outside: Set<string>): Workspace {
  if (!workspace.outsidePaths) return workspace;
  const checked = new Map<string, Promise<boolean>>();
  const leadsOut = (path: string) => {
    let answer = checked.get(path);
    if (!answer) {
      answer = workspace.outsidePaths!([path]).then((list) => list.length > 0);
      checked.set(path, answer);
    }
    return answer;
  };
  const confined = Object.create(workspace) as Workspace;
  confined.readBlob = async (path) => {
    if (!(await leadsOut(path))) return workspace.readBlob(path);
    outside.add(path);
    return null;
  };
  confined.readText = async (path) => {
    if (!(await leadsOut(path))) return workspace.readText(path);
    outside.add(path);
    throw new Error(`${path}: outside the workspace`);
  };
  return confined;
}
