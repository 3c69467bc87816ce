// Plugin views in the editor area: the registry, their tabs after the document tabs, and
// closing the one in front.
import { PluginViewRegistry } from '../views';
import { mountViewTabs } from '../view-tabs';
import type { HostScope } from './scope';

export function pluginViews({ app, win, doc }: HostScope): PluginViewRegistry {
  const views = new PluginViewRegistry({
    document: doc,
    layer: () => app.layout?.workArea ?? null,
    session: (() => {
      try {
        return win.sessionStorage;
      } catch {
        return null;
      }
    })(),
    activeDocument: () => (app.doc ? { kind: 'editor', title: app.doc.name } : { kind: 'blank', title: '' }),
  });
  const redrawViewTabs = mountViewTabs(views, { strip: () => app.workbench.tabBars[0]?.strip ?? null });
  app.workbench.host.closeActiveView = () => {
    if (views.active().kind !== 'plugin') return false;
    views.close();
    return true;
  };
  // The tab bar redraws its document tabs; the view tabs follow.
  const afterUpdate = app.workbench.afterUpdate;
  app.workbench.afterUpdate = () => {
    afterUpdate?.();
    redrawViewTabs.render();
  };
  return views;
}
