// The page's one service registry: plugins offer named APIs to each other. A plugin may
// offer only ids under its own id, and an id only once.

export interface ServiceInfo {
  id: string;
  version: number;
  title: string;
  provider: string;
}

type ChangeListener = (id: string, available: boolean) => void;

export class ServiceRegistry {
  private readonly services = new Map<string, { info: ServiceInfo; api: unknown }>();
  private readonly listeners = new Set<ChangeListener>();

  constructor(private readonly log: Pick<Console, 'error'> = console) {}

  provide(pluginId: string, id: string, api: unknown, options: { version?: number; title?: string } = {}): () => void {
    if (typeof id !== 'string' || (id !== pluginId && !id.startsWith(`${pluginId}:`))) {
      throw new Error(`服务 id 必须以 ${pluginId} 或 ${pluginId}: 开头`);
    }
    if (this.services.has(id)) throw new Error(`服务 ${id} 已被提供`);
    const entry = {
      info: { id, version: typeof options.version === 'number' ? options.version : 1, title: options.title || id, provider: pluginId },
      api,
    };
    this.services.set(id, entry);
    this.emit(id, true);
    return () => {
      if (this.services.get(id) !== entry) return;
      this.services.delete(id);
      this.emit(id, false);
    };
  }

  get(id: string): (ServiceInfo & { api: unknown }) | undefined {
    const entry = this.services.get(id);
    return entry ? { ...entry.info, api: entry.api } : undefined;
  }

  list(): ServiceInfo[] {
    return [...this.services.values()].map((entry) => ({ ...entry.info }));
  }

  onChange(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private emit(id: string, available: boolean): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(id, available);
      } catch (error) {
        this.log.error('[sdk] service listener', error);
      }
    }
  }
}
