// What the module's classes share: the plugin registry, the application object and the
// store plugin data is written to.
import type { PluginRegistry } from '../manager/registry';
import type { CompatApp } from './app';

export interface CompatContext {
  registry: PluginRegistry;
  app: CompatApp;
  document: Document;
  /** Writes a plugin's saved data (`plugin-data:<id>`). */
  persist(key: string, text: string): Promise<void>;
  renderHtml(markdown: string): string;
  request: import('./misc').RequestFn;
}
