// The Markdown editor in the real web view: typing, selection reveal and
// input-method composition. Needs the application's debug hook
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
}
