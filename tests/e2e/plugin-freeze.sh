#!/usr/bin/env bash
# A plugin that locks the page up can never lock the user out. Three starts on one profile:
# a command of an installed plugin loops for ever; the native freeze watchdog notes the plugin
# (the program is then ended, as a user would close the stuck window); the next start comes up
# with community plugins off, names the plugin and offers to switch it off; a start with
# --safe-mode loads no community plugin although no marker is left. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-plugin-freeze.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
data=$XDG_DATA_HOME/com.velk.editor
plugins=$data/plugins
mkdir -p "$plugins/looper" "$plugins/steady"
cat > "$plugins/looper/manifest.json" <<'JSON'
{ "id": "looper", "name": "Looper", "version": "1.0.0", "sdk": 1 }
JSON
cat > "$plugins/looper/main.js" <<'JS'
exports.activate = (ctx) => {
  ctx.ui.command({ id: 'spin', name: 'Spin', run: () => { for (;;) {} } });
};
JS
cat > "$plugins/steady/manifest.json" <<'JSON'
{ "id": "steady", "name": "Steady", "version": "1.0.0" }
JSON
cat > "$plugins/steady/main.js" <<'JS'
module.exports = class { onload() {} };
JS

cat > "$dir/first.js" <<'JS'
test('a command that never returns freezes the page inside its plugin', async () => {
  const app = window.velkApp;
  await until(() => app.pluginManager && window.plugins, 10000);
  app.prefs.plugins = true;
  app.savePrefs();
  await app.pluginManager.syncAppFolder();
  await app.pluginManager.setEnabled('looper', true);
  await app.pluginManager.setEnabled('steady', true);
  ok(window.plugins.getLoaded('looper') && window.plugins.getLoaded('steady'), 'both load');
  const spin = app.pluginCommands().find((c) => c.id === 'looper:spin');
  ok(spin, 'the command is offered');
  await new Promise((resolve) => setTimeout(resolve, 300));
  console.log('spinning');
  setTimeout(() => spin.callback(), 0);
  await new Promise(() => {});
});
JS
cat > "$dir/second.js" <<'JS'
test('the next start leaves community plugins out, names the plugin and offers to switch it off', async () => {
  const app = window.velkApp;
  await until(() => document.body.textContent.includes('Community plugins are off for this start: the window froze inside "Looper" last time'), 20000);
  ok(app.pluginManager.safeMode, 'safe mode');
  equal(app.pluginManager.frozenPlugin && app.pluginManager.frozenPlugin.id, 'looper', 'the plugin is named');
  equal(window.plugins.listLoaded(), [], 'no community plugin loaded');
  await app.prefsDialog.open('Plugins');
  const off = await until(() => document.querySelector('.plugins-frozen-off'), 10000);
  ok(document.querySelector('.plugins-frozen-notice').textContent.includes('"Looper"'), 'the page names it');
  off.click();
  await until(async () => (await app.pluginManager.list()).find((r) => r.id === 'looper').enabled === false, 5000);
  await until(() => !document.querySelector('.plugins-frozen-notice'), 5000);
  equal((await app.pluginManager.list()).find((r) => r.id === 'steady').enabled, true, 'the other plugin stays on');
});
JS
cat > "$dir/third.js" <<'JS'
test('--safe-mode loads no community plugin', async () => {
  const app = window.velkApp;
  await until(() => document.body.textContent.includes('Safe mode: third-party plugins were not loaded this launch'), 20000);
  ok(app.pluginManager.safeMode, 'safe mode');
  equal(app.pluginManager.frozenPlugin, null, 'no freeze this time');
  equal(window.plugins.listLoaded(), [], 'nothing loaded');
});
JS
cat > "$dir/fourth.js" <<'JS'
test('a normal start loads the plugins left on', async () => {
  const app = window.velkApp;
  await until(() => app.pluginManager && window.plugins.getLoaded('steady'), 20000);
  ok(!app.pluginManager.safeMode, 'no safe mode');
  ok(!window.plugins.getLoaded('looper'), 'the switched-off plugin stays off');
});
JS

status=0
run() { "$velk_test" --run-tests="$@" 2>/dev/null | grep -E '^FAIL|passed, ' || status=1; }

# First start: wait for the watchdog's record of the freeze, then end the stuck program.
VELK_CONSOLE=1 "$velk_test" --run-tests="$dir/first.js" > "$dir/first.log" 2>&1 &
pid=$!
for _ in $(seq 1 60); do
  [[ -f "$data/plugin-freeze.json" ]] && break
  sleep 1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if ! grep -q '"pluginId":"looper"' "$data/plugin-freeze.json" 2>/dev/null; then
  echo "FAIL plugin-freeze: no freeze record naming the plugin"; grep -E 'FAIL|spinning' "$dir/first.log" || true
  exit 1
fi
sleep 1
run "$dir/second.js"
sleep 1
run "$dir/third.js" --safe-mode
sleep 1
run "$dir/fourth.js"
exit $status
