// The Keyboard Shortcuts sheet in the real page: laid out like every other dialog (the title
// in line with the body, both columns starting at the same height, the whole dialog inside
// the window), and its link opens the Hotkeys tab.
const app = window.velkApp;
const box = (el) => el.getBoundingClientRect();

test('the sheet lines up like the other dialogs and stays inside the window', async () => {
  // Plugin styles are loaded with the plugin manager; they must not reach the page's own dialogs.
  await until(() => app.pluginManager, 10000);
  ok(app.run('help.shortcuts'), 'ran');
  const dialog = await until(() => document.querySelector('.modal.shortcut-sheet-dialog'), 3000);
  const title = dialog.querySelector('.modal-title');
  equal(title.textContent, 'Keyboard Shortcuts');
  const sheet = dialog.querySelector('.shortcut-sheet');
  const sections = [...sheet.querySelectorAll('section')];
  ok(sections.length >= 6, `groups: ${sections.length}`);
  // Where the title's text starts, against the body's text.
  const textLeft = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return Math.round(range.getBoundingClientRect().left);
  };
  // The first heading of each column starts at the same height (offsets: the web view's client
  // rectangles of boxes split over columns are the union of their pieces).
  const tops = new Map();
  for (const section of sections) {
    const heading = section.querySelector('h3');
    if (!tops.has(heading.offsetLeft)) tops.set(heading.offsetLeft, heading.offsetTop);
  }
  equal(tops.size, 2, 'two columns');
  equal(
    { titleText: textLeft(title), titleSize: getComputedStyle(title).fontSize, secondColumnTop: [...tops.values()][1] },
    { titleText: textLeft(sections[0].querySelector('h3')), titleSize: '15px', secondColumnTop: [...tops.values()][0] },
    'laid out like the other dialogs',
  );
  const frame = box(dialog);
  ok(frame.top >= 0 && frame.bottom <= window.innerHeight && frame.left >= 0 && frame.right <= window.innerWidth, `dialog inside the window: ${JSON.stringify(frame)}`);
  const body = dialog.querySelector('.modal-body');
  ok(body.scrollHeight > body.clientHeight && getComputedStyle(body).overflowY === 'auto', 'the body scrolls');
  const hint = sheet.querySelector('.shortcut-sheet-hint');
  ok(hint.textContent.startsWith('You can change these keys in Preferences → Hotkeys.'), hint.textContent);
  hint.querySelector('.shortcut-sheet-open-hotkeys').click();
  await until(() => !document.querySelector('.shortcut-sheet-dialog') && document.querySelector('.modal-prefs .prefs-hotkeys-search'), 5000);
  document.querySelector('.modal-prefs .modal-close').click();
  await until(() => !document.querySelector('.modal-prefs'), 3000);
});

test('a dialog built the way plugins of the other style build theirs keeps its title padding', async () => {
  // Their dialogs put the title and content straight inside `.modal`, without our header.
  const backdrop = document.createElement('div');
  backdrop.className = 'modal-backdrop';
  backdrop.innerHTML = '<div class="modal"><button class="modal-close-button">×</button><div class="modal-title">Plugin dialog</div><div class="modal-content">Body</div></div>';
  document.body.append(backdrop);
  const title = backdrop.querySelector('.modal-title');
  const content = backdrop.querySelector('.modal-content');
  try {
    equal([getComputedStyle(title).paddingLeft, getComputedStyle(content).paddingLeft], ['20px', '20px']);
  } finally {
    backdrop.remove();
  }
});
