// Moving around the application: `context.workspace` (with the `workspace` permission),
// `context.tabs`, `context.views` (plugin views in the editor area), `context.daily` and
// `context.openFile`.
import { workspaceRelative } from '../vault';
import type { ViewSpec } from '../types';
import { unsupported, type ContextScope } from './scope';

export function workspaceMembers({ host, need, own, isolated, callable }: ContextScope) {
  const workspaces = () => {
    need('workspace');
    if (!host.workspaces) throw unsupported('工作区');
    return host.workspaces;
  };
  return {
    current: () => workspaces().current(),
    list: () => workspaces().list(),
    switch: (id: string) => workspaces().switch(id),
    openFolder: () => workspaces().openFolder(),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(workspaces().onChange(isolated('workspaceChange', () => fn(host.workspaces?.current() ?? null))));
    },
  };
}

export function tabsMembers({ host, own, isolated, callable }: ContextScope) {
  const tabs = () => {
    if (!host.tabs) throw unsupported('标签页');
    return host.tabs;
  };
  return {
    list: () => tabs().list(),
    active: () => tabs().list().find((tab) => tab.active) ?? null,
    activate: (id: string) => tabs().activate(id),
    close: (id: string) => tabs().close(id),
    create: (opts: { text?: string; title?: string } = {}) => tabs().create(opts),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(tabs().onChange(isolated('tabsChange', () => fn())));
    },
    onRename: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(tabs().onRename(isolated('tabRename', (from: string, to: string) => fn(from, to))));
    },
  };
}

export function viewsMembers({ host, pluginId, need, own, isolated, callable }: ContextScope) {
  const views = () => {
    if (!host.views) throw unsupported('插件视图');
    return host.views;
  };
  return {
    active: () => views().active(),
    close: () => views().close(),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(views().onChange(isolated('viewsChange', () => fn())));
    },
    register: (spec: ViewSpec) => {
      need('views');
      callable(spec?.render, 'render');
      return own(views().register(`${pluginId}:${spec.id}`, spec));
    },
    open: (id: string, opts: { instanceId?: string; title?: string } = {}) => {
      need('views');
      return views().open(`${pluginId}:${id}`, opts);
    },
  };
}

export function dailyMembers({ host }: ContextScope) {
  const daily = () => {
    if (!host.daily) throw unsupported('日记');
    return host.daily;
  };
  return {
    open: (date?: unknown, opts?: { confirmCreate?: unknown }) => daily().open(date, { confirmCreate: opts?.confirmCreate === true }),
    path: (date?: unknown) => daily().path(date),
    calendarOptions: () => daily().calendarOptions(),
  };
}

/** `context.openFile`: a workspace note, optionally at a heading (`path#heading`) or a line. */
export function openFileMember({ host }: ContextScope) {
  return async (path: string, opts: { newTab?: boolean; line?: number } = {}) => {
    if (!host.ui?.openFile) throw unsupported('打开文件');
    const [file, heading] = String(path).split(/#(.*)/s);
    const target = workspaceRelative(file) + (heading ? `#${heading}` : '');
    await host.ui.openFile(target, opts);
  };
}
