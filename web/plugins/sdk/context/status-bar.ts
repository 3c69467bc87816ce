// Plugin items in the status bar: text items (`ui.statusBar`) and icon buttons (`ui.ribbon`).
import { pluginSvgIcon } from '../svg-icon';
import type { Unsubscribe } from '../types';
import { unsupported, type AnyFn, type ContextScope } from './scope';

interface StatusSpec {
  text?: unknown;
  title?: unknown;
  id?: string;
  onClick?: unknown;
}

interface RibbonSpec {
  title?: string;
  icon?: string;
  onClick?: unknown;
}

/** `ui.statusBar` and `ui.ribbon`; their keys count up per context. */
export function statusBarMembers(scope: ContextScope) {
  let seq = 0;
  return {
    statusBar: (spec: StatusSpec) => statusItem(scope, spec, () => seq++),
    ribbon: (spec: RibbonSpec) => ribbonItem(scope, spec, () => seq++),
  };
}

/** A status button in the bar's right-hand area, hidden when the user turned it off. */
function statusButton({ host, doc, displayName }: ContextScope, key: string, className: string) {
  const button = doc!.createElement('button');
  button.type = 'button';
  button.className = className;
  button.dataset.key = key;
  return {
    button,
    show: (bar: HTMLElement) => {
      button.hidden = host.ui?.statusItemVisible?.(key) === false;
      bar.append(button);
    },
    register: () => host.ui?.registerStatusItem?.(key, displayName(), button),
  };
}

function statusItem(scope: ContextScope, spec: StatusSpec, nextSeq: () => number) {
  const { host, pluginId, doc, own, isolated, measure } = scope;
  const bar = host.ui?.statusBar?.() ?? null;
  if (!bar || !doc) throw unsupported('状态栏');
  const key = `status:${pluginId}:${spec.id ?? nextSeq()}`;
  const { button, show, register } = statusButton(scope, key, 'status-button plugin-status-item');
  let text = spec.text;
  let title = spec.title;
  let generation = 0;
  const valueOf = (value: unknown): unknown => (typeof value === 'function' ? (value as AnyFn)(scope.context()) : value);
  const refresh = () => {
    const mine = ++generation;
    try {
      const value = measure(`statusbar:${spec.id ?? key}`, () => valueOf(text));
      Promise.resolve(value).then(
        (shown) => mine === generation && (button.textContent = shown === undefined || shown === null ? '' : String(shown)),
        () => mine === generation && (button.textContent = ''),
      );
    } catch {
      button.textContent = '';
    }
    try {
      const shownTitle = valueOf(title);
      if (shownTitle === undefined || shownTitle === null) button.removeAttribute('title');
      else button.title = String(shownTitle);
    } catch {
      button.removeAttribute('title');
    }
  };
  if (typeof spec.onClick === 'function') {
    const click = isolated(`statusbar:${spec.id ?? key}`, spec.onClick as AnyFn);
    button.addEventListener('click', (event) => click(event));
  }
  show(bar);
  refresh();
  const offs: Unsubscribe[] = [];
  if ((typeof text === 'function' || typeof title === 'function') && host.active) offs.push(host.active.onText(() => refresh()));
  const offItem = register();
  const off = own(() => {
    offs.forEach((f) => f());
    offItem?.();
    button.remove();
  });
  return Object.assign(off, {
    element: button,
    refresh,
    update: (patch: { text?: unknown; title?: unknown }) => {
      if (patch && 'text' in patch) text = patch.text;
      if (patch && 'title' in patch) title = patch.title;
      refresh();
    },
  });
}

function ribbonItem(scope: ContextScope, spec: RibbonSpec, nextSeq: () => number) {
  const { host, pluginId, doc, own, isolated } = scope;
  const bar = host.ui?.statusBar?.() ?? null;
  if (!bar || !doc) throw unsupported('状态栏');
  const key = `status:${pluginId}:ribbon:${nextSeq()}`;
  const { button, show, register } = statusButton(scope, key, 'status-button plugin-status-item plugin-ribbon-item');
  button.title = spec.title ?? '';
  const svg = pluginSvgIcon(doc, spec.icon ?? '');
  button.append(svg);
  if (typeof spec.onClick === 'function') {
    const click = isolated('ribbon', spec.onClick as AnyFn);
    button.addEventListener('click', (event) => click(event));
  }
  show(bar);
  const offItem = register();
  return own(() => {
    offItem?.();
    button.remove();
  });
}
