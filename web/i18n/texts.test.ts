import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserLanguages, chooseLanguage, languageChoiceNeeded, shortcutLabel } from './texts';
import { EDITOR_PHRASES, PREF_LABELS, UI_STRINGS } from './strings';

async function loadI18nIn(language: 'zh' | 'en') {
  localStorage.setItem('velk.language', language);
  vi.resetModules();
  return import('./texts');
}

afterEach(() => {
  localStorage.clear();
  document.body.replaceChildren();
});

describe('choosing the language', () => {
  it.each([
    [null, ['fr', 'de'], 'en', true],
    [null, ['en-GB'], 'en', false],
    [null, ['fr', 'zh-TW'], 'zh', false],
    [null, ['ZH-cn'], 'zh', false],
    [null, [], 'en', true],
    ['en', ['zh-CN'], 'en', false],
    ['zh', ['fr'], 'zh', false],
  ] as const)('stored %s with browser languages %j → %s (ask: %s)', (stored, langs, expected, ask) => {
    expect(chooseLanguage(stored, langs)).toBe(expected);
    expect(languageChoiceNeeded(stored, langs)).toBe(ask);
  });

  it('reads the language list, else the single language', () => {
    expect(browserLanguages({ languages: ['fr', 'zh'], language: 'de' })).toEqual(['fr', 'zh']);
    expect(browserLanguages({ languages: [], language: 'de' })).toEqual(['de']);
  });

  it('ignores a stored value other than zh or en', async () => {
    localStorage.setItem('velk.language', 'fr');
    vi.resetModules();
    const { storedLanguage } = await import('./texts');
    expect(storedLanguage()).toBeNull();
  });
});

describe('text look-up', () => {
  it('uses the Chinese table and falls back to English', async () => {
    const zh = await loadI18nIn('zh');
    expect(zh.uiLanguage()).toBe('zh');
    expect(zh.uiText('ui.close', 'Close')).toBe('关闭');
    expect(zh.uiText('no.such.key', 'Fallback')).toBe('Fallback');
    expect(zh.pairText('中', 'en')).toBe('中');
    expect(zh.labelText('Saving')).toBe('保存');
    expect(zh.labelText('Unknown label')).toBe('Unknown label');

    const en = await loadI18nIn('en');
    expect(en.uiText('ui.close', 'Close')).toBe('Close');
    expect(en.uiText('no.such.key', 'Fallback')).toBe('Fallback');
    expect(en.pairText('中', 'en')).toBe('en');
  });

  it('keeps the language of the page load after the stored choice changes', async () => {
    const zh = await loadI18nIn('zh');
    zh.setUiLanguage('en');
    expect(localStorage.getItem('velk.language')).toBe('en');
    expect(zh.uiLanguage()).toBe('zh');
  });

  it('translates finished DOM in Chinese only', async () => {
    const build = () => {
      const root = document.createElement('div');
      root.innerHTML = '<label title="Saving">  Saving  </label><span>Not a key</span><input placeholder="Cancel" aria-label="Typography">';
      return root;
    };
    const zh = await loadI18nIn('zh');
    const root = build();
    zh.translateElement(root);
    expect(root.querySelector('label')!.textContent).toBe('  保存  ');
    expect(root.querySelector('label')!.getAttribute('title')).toBe('保存');
    expect(root.querySelector('span')!.textContent).toBe('Not a key');
    expect(root.querySelector('input')!.getAttribute('placeholder')).toBe('取消');
    expect(root.querySelector('input')!.getAttribute('aria-label')).toBe('排版');

    const en = await loadI18nIn('en');
    const untouched = build();
    en.translateElement(untouched);
    expect(untouched.innerHTML).toBe(build().innerHTML);
  });
});

describe('shortcutLabel', () => {
  it.each([
    ['Mod-Shift-k', 'Ctrl+Shift+K'],
    ['Mod--', 'Ctrl+-'],
    ['Mod-Alt--', 'Ctrl+Alt+-'],
    ['Alt-ArrowUp', 'Alt+↑'],
    ['Shift-F12', 'Shift+F12'],
    ['Escape', 'Esc'],
    ['Mod-Alt-PageDown', 'Ctrl+Alt+PageDown'],
  ])('%s on Linux is %s', (key, label) => {
    expect(shortcutLabel(key, false)).toBe(label);
  });

  it.each([
    ['Mod-Shift-k', '⌘⇧K'],
    ['Ctrl-Alt-Enter', '⌃⌥↩'],
    ['Mod--', '⌘-'],
    ['Mod-Backspace', '⌘⌫'],
  ])('%s on Apple platforms is %s', (key, label) => {
    expect(shortcutLabel(key, true)).toBe(label);
  });
});

// Every text key used anywhere in the page code must have a Chinese text in
// the table and an English fallback at the call site; every pair both texts.
describe('text tables', () => {
  // Every page module as text (test files excluded).
  const sources = import.meta.glob<string>(['../**/*.ts', '!../**/*.test.ts', '!**/node_modules/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  const literal = String.raw`(?:'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"|\x60((?:[^\x60\\$]|\\.)*)\x60)`;

  it('has a Chinese text for every key in use and English fallbacks', () => {
    const missing: string[] = [];
    const uiTextCall = new RegExp(String.raw`\buiText\(\s*${literal}\s*,\s*${literal}`, 'g');
    const pairCall = new RegExp(String.raw`\bpairText\(\s*${literal}\s*,\s*${literal}`, 'g');
    expect(Object.keys(sources)).toContain('./texts.ts');
    for (const [where, text] of Object.entries(sources)) {
      for (const m of text.matchAll(uiTextCall)) {
        const key = m[1] ?? m[2] ?? m[3] ?? '';
        const fallback = m[4] ?? m[5] ?? m[6] ?? '';
        if (!UI_STRINGS[key]?.trim()) missing.push(`${where}: no Chinese text for ${key}`);
        if (!fallback.trim()) missing.push(`${where}: no English fallback for ${key}`);
      }
      for (const m of text.matchAll(pairCall)) {
        const zh = m[1] ?? m[2] ?? m[3] ?? '';
        const en = m[4] ?? m[5] ?? m[6] ?? '';
        if (!zh.trim() || !en.trim()) missing.push(`${where}: incomplete pair ${zh} / ${en}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('holds no empty entries', () => {
    for (const [key, zh] of [...Object.entries(UI_STRINGS), ...Object.entries(PREF_LABELS), ...Object.entries(EDITOR_PHRASES)]) {
      expect(key.trim(), key).not.toBe('');
      expect(zh.trim(), key).not.toBe('');
    }
  });
});
