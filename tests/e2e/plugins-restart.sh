#!/usr/bin/env bash
# Installed plugins across three starts on one profile: a plugin copied into the plugin folder
# comes in disabled and is switched on; a start whose plugin load never finished makes the
# next start skip every installed plugin with the safe-mode notice; the start after that
# loads them again. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-plugins.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
plugins=$XDG_DATA_HOME/com.velk.editor/plugins
mkdir -p "$plugins/hello" "$plugins/.hidden"
cat > "$plugins/hello/manifest.json" <<'JSON'
{ "id": "hello", "name": "Hello", "version": "1.0.0" }
JSON
cat > "$plugins/hello/main.js" <<'JS'
module.exports = class {
  onload() { window.plugins.registerCommand({ id: 'hello:say', name: 'Say hello', callback: () => { window.__hello = 'hi'; } }); }
};
JS
cp "$plugins/hello/manifest.json" "$plugins/hello/main.js" "$plugins/.hidden/"

cat > "$dir/first.js" <<'JS'
test('the manager exists with plugins off, syncs the folder and switches a plugin on', async () => {
  const app = window.velkApp;
  await until(() => app.pluginManager && window.plugins && window.__cmModules && window.__pluginWatchdog, 10000);
  equal(app.prefs.plugins, false, 'plugins are off by default');
  const sync = await app.pluginManager.syncAppFolder();
  equal(sync.added, ['hello'], 'the copied folder, not the hidden one');
  equal((await app.pluginManager.list())[0].enabled, false, 'a copied plugin comes in disabled');
  await app.pluginManager.setEnabled('hello', true);
  ok(app.pluginCommands().some((c) => c.id === 'hello:say'), 'its command is offered');
  app.prefs.plugins = true;
  app.savePrefs();
  // A start whose plugin load never finished leaves its marker behind.
  localStorage.setItem('velk.plugins.booting', String(Date.now()));
  await new Promise((resolve) => setTimeout(resolve, 500));
});
JS
cat > "$dir/safe.js" <<'JS'
test('the next start is in safe mode and loads no plugin', async () => {
  const app = window.velkApp;
  await until(() => document.body.textContent.includes('Safe mode: third-party plugins were not loaded this launch'), 15000);
  ok(app.pluginManager.safeMode, 'safe mode');
  equal(window.plugins.listLoaded(), [], 'nothing loaded');
  equal((await app.pluginManager.list()).map((r) => [r.id, r.enabled]), [['hello', true]], 'still enabled');
  ok(localStorage.getItem('velk.plugins.booting') === null, 'the marker is gone');
  await new Promise((resolve) => setTimeout(resolve, 500));
});
JS
cat > "$dir/third.js" <<'JS'
test('the start after that loads the plugin again', async () => {
  const app = window.velkApp;
  await until(() => app.pluginManager && window.plugins.getLoaded('hello'), 15000);
  ok(!app.pluginManager.safeMode, 'no safe mode');
  app.pluginCommands().find((c) => c.id === 'hello:say').callback();
  equal(window.__hello, 'hi', 'the command runs');
  await until(() => localStorage.getItem('velk.plugins.booting') === null, 5000);
});
JS

status=0
run() { "$velk_test" --run-tests="$1" 2>/dev/null | grep -E '^FAIL|passed, ' || status=1; }
run "$dir/first.js"
sleep 1
run "$dir/safe.js"
sleep 1
run "$dir/third.js"
exit $status
