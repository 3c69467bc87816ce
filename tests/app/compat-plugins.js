// A plugin written for another note application, installed from a plugin folder on disk:
// it loads through the compatibility module, reads a note of a real workspace with
// `this.app.vault.read` and shows a notice when its command runs from the palette.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const tmp = await ipc.invoke('temp_file_dir');
const stamp = Date.now();
const base = `${tmp}/compat-notes-${stamp}`;
const pluginDir = `${tmp}/compat-plugins-${stamp}/compat-hello`;
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
async function put(path, text) {
  await ipc.invoke('make_dir', { path: path.slice(0, path.lastIndexOf('/')) });
  await ipc.invoke('write_file_bytes', { path, bytes: utf8(text) });
}
const press = (target, key, mods = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code: mods.code ?? '', ctrlKey: !!mods.ctrl, bubbles: true, cancelable: true }));

const MAIN_JS = `
const { Plugin, Notice, Setting, PluginSettingTab } = require('obsidian');
class HelloTab extends PluginSettingTab {
  display() { this.containerEl.empty(); new Setting(this.containerEl).setName('Greeting').addText((t) => t.setValue('hello')); }
}
module.exports = class CompatHello extends Plugin {
  async onload() {
    this.addSettingTab(new HelloTab(this.app, this));
    this.addCommand({
      id: 'read-first',
      name: 'Read the first note',
      callback: async () => {
        const file = this.app.vault.getMarkdownFiles().find((f) => f.path === 'first.md');
        const text = await this.app.vault.read(file);
        new Notice('Compat hello read: ' + text.trim());
      },
    });
    window.__compatFilesAtLoad = this.app.vault.getMarkdownFiles().map((f) => f.path).sort().join();
    window.__compatHelloLoaded = true;
  }
  onunload() { window.__compatHelloLoaded = false; }
};`;

test('a plugin package in the other style installs, reads a note and runs from the palette', async () => {
  await put(`${base}/first.md`, 'alpha from disk\n');
  await put(`${base}/second.md`, '# Second\n');
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await put(`${pluginDir}/manifest.json`, JSON.stringify({ id: 'compat-hello', name: 'Compat Hello', version: '1.0.0', minAppVersion: '1.0.0' }));
  await put(`${pluginDir}/main.js`, MAIN_JS);
  await until(() => app.pluginManager, 20000);
  const { installed } = await app.pluginManager.installFromDesktopFolder(pluginDir);
  equal(installed.join(), 'compat-hello', 'installed');
  ok(window.__compatHelloLoaded === true, 'loaded');
  equal(window.__compatFilesAtLoad, 'first.md,second.md', 'the file table is filled before the plugin loads');
  ok(typeof window.moment === 'function', 'moment is there before the plugin starts');
  equal(window.app.commands.commands['compat-hello:read-first']?.name, 'Compat Hello: Read the first note', 'mirrored command');
  await until(() => window.app.vault.getFileByPath('first.md'), 5000);

  await app.openLocation({ kind: 'workspace', workspaceId: app.workspace.id, path: 'second.md' });
  await until(() => app.doc?.loaded && app.view, 10000);
  equal(window.app.workspace.getActiveFile()?.path, 'second.md', 'the active file');
  app.view.focus();
  press(app.view.contentDOM, 'p', { ctrl: true, code: 'KeyP' });
  const input = await until(() => document.querySelector('.palette-input'), 3000);
  input.value = 'Compat Hello';
  input.dispatchEvent(new Event('input'));
  await until(() => [...document.querySelectorAll('.palette-item .palette-label')].some((el) => el.textContent === 'Compat Hello: Read the first note'), 3000).catch(() => { throw new Error('rows: ' + [...document.querySelectorAll('.palette-item')].map((e) => e.textContent).slice(0, 5).join(' / ')); });
  const labels = [...document.querySelectorAll('.palette-item .palette-label')].map((el) => el.textContent);
  equal(labels[0], 'Compat Hello: Read the first note', 'first row');
  press(input, 'Enter');
  const notice = await until(() => document.querySelector('.notice-container .notice'), 5000);
  equal(notice.textContent, 'Compat hello read: alpha from disk', 'notice text');
  if (window.__compatShotDelay) await new Promise((resolve) => setTimeout(resolve, window.__compatShotDelay));

  await app.pluginManager.uninstall('compat-hello');
  ok(window.__compatHelloLoaded === false, 'unloaded');
  ok(!window.app.commands.commands['compat-hello:read-first'], 'command gone');
  await ipc.invoke('remove_path', { path: `${tmp}/compat-plugins-${stamp}` }).catch(() => {});
});
