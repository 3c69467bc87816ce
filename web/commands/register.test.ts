import { afterEach, describe, expect, it, vi } from 'vitest';
import { UI_STRINGS } from '../i18n/strings';
import { COMMAND_CATALOG } from './catalog';
import { isUnboundAction, registerCommands } from './register';
import { CommandRegistry } from './registry';
import { BROWSER, LINUX_DESKTOP, MAC_DESKTOP, testHost, type TestHost } from './test-host';
import type { RegistryPlatform } from './host';

afterEach(() => {
  vi.restoreAllMocks();
});

async function registered(platform: RegistryPlatform = LINUX_DESKTOP, configure: (host: TestHost) => void = () => undefined) {
  const host = testHost(platform);
  configure(host);
  const registry = new CommandRegistry(host);
  await registerCommands(registry, host);
  return { host, registry };
}

describe('the catalogue', () => {
  it('holds 228 unique ids, 92 of them with a default key', () => {
    const ids = COMMAND_CATALOG.map((entry) => entry.id);
    expect(ids).toHaveLength(228);
    expect(new Set(ids).size).toBe(228);
    expect(COMMAND_CATALOG.filter((entry) => entry.key)).toHaveLength(92);
    expect(COMMAND_CATALOG.every((entry) => entry.en && entry.zh)).toBe(true);
  });

  it('finds every Chinese title in the text table under the command id', () => {
    expect(COMMAND_CATALOG.filter((entry) => !UI_STRINGS[entry.id]?.trim()).map((entry) => entry.id)).toEqual([]);
  });

  it('shows the table title in Chinese and the registered title otherwise', async () => {
    localStorage.setItem('velk.language', 'zh');
    vi.resetModules();
    try {
      const { registerCommands: registerZh } = await import('./register');
      const { CommandRegistry: RegistryZh } = await import('./registry');
      const host = testHost(BROWSER);
      const registry = new RegistryZh(host);
      await registerZh(registry, host);
      registry.add('panel.custom', 'Custom Panel', () => undefined);
      expect(
        ['file.new', 'file.history', 'app.install', 'table.overflow.wrap', 'file.importExternal', 'panel.custom', 'no.such'].map((id) => registry.title(id)),
      ).toEqual(['新建', '文件历史…', '安装为应用…', '所有表格：自动换行适应宽度', '导入到当前工作区', 'Custom Panel', 'no.such']);
    } finally {
      localStorage.removeItem('velk.language');
      vi.resetModules();
    }
  });

  it('keeps namespace sizes', () => {
    const counts: Record<string, number> = {};
    for (const { id } of COMMAND_CATALOG) {
      const ns = id.slice(0, id.indexOf('.'));
      counts[ns] = (counts[ns] ?? 0) + 1;
    }
    expect(counts).toEqual({
      file: 34, doc: 2, export: 8, edit: 24, para: 35, table: 3, task: 4, fmt: 18, image: 2, gallery: 2,
      format: 7, list: 8, outline: 3, view: 36, nav: 2, theme: 10, app: 16, help: 11, workspace: 1, inbox: 1, dilmo: 1,
    });
  });
});

describe('registration', () => {
  it('registers everything but app.install on the Linux desktop, in catalogue order', async () => {
    const { registry } = await registered(LINUX_DESKTOP);
    const ids = [...registry.commands()].map((c) => c.id);
    expect(ids).toHaveLength(227);
    expect(ids).toEqual(COMMAND_CATALOG.map((e) => e.id).filter((id) => id !== 'app.install'));
    expect(registry.has('app.quit')).toBe(true);
  });

  it('registers app.install instead of app.quit in the browser edition', async () => {
    const { registry } = await registered(BROWSER);
    expect(registry.has('app.install')).toBe(true);
    expect(registry.has('app.quit')).toBe(false);
  });

  it('sends every registered key to the native menu once', async () => {
    const { host } = await registered(LINUX_DESKTOP);
    expect(host.invoked).toHaveLength(1);
    const { cmd, args } = host.invoked[0]!;
    expect(cmd).toBe('set_menu_shortcuts');
    const shortcuts = args!.shortcuts as Record<string, string>;
    expect(Object.keys(shortcuts)).toHaveLength(227);
    expect(shortcuts['file.save']).toBe('Mod-s');
    expect(shortcuts['file.delete']).toBe('');
  });

  it('uses the keymap preference at registration', async () => {
    const { registry } = await registered(LINUX_DESKTOP, (host) => {
      host.keymapValue = { 'file.save': 'Mod-Alt-s', 'fmt.strong': null };
    });
    expect(registry.get('file.save')).toMatchObject({ defaultKey: 'Mod-s', key: 'Mod-Alt-s' });
    expect(registry.get('fmt.strong')).toMatchObject({ defaultKey: 'Mod-b', key: '', keys: [] });
  });

  // id, English title, Chinese title, default key on Linux, fixed extra keys on the Linux desktop
  it.each([
    ['file.new', 'New', '新建', 'Mod-n', []],
    ['file.addProperty', 'Add Property…', '添加属性…', 'Mod-;', []],
    ['file.close', 'Close Document', '关闭文档', 'Mod-Alt-w', ['Mod-w']],
    ['file.nextFile', 'Next File', '下一个文件', 'Mod-Alt-PageDown', ['Mod-Alt-ArrowDown']],
    ['edit.redo', 'Redo', '重做', 'Mod-y', []],
    ['edit.softBreak', 'Soft Line Break', '软换行', 'Shift-Enter', []],
    ['para.headingDown', 'Decrease Heading Level', '降低标题级别', 'Mod--', []],
    ['para.orderedList', 'Ordered List', '有序列表', 'Mod-Shift-[', []],
    ['para.hr', 'Horizontal Line', '分隔线', 'Mod-Alt--', []],
    ['fmt.code', 'Code', '行内代码', 'Mod-Shift-`', []],
    ['fmt.strike', 'Strike', '删除线', 'Alt-Shift-5', []],
    ['fmt.clear', 'Clear Format', '清除格式', 'Mod-\\', []],
    ['view.splitRight', 'Split Right', '向右分屏', 'Mod-Alt-\\', []],
    ['view.focus', 'Focus Mode', '专注模式', 'F8', []],
    ['view.zoomOut', 'Zoom Out', '缩小', 'Mod-Shift--', []],
    ['view.nextTab', 'Next Tab', '下一个标签页', 'Mod-Tab', []],
    ['view.commandPalette', 'Command Palette…', '命令面板', 'Mod-p', []],
    ['nav.back', 'Navigate Back', '后退', 'Alt-ArrowLeft', ['Mod-Alt-ArrowLeft']],
    ['app.devtools', 'Open Developer Tools', '打开开发者工具', 'Shift-F12', ['F12']],
    ['edit.findNext', 'Find Next', '查找下一个', 'Mod-g', ['F3']],
    ['edit.findPrevious', 'Find Previous', '查找上一个', 'Mod-Shift-g', ['Shift-F3']],
    ['app.preferences', 'Preferences…', '偏好设置…', 'Mod-,', []],
    ['app.quit', 'Quit', '退出', 'Mod-q', []],
    ['help.manual', 'Help Center', '帮助中心', '', ['F1']],
    ['export.pdf', 'Export as PDF', '导出为 PDF', '', []],
    ['help.devDocs', 'Developer Docs', '开发者文档', '', []],
    ['file.importExternal', 'Import into Current Workspace', '导入到当前工作区', '', []],
  ])('%s', async (id, en, zh, key, altKeys) => {
    const { registry } = await registered(LINUX_DESKTOP);
    const record = registry.get(id)!;
    expect(record.label).toBe(en);
    expect(COMMAND_CATALOG.find((e) => e.id === id)!.zh).toBe(zh);
    expect(record.defaultKey).toBe(key);
    expect(record.key).toBe(key);
    expect(record.altKeys ?? []).toEqual(altKeys);
    expect(registry.title(id)).toBe(en);
  });

  it.each([
    ['edit.redo', 'Mod-Shift-z', []],
    ['fmt.strike', 'Ctrl-Shift-`', []],
    ['nav.back', 'Mod-Alt-ArrowLeft', []],
    ['nav.forward', 'Mod-Alt-ArrowRight', []],
    ['view.prevTab', 'Ctrl-Shift-Tab', []],
    ['view.jumpToSelection', 'Ctrl-j', []],
    ['file.close', 'Mod-Alt-w', []],
    ['file.prevFile', 'Mod-Alt-PageUp', ['Mod-Alt-ArrowUp']],
  ])('Apple key of %s', async (id, key, altKeys) => {
    const { registry } = await registered(MAC_DESKTOP);
    expect(registry.get(id)!.key).toBe(key);
    expect(registry.get(id)!.altKeys ?? []).toEqual(altKeys);
  });

  it('keeps the desktop keys to the desktop app', async () => {
    const { registry } = await registered(BROWSER);
    const alt = (id: string) => registry.get(id)!.altKeys ?? [];
    expect([alt('file.close'), alt('app.devtools'), alt('edit.findNext'), alt('help.manual')]).toEqual([[], [], [], ['F1']]);
  });

  it('titles file.openFolder by whether a folder can be opened', async () => {
    expect((await registered(LINUX_DESKTOP)).registry.get('file.openFolder')!.label).toBe('Open Folder…');
    expect((await registered({ ...BROWSER, canOpenFolder: false })).registry.get('file.openFolder')!.label).toBe(
      'Open Folder… (not supported in this browser)',
    );
  });
});

describe('conditions', () => {
  it('hides and disables what never shows', async () => {
    const { registry } = await registered();
    for (const id of ['export.epub', 'para.sectionFront', 'para.sectionBody', 'para.sectionAppendix']) {
      expect(registry.get(id)!.visible!()).toBe(false);
      expect(registry.get(id)!.enabled!()).toBe(false);
      expect(registry.run(id)).toBe(false);
    }
    expect(registry.get('dilmo.signIn')!.visible!()).toBe(false);
    expect(registry.get('dilmo.signIn')!.enabled).toBeUndefined();
  });

  it('follows the platform', async () => {
    const desktop = (await registered(LINUX_DESKTOP)).registry;
    const phone = (await registered({ ...BROWSER, nativeShell: true, mobile: true })).registry;
    const browser = (await registered(BROWSER)).registry;
    expect(desktop.get('app.diagnostics.folder')!.visible!()).toBe(true);
    expect(browser.get('inbox.open')!.visible!()).toBe(false);
    expect(desktop.get('app.mobileLite')!.visible!()).toBe(false);
    expect(phone.get('app.mobileLite')!.visible!()).toBe(true);
  });

  it('shows Publish as Static Site only where a folder can be written, and still runs it elsewhere', async () => {
    const desktop = await registered(LINUX_DESKTOP);
    const said = vi.fn();
    desktop.registry.setAction('file.publish', said);
    expect(desktop.registry.get('file.publish')!.visible!()).toBe(false);
    expect(desktop.registry.run('file.publish')).toBe(true);
    expect(said).toHaveBeenCalledOnce();
    expect((await registered({ ...BROWSER, canWriteFolder: true })).registry.get('file.publish')!.visible!()).toBe(true);
  });

  it('follows the document state', async () => {
    const state: TestHost['state'] = {};
    const { registry } = await registered(LINUX_DESKTOP, (host) => {
      host.state = state;
    });
    const enabled = (id: string) => registry.get(id)!.enabled!();
    expect(enabled('file.close')).toBe(false);
    expect(enabled('file.rename')).toBe(false);
    expect(registry.get('file.delete')!.visible!()).toBe(false);

    state.hasDocument = () => true;
    state.documentSource = () => 'workspace';
    expect(enabled('file.close')).toBe(true);
    expect(enabled('file.rename')).toBe(true);
    expect(enabled('file.importExternal')).toBe(false);
    expect(registry.get('file.delete')!.visible!()).toBe(true);
    expect(registry.get('file.delete')!.danger).toBe(true);

    state.documentProtected = () => true;
    expect(enabled('file.rename')).toBe(false);
    expect(enabled('file.revealInSidebar')).toBe(true);
    expect(enabled('doc.copyEditable')).toBe(true);
    expect(registry.get('file.delete')!.enabled!()).toBe(false);

    state.documentSource = () => 'desktop';
    expect(enabled('file.importExternal')).toBe(true);
    expect(enabled('file.reload')).toBe(true);
    expect(enabled('file.favorite')).toBe(false);
  });

  it('checks by block, preference and toolbar row', async () => {
    const prefs: Record<string, unknown> = { tableOverflow: 'wrap', appearance: 'dark' };
    const { registry } = await registered(LINUX_DESKTOP, (host) => {
      host.state = {
        blockAtCursor: () => 'h2',
        preference: (key) => prefs[key],
        pluginEnabled: (id) => id === 'velk.editing-toolbar',
        toolbarRowShown: (row) => row === 'fixed',
      };
    });
    const checked = (id: string) => registry.get(id)!.checked!();
    expect(checked('para.h2')).toBe(true);
    expect(checked('para.h1')).toBe(false);
    expect(checked('table.overflow.wrap')).toBe(true);
    expect(checked('table.overflow.scroll')).toBe(false);
    expect(checked('theme.appearanceDark')).toBe(true);
    expect(checked('view.toolbarFixed')).toBe(true);
    expect(checked('view.toolbarTop')).toBe(false);
    expect(registry.get('view.toolbarTop')!.visible!()).toBe(true);
    expect(registry.get('view.mindmap')!.visible!()).toBe(false);
  });
});

describe('actions', () => {
  it('a command whose owner set no action fails as an error, and counts as unbound until set', async () => {
    const { host, registry } = await registered();
    expect(isUnboundAction(registry.get('export.pdf')!.run)).toBe(true);
    expect(registry.run('export.pdf')).toBe(true);
    expect(host.toasts).toEqual([{ message: 'Command export.pdf has no action.', options: expect.objectContaining({ kind: 'error' }) }]);
    registry.setAction('export.pdf', () => undefined);
    expect(isUnboundAction(registry.get('export.pdf')!.run)).toBe(false);
  });

  it('placeholders do nothing', async () => {
    const { host, registry } = await registered();
    expect(registry.run('theme.list')).toBe(true);
    expect(registry.run('file.recent')).toBe(true);
    expect(host.toasts).toEqual([]);
  });

  it('view.mindmap runs the plugin command', async () => {
    const open = vi.fn();
    const { registry } = await registered(LINUX_DESKTOP, (host) => {
      host.plugins = [{ id: 'velk.mindmap:open', name: 'Open', callback: open }];
    });
    registry.run('view.mindmap');
    expect(open).toHaveBeenCalledOnce();
  });

  it('app.devtools opens the inspector on the desktop and falls back to a hint', async () => {
    const { host, registry } = await registered();
    host.invoked.length = 0;
    registry.run('app.devtools');
    await Promise.resolve();
    expect(host.invoked.map((c) => c.cmd)).toEqual(['open_devtools']);
    expect(host.toasts).toEqual([]);

    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    host.invoke = () => Promise.reject('no inspector');
    registry.run('app.devtools');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.toasts).toEqual([
      { message: 'In the browser, press F12 or Ctrl+Shift+I to open developer tools.', options: { kind: 'info', timeout: 5000 } },
    ]);
  });

  it('app.reload saves the window state and reloads when no restart exists', async () => {
    const reloadPage = vi.fn();
    const persistSession = vi.fn(() => Promise.reject(new Error('quota')));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { host, registry } = await registered(LINUX_DESKTOP, (h) => {
      h.reloadPage = reloadPage;
      h.persistSession = persistSession;
    });
    host.invoked.length = 0;
    registry.run('app.reload');
    await vi.waitFor(() => expect(reloadPage).toHaveBeenCalledOnce());
    expect(persistSession).toHaveBeenCalledOnce();
    expect(host.invoked.map((c) => c.cmd)).toEqual(['save_window_state_now']);
    expect(warn).toHaveBeenCalledWith('[app] relaunch 不可用，改为刷新窗口');
  });

  it('app.reload prefers the process restart', async () => {
    const reloadPage = vi.fn();
    const restartProcess = vi.fn(async () => undefined);
    const { registry } = await registered(LINUX_DESKTOP, (h) => {
      h.reloadPage = reloadPage;
      h.restartProcess = restartProcess;
    });
    registry.run('app.reload');
    await vi.waitFor(() => expect(restartProcess).toHaveBeenCalledOnce());
    expect(reloadPage).not.toHaveBeenCalled();
  });

  it('app.quit asks the window to close', async () => {
    const { host, registry } = await registered();
    host.invoked.length = 0;
    registry.run('app.quit');
    expect(host.invoked.map((c) => c.cmd)).toEqual(['plugin:window|close']);
  });

  it('app.mobileLite flips the stored choice and reloads', async () => {
    vi.useFakeTimers();
    try {
      const store = new Map<string, string>();
      const reloadPage = vi.fn();
      const phone = { ...BROWSER, nativeShell: true, mobile: true };
      const { host, registry } = await registered(phone, (h) => {
        h.reloadPage = reloadPage;
        h.storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) };
      });
      document.documentElement.setAttribute('data-velk-lite', '1');
      registry.run('app.mobileLite');
      expect(store.get('velk.mobileLite')).toBe('0');
      expect(host.toasts[0]).toEqual({ message: 'Mobile lite off — reloading…', options: { kind: 'info', timeout: 1500 } });
      expect(reloadPage).not.toHaveBeenCalled();
      vi.advanceTimersByTime(400);
      expect(reloadPage).toHaveBeenCalledOnce();
    } finally {
      document.documentElement.removeAttribute('data-velk-lite');
      vi.useRealTimers();
    }
  });

  it('app.install says so when already installed, else explains how', async () => {
    const installed = await registered({ ...BROWSER, standalone: true });
    installed.registry.run('app.install');
    expect(installed.host.toasts[0]!.message).toBe('Velk is already running as an installed app.');

    const { registry } = await registered(BROWSER);
    registry.run('app.install');
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain('Install app');
    (dialog.querySelector('button') as HTMLButtonElement).click();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
