// The folder watcher reports only changed paths. A path that exists and was not known before
// (not in the workspace index and not reported as created since) is a new file; a known one was
// modified; a path that no longer exists was deleted.
export type FileEventKind = 'create' | 'modify' | 'delete';

export class FileEventKinds {
  private readonly created = new Set<string>();
  private readonly deleted = new Set<string>();

  /**
   * Classifies one change of `key` (a path unique across workspaces): `indexed` tells whether the
   * workspace index or tree knew it when the change arrived, `exists` whether it exists now.
   */
  classify(key: string, indexed: boolean, exists: boolean): FileEventKind {
    if (!exists) {
      this.created.delete(key);
      this.deleted.add(key);
      return 'delete';
    }
    const known = this.created.has(key) || (!this.deleted.has(key) && indexed);
    this.created.add(key);
    this.deleted.delete(key);
    return known ? 'modify' : 'create';
  }
}
