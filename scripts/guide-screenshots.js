// Scenes for the manual's screenshots, run inside the real program by scripts/guide-screenshots
// (as an in-app test file). Each scene sets the window up, says it is ready through a file
// in the hand-over folder and waits until the picture was taken.
const HANDOVER = '/tmp/velk-guide-shots';
const ipc = window.__VELK_IPC__;
await until(() => window.__velkStarted !== undefined, 20000);
await window.__velkStarted;
const app = window.velkApp;
const library = app.workspaces.registry.library;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const zh = document.documentElement.lang.startsWith('zh');

async function shot(name) {
  await pause(900);
  await ipc.invoke('write_text_file', { path: `${HANDOVER}/ready-${name}`, text: name });
  for (let i = 0; i < 200; i++) {
    const done = await ipc.invoke('read_text_file', { path: `${HANDOVER}/done-${name}` }).then(() => true, () => false);
    if (done) return;
    await pause(150);
  }
  throw new Error(`no picture taken of ${name}`);
}

async function note(path, text) {
  await library.writeText(path, text);
  return app.workbench.openWorkspaceFile('library', path, { newTab: true });
}

async function closeAll() {
  for (const doc of [...app.docs.docs]) await app.docs.close(doc);
  app.workbench.showBlank();
  app.workbench.update();
}

const writing = zh
  ? '# 周末计划\n\n周六上午去**图书馆**，把*读书笔记*整理成一篇短文。\n\n## 要做的事\n\n- [x] 借书\n- [ ] 写摘要\n- [ ] 和[[读书会]]分享\n\n> [!tip] 小提示\n> 在空行输入 `/` 可以插入任何内容。\n'
  : '# Weekend plan\n\nSaturday morning at the **library**: turn the *reading notes* into a short essay.\n\n## To do\n\n- [x] Borrow the books\n- [ ] Write the summary\n- [ ] Share with the [[Reading club]]\n\n> [!tip] Tip\n> Type `/` on an empty line to insert anything.\n';
const table = zh
  ? '# 阅读清单\n\n| 书名 | 作者 | 进度 |\n|:---|:---|---:|\n| 桥的故事 | 林一 | 80% |\n| 园艺入门 | 陈二 | 35% |\n| 城市与河流 | 周三 | 10% |\n'
  : '# Reading list\n\n| Title | Author | Progress |\n|:---|:---|---:|\n| Bridges | Ada Lin | 80% |\n| Gardening basics | Sam Chen | 35% |\n| Cities and rivers | Kai Zhou | 10% |\n';
const formula = zh
  ? '# 公式\n\n勾股定理：$a^2 + b^2 = c^2$。\n\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n'
  : '# Formulas\n\nPythagoras: $a^2 + b^2 = c^2$.\n\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n';

test('guide screenshots', async () => {
  // The first start's welcome note and the storage hint come a moment after the start.
  await pause(3000);
  document.querySelector('.storage-hint')?.remove();
  await closeAll();
  await shot('01-empty');

  await note('Shots/writing.md', writing);
  await shot('02-writing');
  await note('Shots/table.md', table);
  await shot('03-table');
  await note('Shots/formula.md', formula);
  await shot('03b-formula');
  await shot('05-tabs');

  app.run('view.splitRight');
  await pause(600);
  await shot('06-split');
  app.run('view.mergeSplits');

  await note('Shots/writing.md', writing);
  app.run('view.readingMode');
  await shot('14-reading-mode');
  app.run('view.readingMode');
  app.run('view.focus');
  await shot('15-focus-mode');
  app.run('view.focus');

  app.run('export.pdf');
  await until(() => document.querySelector('.modal'), 5000).catch(() => null);
  await shot('09-export');
  for (const close of document.querySelectorAll('.modal-close')) close.click();

  app.run('app.preferences');
  await pause(800);
  const editorTab = [...document.querySelectorAll('[role="tab"], .prefs-tab, .prefs-nav button')].find((el) => /Editor|编辑器/.test(el.textContent ?? ''));
  editorTab?.click();
  await shot('13-settings-editor');
  for (const close of document.querySelectorAll('.modal-close')) close.click();

  await shot('08-mobile');

  app.run('view.commandPalette');
  await shot('16-command-palette');
});
