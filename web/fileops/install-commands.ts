// The file commands' actions and the document state they show (source, protection, lock,
// link, favourite).
import type { CommandState } from '../commands';
import { isUserLockedDoc } from './protected';
import { documentUri } from '../uri';
import { currentPlace, type FileOpsContext } from './install-context';
import type { ReadonlyActions } from './install-readonly';

export interface FileCommandActions {
  rename(workspaceId: string, path: string): unknown;
  moveWithDialog(workspaceId: string, items: { path: string }[]): unknown;
  toggleCurrentFavorite(): unknown;
  copyDocumentUri(): unknown;
  openTrash(): unknown;
}

export function installFileCommands(ctx: FileOpsContext, readonly: ReadonlyActions, run: FileCommandActions): void {
  const { app, bench, commands, ops, favorites } = ctx;
  const workspacePlace = () => {
    const location = bench.doc?.location;
    return location?.kind === 'workspace' ? location : null;
  };
  Object.assign(commands.state, {
    documentSource: () => {
      const kind = bench.doc?.location.kind;
      return kind === undefined ? null : kind === 'untitled' ? 'other' : kind;
    },
    documentProtected: () => bench.doc !== null && readonly.protect(bench.doc),
    documentUserLocked: () => bench.doc !== null && isUserLockedDoc(bench.doc),
    documentHasLink: () => documentUri(bench.doc?.location) !== null,
    isFavorite: () => {
      const place = currentPlace(bench);
      return place !== null && favorites.has(place.workspaceId, place.path);
    },
  } satisfies Partial<CommandState>);
  const actions: Record<string, () => unknown> = {
    'file.rename': () => {
      const place = workspacePlace();
      return place && run.rename(place.workspaceId, place.path);
    },
    'file.moveTo': () => {
      const place = workspacePlace();
      return place && run.moveWithDialog(place.workspaceId, [{ path: place.path }]);
    },
    'file.revealInSidebar': () => {
      const place = workspacePlace();
      if (!place) return;
      app.sidebar?.showFiles();
      return app.sidebar?.revealEntryPath?.(place.path);
    },
    'file.favorite': () => run.toggleCurrentFavorite(),
    'file.delete': () => {
      const place = workspacePlace();
      return place && ops.deletePath(place.workspaceId, place.path, false);
    },
    'doc.copyEditable': () => {
      const place = workspacePlace();
      return place && readonly.copyProtectedDoc(place.workspaceId, place.path);
    },
    'doc.unlockReadonly': () => readonly.unlockReadonly(),
    'file.trash': () => run.openTrash(),
    'file.copyUri': () => run.copyDocumentUri(),
  };
  for (const [id, action] of Object.entries(actions)) commands.setAction(id, action);
}
