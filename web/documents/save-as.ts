// Save As: into the current workspace under a typed name (in the folder selected in the tree,
// asking before a file is replaced), to any place on disk through the system's save dialog,
// or as a downloaded copy.
import { pairText, uiText } from '../i18n/texts';
import type { Workspace } from '../workspace';
import type { DocLocation } from './location';
import type { OpenDocument } from './manager';
import { fileNameProblem, saveAsFileName, suggestedName, withName } from './save-rules';
import type { SaveFlow } from './saving';

type Where = 'workspace' | 'disk' | 'download';

export const saveAsTexts = {
  title: () => pairText('另存为', 'Save As'),
  where: (name: string) => withName(uiText('ui.saveWhere', 'Where should “{name}” be saved?'), name),
  saveIn: (name: string) => withName(uiText('ui.saveIn', 'Save to {name}'), name),
  saveToDisk: () => uiText('ui.saveToDisk', 'Save to Disk…'),
  downloadCopy: () => uiText('ui.downloadCopy', 'Download a Copy'),
  cancel: () => uiText('ui.cancel', 'Cancel'),
  fileName: () => pairText('文件名', 'File name'),
  save: () => uiText('ui.save', 'Save'),
  replaceTitle: () => pairText('替换文件？', 'Replace file?'),
  alreadyExists: (name: string) => withName(uiText('dialog.alreadyExists', '“{name}” already exists. Replace it?'), name),
  replace: () => uiText('ui.replace', 'Replace'),
  saved: (name: string) => pairText(`已保存“${name}”。`, `Saved “${name}”.`),
  badName: () => pairText('文件名不能包含 / 或 \\，也不能是 . 或 ..。', 'A file name cannot contain / or \\ and cannot be . or ..'),
};

/** The file name offered for the document: the suggested name for an untitled one, else its own. */
export function offeredFileName(doc: OpenDocument): string {
  return doc.location.kind === 'untitled' ? `${suggestedName(doc.name, doc.text)}.md` : doc.name;
}

export async function saveAs(flow: SaveFlow, doc: OpenDocument): Promise<boolean> {
  const { host } = flow;
  if (doc.transient || doc.binary) return flow.save(doc);
  host.stash();
  const workspace = host.currentWorkspace();
  const buttons: Array<{ label: string; value: Where | 'cancel'; primary?: boolean }> = [];
  if (workspace) buttons.push({ label: saveAsTexts.saveIn(workspace.name), value: 'workspace', primary: true });
  if (host.pickSavePath) buttons.push({ label: saveAsTexts.saveToDisk(), value: 'disk' });
  if (host.downloadCopy) buttons.push({ label: saveAsTexts.downloadCopy(), value: 'download' });
  buttons.push({ label: saveAsTexts.cancel(), value: 'cancel' });
  const where = await host.choice(saveAsTexts.title(), saveAsTexts.where(doc.name), buttons);
  let location: DocLocation | null = null;
  if (where === 'workspace' && workspace) location = await workspaceTarget(flow, doc, workspace);
  else if (where === 'disk') location = await diskTarget(flow, doc);
  else if (where === 'download') {
    await host.downloadCopy?.(doc);
    return false;
  }
  if (!location) return false;
  return saveAt(flow, doc, location);
}

// The name typed into the prompt, placed in the selected folder; asks before replacing.
async function workspaceTarget(flow: SaveFlow, doc: OpenDocument, workspace: Workspace): Promise<DocLocation | null> {
  const { host } = flow;
  const typed = await host.prompt(saveAsTexts.title(), saveAsTexts.fileName(), offeredFileName(doc), {
    confirmLabel: saveAsTexts.save(),
    selectStem: true,
  });
  if (typed === null) return null;
  const name = saveAsFileName(typed);
  if (!name) return null;
  if (fileNameProblem(name)) {
    host.notice(saveAsTexts.badName(), { kind: 'error' });
    return null;
  }
  const folder = (host.selectedFolder?.() ?? '').replace(/^\/+|\/+$/g, '');
  let path = folder ? `${folder}/${name}` : name;
  const own = doc.location.kind === 'workspace' && doc.location.workspaceId === workspace.id && doc.location.path === path;
  if (!own && (await workspace.exists(path))) {
    const replace = await host.confirm(saveAsTexts.replaceTitle(), saveAsTexts.alreadyExists(name), saveAsTexts.replace(), true);
    if (!replace) path = await flow.docs.uniquePath(workspace, folder, name);
  }
  return { kind: 'workspace', workspaceId: workspace.id, path };
}

async function diskTarget(flow: SaveFlow, doc: OpenDocument): Promise<DocLocation | null> {
  const path = await flow.host.pickSavePath?.(offeredFileName(doc));
  return path ? { kind: 'desktop', path } : null;
}

async function saveAt(flow: SaveFlow, doc: OpenDocument, location: DocLocation): Promise<boolean> {
  const { host, docs } = flow;
  host.stash();
  const version = flow.version(doc);
  flow.lastSaved = { doc, version };
  try {
    await docs.saveTo(doc, location);
  } catch (error) {
    console.warn('[save] save as failed', error);
    return false;
  } finally {
    host.updateTitle();
  }
  flow.refreshTreeSoon();
  host.addRecent?.(doc);
  host.notice(saveAsTexts.saved(doc.name), { kind: 'success' });
  host.onSaved?.(doc, 'manual', version);
  return true;
}
