// The open plugin views as tabs at the end of the first pane's tab strip: a click shows the
// view, its × closes it, and a click on a document tab steps back to the document.
import { pairText } from '../../i18n/texts';
import type { PluginViewRegistry } from './views';

export interface ViewTabsHost {
  /** The tab strip, once the tab bar exists. */
  strip(): HTMLElement | null;
}

export function mountViewTabs(views: PluginViewRegistry, host: ViewTabsHost): { render(): void; dispose(): void } {
  const elements = new Map<string, HTMLElement>();
  let bound: HTMLElement | null = null;
  const onStripClick = (event: Event) => {
    const tab = (event.target as Element | null)?.closest('.tab');
    if (tab && !tab.classList.contains('plugin-view-tab')) views.deactivate();
  };
  const render = () => {
    const strip = host.strip();
    if (!strip) return;
    if (bound !== strip) {
      bound?.removeEventListener('click', onStripClick, true);
      strip.addEventListener('click', onStripClick, true);
      bound = strip;
    }
    const doc = strip.ownerDocument;
    const tabs = views.list();
    const active = views.active();
    const open = new Set(tabs.map((tab) => tab.id));
    for (const [id, el] of elements) {
      if (open.has(id)) continue;
      el.remove();
      elements.delete(id);
    }
    for (const tab of tabs) {
      let el = elements.get(tab.id);
      if (!el) {
        el = doc.createElement('div');
        el.className = 'tab plugin-view-tab';
        el.setAttribute('role', 'tab');
        el.dataset.view = tab.id;
        const id = tab.id;
        el.addEventListener('click', (event) => {
          if ((event.target as Element).closest('.tab-close')) views.close(id);
          else views.activate(id);
        });
        elements.set(tab.id, el);
      }
      const label = doc.createElement('span');
      label.className = 'tab-name';
      label.textContent = tab.title;
      const close = doc.createElement('button');
      close.type = 'button';
      close.className = 'tab-close';
      close.tabIndex = -1;
      close.textContent = '×';
      close.title = pairText('关闭', 'Close');
      el.replaceChildren(label, close);
      el.title = tab.title;
      el.classList.toggle('active', active.kind === 'plugin' && active.id === tab.id);
      el.setAttribute('aria-selected', String(el.classList.contains('active')));
      if (el.parentElement !== strip || el.nextElementSibling?.classList.contains('plugin-view-tab') === false) strip.append(el);
    }
    // While a view is in front, no document tab shows as the active one.
    strip.classList.toggle('has-active-view', active.kind === 'plugin');
  };
  const off = views.onChange(render);
  render();
  return {
    render,
    dispose: () => {
      off();
      bound?.removeEventListener('click', onStripClick, true);
      for (const el of elements.values()) el.remove();
    },
  };
}
