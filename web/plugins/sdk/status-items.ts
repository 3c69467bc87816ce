// The application's list of plugin status-bar items: each registered under its key
// `status:<plugin id>:<id>` with the plugin's display name and its element. The preference
// `pluginStatusItems` hides an item when it holds false for the key.

export interface StatusItem {
  key: string;
  pluginId: string;
  name: string;
  element: HTMLElement;
}

/** The plugin id inside a status-item key, or null for another kind of key. */
export function statusItemPlugin(key: string): string | null {
  const match = /^status:([^:]+):/.exec(key);
  return match ? match[1]! : null;
}

export class StatusItemList {
  private readonly items = new Map<string, StatusItem>();

  /** Registers an item; the returned function removes it unless another element took the key since. */
  register(key: string, name: string, element: HTMLElement): () => void {
    this.items.set(key, { key, pluginId: statusItemPlugin(key) ?? '', name, element });
    return () => {
      if (this.items.get(key)?.element === element) this.items.delete(key);
    };
  }

  list(): StatusItem[] {
    return [...this.items.values()];
  }

  /** True when one of the plugin's registered items is switched off by the user. */
  hiddenFor(pluginId: string, visibility: Readonly<Record<string, unknown>> | null | undefined): boolean {
    return this.list().some((item) => item.pluginId === pluginId && visibility?.[item.key] === false);
  }
}
