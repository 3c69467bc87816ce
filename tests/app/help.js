// The built-in guides in the real page: the first start installs them, the help centre opens
// read-only, a start with this build's guides installed writes nothing, "Reset Built-in Docs"
// brings back what was deleted, and the open-source notices list this build's packages.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const app = window.velkApp;
const library = app.workspaces.registry.library;
const HELP = 'Velk Guides/手册/帮助中心.md';
const START = 'Velk Guides/手册/start.md';
const EXAMPLE = 'Velk Guides/示例/开始.md';

test('the first start installs the guides, dated examples and images', async () => {
  // The last item written is the example wallpaper.
  await until(() => library.exists('Velk Guides/手册/assets/wallpaper-aurora.svg'), 20000);
  ok(await library.exists('Velk Guides/开发者文档/PLUGIN-SDK.md'), 'developer documents missing');
  ok(await library.exists('Velk Guides/示例/表格样例集.md'), 'table samples missing');
  ok(await library.exists('Velk Guides/assets/hero.svg'), 'guide illustrations missing');
  const shot = await library.readBlob('Velk Guides/手册/assets/02-writing.png');
  ok(shot && shot.size > 1000 && shot.type !== 'text/html', 'the screenshot was not written as an image');
  const help = await library.readText(HELP);
  ok(help.startsWith('# Help Center'), `the English help centre was not written: ${help.slice(0, 40)}`);
  const tasks = await library.readText('Velk Guides/示例/数据/示例任务-收集素材.md');
  const today = new Date();
  const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
  ok(tasks.includes(`due: ${day}`), 'the sample task is not dated today');
});

test('F1 opens the help centre read-only', async () => {
  app.run('help.manual');
  const doc = await until(() => (app.doc?.location.path === HELP ? app.doc : null), 15000);
  ok(app.workbench.isReadonly(doc), 'the help centre can be edited');
  await app.openDocPage('  Plugin-SDK ');
  await until(() => app.doc?.location.path === 'Velk Guides/开发者文档/PLUGIN-SDK.md', 5000);
});

test('with this build\'s guides installed nothing is written again, even for a deleted page', async () => {
  await library.remove(START);
  const before = (await library.stat(EXAMPLE))?.mtime;
  equal(await app.installGuides(library), false, 'installGuides wrote something');
  ok(!(await library.exists(START)), 'a deleted manual page came back without a reset');
  equal((await library.stat(EXAMPLE))?.mtime, before, 'an example was rewritten');
});

test('Reset Built-in Docs restores the documents and counts the welcome guide', async () => {
  await library.writeText(EXAMPLE, 'my own start page');
  app.run('help.resetDocs');
  const confirmButton = await until(() => [...document.querySelectorAll('.modal-confirm button')].find((b) => b.textContent === 'Reset'), 5000);
  confirmButton.click();
  const notice = await until(() => [...document.querySelectorAll('.toast, [class*="toast"]')].map((n) => n.textContent).find((t) => /Restored \d+ built-in documents/.test(t ?? '')), 15000);
  ok(notice.includes('Restored 52 built-in documents'), notice);
  ok(await library.exists(START), 'the deleted page is still missing');
  ok((await library.readText(EXAMPLE)).startsWith('# Examples'), 'the example was not restored');
  await until(() => app.doc?.location.path === 'Welcome to Velk.md', 5000);
});

test('the About settings test the download routes without leaving loopback', async () => {
  const page = app.aboutDialogs.buildPage({ settings: true });
  document.body.append(page);
  try {
    const card = [...page.querySelectorAll('.about-card')].find((c) => c.querySelector('.about-card-title').textContent === 'Advanced');
    ok(card, 'no Advanced card in the settings page');
    const button = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Test routes');
    button.click();
    const status = card.querySelector('.about-card-status');
    equal([button.disabled, status.textContent], [true, 'Testing…'], 'while testing');
    await until(() => !button.disabled, 20000);
    const routes = status.textContent.split('  ');
    ok(routes.length >= 5, `too few routes: ${status.textContent}`);
    for (const route of routes) ok(/^✗ 127\.0\.0\.1:9\/\S+ \d+ms$/.test(route), `a route off loopback or not failed: ${route}`);
  } finally {
    page.remove();
  }
});

test('About shows the version and the notices list this build', async () => {
  app.run('help.about');
  const dialog = await until(() => document.querySelector('.modal-about .about-page'), 5000);
  ok(/^v\d+\.\d+\.\d+/.test(dialog.querySelector('.about-version').textContent), 'no version');
  [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Open source licenses').click();
  const text = await until(() => document.querySelector('.legal-notices-text')?.textContent, 10000);
  for (const row of ['| markdown-it | 15.', '| @codemirror/view | 6.', '| libwebkit2gtk-4.1-0 |', '| nlohmann-json3-dev |', '| beautiful-mermaid |',
                     '| @fontsource/inter | 5.', '| @fontsource/jetbrains-mono | 5.', 'bundles the fonts Inter, JetBrains Mono']) {
    ok(text.includes(row), `the notices have no row ${row}`);
  }
  for (const absent of ['| zeva', '| vite |', '| vitest |', '| typescript |', '| libc6 |']) ok(!text.includes(absent), `the notices list ${absent}`);
  for (const close of [...document.querySelectorAll('.modal-close')].reverse()) close.click();
});
