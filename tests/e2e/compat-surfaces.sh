#!/usr/bin/env bash
# A plugin written for another note application, as its authors write them, across two starts
# on one profile: its fenced-block processor draws in the editor (live and reading mode), its
# setting tab shows on the Plugins page, its status-bar item shows in the status bar, and what
# it saved with saveData is what loadData answers after a restart. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-compat-surfaces.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME" "$dir/notes"
printf '# Shout\n\n```shout\nhello there\n```\n\nafter\n' > "$dir/notes/shout.md"
plugins=$XDG_DATA_HOME/com.velk.editor/plugins
mkdir -p "$plugins/shouter"
cat > "$plugins/shouter/manifest.json" <<'JSON'
{ "id": "shouter", "name": "Shouter", "version": "1.0.0", "minAppVersion": "1.0.0", "description": "Shouts fenced blocks." }
JSON
cat > "$plugins/shouter/main.js" <<'JS'
const { Plugin, PluginSettingTab, Setting } = require('obsidian');

class ShoutSettings extends PluginSettingTab {
  constructor(app, plugin) { super(app, plugin); this.plugin = plugin; }
  display() {
    const { containerEl } = this;
    containerEl.empty();
    new Setting(containerEl).setName('Exclamation marks').setDesc('How many to add')
      .addText((text) => text.setValue(String(this.plugin.settings.marks)).onChange(async (value) => {
        this.plugin.settings.marks = Number(value) || 0;
        await this.plugin.saveSettings();
      }));
  }
}

module.exports = class Shouter extends Plugin {
  async onload() {
    this.settings = Object.assign({ marks: 1, loads: 0 }, await this.loadData());
    this.settings.loads += 1;
    await this.saveSettings();
    this.registerMarkdownCodeBlockProcessor('shout', (source, el) => {
      el.createEl('strong', { cls: 'shouted', text: source.trim().toUpperCase() + '!'.repeat(this.settings.marks) });
    });
    this.addStatusBarItem().setText('Shouter: loaded ' + this.settings.loads + 'x');
    this.addSettingTab(new ShoutSettings(this.app, this));
  }
  async saveSettings() { await this.saveData(this.settings); }
};
JS

cat > "$dir/first.js" <<JS
test('the plugin draws its block, shows its status item and its setting tab', async () => {
  const app = window.velkApp;
  await until(() => app.pluginManager && window.plugins, 10000);
  app.prefs.plugins = true;
  app.savePrefs();
  await app.pluginManager.syncAppFolder();
  await app.pluginManager.setEnabled('shouter', true);
  await app.openDesktopWorkspace('$dir/notes');
  await app.openLocation({ kind: 'workspace', workspaceId: app.workspace.id, path: 'shout.md' });
  const shouted = await until(() => document.querySelector('.cm-content .block-language-shout .shouted'), 10000);
  equal(shouted.textContent, 'HELLO THERE!', 'the live editor shows the processor output');
  const item = await until(() => [...document.querySelectorAll('.status-bar-item')].find((e) => e.textContent === 'Shouter: loaded 1x'), 5000);
  ok(item.offsetParent !== null, 'the status item is visible');
  app.run('view.readingMode');
  await until(() => app.prefs.readingMode === true, 3000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  ok(document.querySelector('.cm-content .block-language-shout .shouted'), 'reading mode shows it too');
  app.run('view.readingMode');

  await app.prefsDialog.open('Plugins');
  const gear = await until(() => document.querySelector('.plugin-row[data-id="shouter"] .plugin-settings'), 10000);
  gear.click();
  const input = await until(() => document.querySelector('.plugin-setting-tab input'), 5000);
  ok(document.querySelector('.plugin-setting-tab').textContent.includes('Exclamation marks'), 'the setting tab is drawn');
  input.value = '3';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new Event('change', { bubbles: true }));
  await new Promise((resolve) => setTimeout(resolve, 500));
});
JS
cat > "$dir/second.js" <<'JS'
test('after a restart the plugin reads back what it saved', async () => {
  const app = window.velkApp;
  await until(() => window.plugins && window.plugins.getLoaded('shouter'), 20000);
  await until(() => document.querySelector('.status-bar-item') && [...document.querySelectorAll('.status-bar-item')].some((e) => e.textContent === 'Shouter: loaded 2x'), 10000);
  equal(window.plugins.getLoaded('shouter').instance.settings.marks, 3, 'the setting changed in the tab came back');
});
JS

status=0
run() { "$velk_test" --run-tests="$@" 2>/dev/null | grep -E '^FAIL|passed, ' || status=1; }
run "$dir/first.js"
sleep 1
run "$dir/second.js"
exit $status
