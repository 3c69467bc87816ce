// The application object's command members and the page's renderMarkdown, in the real page.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;

test('the command registry and its operations are members of the application object', async () => {
  const app = window.velkApp;
  ok(app.commands instanceof Map, 'commands is not the registry map');
  const save = app.commands.get('file.save');
  equal([save.id, save.defaultKey, save.key], ['file.save', 'Mod-s', 'Mod-s'], 'file.save record');
  for (const name of ['add', 'run', 'effectiveKeys', 'effectiveKey', 'applyKeymap', 'syncNativeMenu', 'customCommandFor',
    'suppressesDefault', 'matchesShortcut', 'commandMenuItem', 'menuItems', 'syncPanelCommands', 'keyFromEvent',
    'shortcutLabel', 'shortcut']) {
    ok(typeof app[name] === 'function', `velkApp.${name} is not a function`);
  }
  // No empty members waiting for subsystems that are not there.
  ok(typeof app.runUri === 'function', 'velkApp.runUri is not a function');
  for (const name of ['capture']) {
    ok(!(name in app), `velkApp.${name} is an empty slot`);
  }
  // The update client is a member once it exists: a working one.
  ok(typeof app.updates.check === 'function' && typeof app.updates.state.phase === 'string', 'velkApp.updates is not the update client');
});

test('add, run, keys and menu entries work through the application object', async () => {
  const app = window.velkApp;
  const ran = [];
  app.add('test.probe', 'Probe', () => ran.push('probe'), { key: 'Mod-Alt-F7' });
  try {
    equal(app.effectiveKeys('test.probe', 'Mod-Alt-F7'), ['Mod-Alt-F7'], 'effective keys');
    ok(app.matchesShortcut('mod-alt-f7'), 'the new key is not taken');
    equal(app.commandMenuItem('test.probe').label, 'Probe', 'menu entry');
    ok(app.run('test.probe') && ran.length === 1, 'run');
    ok(app.run('no.such.command') === false, 'an unknown id runs');
    app.prefs.keymap = { 'test.probe': 'Mod-Alt-F6' };
    await app.applyKeymap();
    equal([app.commands.get('test.probe').key, app.customCommandFor('Mod-Alt-F6')?.id, app.suppressesDefault('Mod-Alt-F7')],
      ['Mod-Alt-F6', 'test.probe', true], 'after a remap');
    const event = new KeyboardEvent('keydown', { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    equal([app.keyFromEvent(event), app.shortcutLabel('Mod-Shift-k')], ['Mod-Shift-k', 'Ctrl+Shift+K'], 'key notation');
  } finally {
    app.prefs.keymap = {};
    app.commands.delete('test.probe');
    await app.applyKeymap();
  }
});

test('renderMarkdown renders a note, honours softBreaks and keeps hostile HTML inert', async () => {
  const render = window.renderMarkdown;
  ok(typeof render === 'function', 'no renderMarkdown global');
  equal(await render('# Hello World\n\none\ntwo'), '<h1 id="hello-world">Hello World</h1>\n<p>one<br>\ntwo</p>\n', 'plain render');
  equal(await render('one\ntwo\n\n中文\n中文', { softBreaks: 'space' }), '<p>one two</p>\n<p>中文中文</p>\n', 'soft breaks');
  window.__renderHit = 0;
  const html = await render([
    '<img src=x onerror="window.__renderHit++">',
    '<script>window.__renderHit++</script>',
    '[link](javascript:window.__renderHit++)',
    '<iframe src="http://example.org/"></iframe>',
    '<a href="https://example.org" onclick="window.__renderHit++">ok</a>',
  ].join('\n\n'));
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  await new Promise((r) => setTimeout(r, 100));
  host.remove();
  const attributes = [...host.querySelectorAll('*')].flatMap((el) => [...el.attributes]);
  equal(attributes.filter((a) => /^on/i.test(a.name) || /^\s*javascript:/i.test(a.value)).map((a) => a.name), [], 'handlers');
  equal(host.querySelectorAll('script, iframe').length, 0, 'scripts or an http frame kept');
  equal(window.__renderHit, 0, 'hostile HTML ran');
  ok(host.querySelector('a[href="https://example.org"]'), 'a safe link was dropped');
  equal(await rejection(render(42)).then((e) => e.message), 'renderMarkdown: the markdown must be a string', 'bad input');
});

test('the desktop never loads the phone layout', async () => {
  const app = window.velkApp;
  await until(() => app.isShellRevealed && !app.isStartupDocLoading(), 10000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  for (const name of ['showMobileNotes', 'setupBackGuard', 'newNoteFromShortcut', 'phoneLayout']) ok(!(name in app), `velkApp.${name} on the desktop`);
  ok(!document.querySelector('.mobile-notes-screen'), 'a phone notes list on the desktop');
  const phoneRules = [...document.styleSheets].some((sheet) => {
    try {
      return [...sheet.cssRules].some((rule) => rule.cssText.includes('.mobile-notes-screen'));
    } catch {
      return false;
    }
  });
  ok(!phoneRules, 'the phone style sheet was loaded on the desktop');
});
