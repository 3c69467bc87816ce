// The plugin view tabs and the plugin hosts as members of the application object. The plugin
// platform loads after the first paint: until then the views answer "none" and the operations
// that need it throw a `NotReadyError` (this module imports types only, so the platform's code
// stays out of the start-up chunk).
import type { OpenDocument } from '../documents';
import { ready } from '../platform/ready';
import type { PluginViewRegistry } from './sdk/views';
import type { ViewSpec } from './sdk/types';
import type { SdkHostAdapter } from './manager/native-loader';

export interface PluginMemberParts {
  /** The plugin view registry, once the plugin platform started. */
  views(): PluginViewRegistry | null;
  /** The host adapter that native SDK plugins get their contexts from, once started. */
  sdkHost(): SdkHostAdapter | null;
  /** The active document of the active pane. */
  doc(): OpenDocument | null;
}

const PLATFORM = 'the plugin platform';

export function pluginViewMembers(parts: PluginMemberParts) {
  const views = (member: string) => ready(parts.views(), member, PLATFORM);
  const activePlugin = () => {
    const active = parts.views()?.active();
    return active?.kind === 'plugin' ? active : null;
  };
  return {
    registerPluginView: (key: string, spec: ViewSpec) => views('registerPluginView').register(key, spec),
    openPluginView: (key: string, options: { instanceId?: string; title?: string } = {}) => views('openPluginView').open(key, options),
    activateViewTab: (tabId: string) => views('activateViewTab').activate(tabId),
    closeViewTab: (tabId?: string) => views('closeViewTab').close(tabId),
    get viewTabs() {
      return parts.views()?.list() ?? [];
    },
    get activePluginView() {
      return activePlugin();
    },
    /** What the main area shows: "plugin", "attachment", "editor" or "blank". */
    get viewKind(): 'editor' | 'attachment' | 'plugin' | 'blank' {
      if (activePlugin()) return 'plugin';
      const doc = parts.doc();
      if (!doc) return 'blank';
      return doc.location.kind === 'attachment' ? 'attachment' : 'editor';
    },
    get sdkHost() {
      return parts.sdkHost();
    },
  };
}
