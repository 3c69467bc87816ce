// The Markdown editor in the real web view: typing, selection reveal,
// input-method composition, Vim keys, code-block grammars and press placement. Needs the application's debug hook
// (window.velkApp.debug.createMarkdownEditor); without it the tests say so and pass nothing.
const factory = window.velkApp?.debug?.createMarkdownEditor;

function mount(text) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;overflow:auto';
  document.body.append(parent);
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(text));
  editor.focus();
  return { editor, done: () => { editor.destroy(); parent.remove(); } };
}

if (!factory) {
  console.warn('[editor test] skipped: the page has no velkApp.debug.createMarkdownEditor hook yet');
} else {
  test('typing goes into the document and marks stay hidden away from the cursor', async () => {
    const { editor, done } = mount('');
    try {
      const view = editor.view;
      view.dispatch({ changes: { from: 0, insert: 'say **hi** now' }, selection: { anchor: 14 }, userEvent: 'input.type' });
      equal(editor.text(), 'say **hi** now', 'text');
      await until(() => view.contentDOM.querySelector('.md-strong'), 2000);
      ok(!view.contentDOM.textContent.includes('**'), 'marks hidden');
    } finally {
      done();
    }
  });

  test('the cursor next to a mark reveals it', async () => {
    const { editor, done } = mount('say **hi** now');
    try {
      const view = editor.view;
      await until(() => view.hasFocus, 2000);
      view.dispatch({ selection: { anchor: 10 } });
      await until(() => view.contentDOM.querySelector('.md-meta'), 2000);
      ok(view.contentDOM.textContent.includes('**hi**'), 'marks shown');
      view.dispatch({ selection: { anchor: 14 } });
      await until(() => !view.contentDOM.querySelector('.md-meta'), 2000);
    } finally {
      done();
    }
  });

  test('Chinese input-method composition commits into the document', async () => {
    const { editor, done } = mount('你好');
    try {
      const view = editor.view;
      view.dispatch({ selection: { anchor: 2 } });
      // No input method runs under the test display: drive the composition events around
      // the browser's own text insertion, the way a committed input method delivers text.
      const content = view.contentDOM;
      view.focus();
      await new Promise((r) => setTimeout(r, 100));  // the editor takes the focus asynchronously
      content.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
      document.execCommand('insertText', false, '世界');
      content.dispatchEvent(new CompositionEvent('compositionend', { data: '世界' }));
      await until(() => editor.text() === '你好世界', 2000);
    } finally {
      done();
    }
  });

  const key = (view, name) => {
    view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  };

  test('Vim keys edit in source mode and stay out of live mode', async () => {
    const { editor, done } = mount('abc');
    try {
      const view = editor.view;
      editor.updateSettings({ vimMode: true });
      view.dispatch({ selection: { anchor: 0 } });
      key(view, 'x');
      equal(editor.text(), 'abc', 'live mode has no Vim');
      editor.setMode('source');
      view.focus();
      await until(() => view.hasFocus && view.scrollDOM.classList.contains('cm-vimMode'), 5000);
      view.dispatch({ selection: { anchor: 0 } });
      key(view, 'x');
      equal(editor.text(), 'bc', 'x deletes a character');
      key(view, 'A');
      document.execCommand('insertText', false, '!');
      await until(() => editor.text() === 'bc!', 2000);
      key(view, 'Escape');
      key(view, '0');
      key(view, 'x');
      equal(editor.text(), 'c!', 'back in normal mode');
    } finally {
      done();
    }
  });

  test('a fenced code block is highlighted by its language grammar', async () => {
    const { editor, done } = mount('```python\ndef greet(name):\n    return "hi"\n```\n');
    try {
      const view = editor.view;
      const keyword = () => [...view.contentDOM.querySelectorAll('.cm-keyword')].map((el) => el.textContent);
      await until(() => keyword().includes('def'), 5000);
      ok(keyword().includes('return'), `keywords ${keyword()}`);
    } finally {
      done();
    }
  });

  test('a press right of a line end puts the cursor there; a double press selects the word', async () => {
    const { editor, done } = mount('alpha beta\nsecond line');
    try {
      const view = editor.view;
      await until(() => view.hasFocus, 2000);
      const line = view.contentDOM.querySelector('.cm-line');
      const box = line.getBoundingClientRect();
      const press = (x, y, detail) => {
        const init = { bubbles: true, cancelable: true, button: 0, buttons: 1, clientX: x, clientY: y, detail };
        line.dispatchEvent(new MouseEvent('mousedown', init));
        window.dispatchEvent(new MouseEvent('mouseup', { ...init, buttons: 0 }));
      };
      press(box.right - 2, box.top + box.height / 2, 1);
      await until(() => view.state.selection.main.head === 10, 2000);
      const word = view.coordsAtPos(8);
      press(word.left, (word.top + word.bottom) / 2, 2);
      await until(() => view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to) === 'beta', 2000);
    } finally {
      done();
    }
  });
}

