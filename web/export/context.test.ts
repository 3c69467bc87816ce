import { describe, expect, it } from 'vitest';
import { buildDefaultPreferences } from '../prefs/preferences';
import { BUILTIN_THEMES } from '../themes/builtin';
import { buildExportContext, exportTitle, fileNameFromTitle, themeColorOverrideCss, type ExportContextInput } from './context';

function input(text: string, prefs: Partial<ExportContextInput['prefs']> = {}, mode: 'light' | 'dark' = 'light'): ExportContextInput {
  return {
    note: { name: 'plan.md', text, sourcePath: 'Notes/plan.md' },
    prefs: { ...buildDefaultPreferences('en'), ...prefs },
    themes: BUILTIN_THEMES, mode, forPdf: false, resolveImage: () => null,
  };
}

describe('export context', () => {
  it.each([
    ['front-matter title', { name: 'plan.md', text: '---\ntitle: Road map\n---\nx' }, 'Road map'],
    ['file name', { name: 'plan.md', text: '# Heading' }, 'plan'],
    ['empty title falls back to the name', { name: 'plan.md', text: '---\ntitle: ""\n---\n' }, 'plan'],
    ['broken front matter', { name: 'a.b.md', text: '---\ntitle: [\n---\n' }, 'a.b'],
    ['nothing', { name: '', text: '' }, 'Document'],
    // Front matter as the editor reads it: an opener with trailing spaces, and an empty block that a later rule must not extend.
    ['opener with trailing spaces', { name: 'plan.md', text: '--- \ntitle: Spaced\n---\nx' }, 'Spaced'],
    ['empty front matter', { name: 'plan.md', text: '---\n---\ntitle: Body\n\n---\n' }, 'plan'],
  ])('title: %s', (_name, note, title) => {
    expect(exportTitle(note)).toBe(title);
  });

  it.each([
    ['Q3/Q4', '.html', 'Q3-Q4.html'],
    ['a\\b\u0007c', '.docx', 'a-b-c.docx'],
    ['  ', '-images.zip', 'Document-images.zip'],
    ['计划', '.png', '计划.png'],
  ])('file name from %j', (title, extension, name) => {
    expect(fileNameFromTitle(title, extension)).toBe(name);
  });

  it('keeps only well-formed hex colour overrides', () => {
    const prefs = { themeColors: { t: { dark: { '--bg-color': '#123', '--text-color': 'red', '--primary-color': '#12345', '--select-text-bg-color': '#1234567890', '--other': '#fff' } } } };
    expect(themeColorOverrideCss(prefs, 't', 'dark')).toBe(':root{--bg-color:#123;--primary-color:#12345;}');
    expect(themeColorOverrideCss(prefs, 't', 'light')).toBe('');
  });

  it('builds classes and sheets from the preferences', () => {
    const on = buildExportContext(input('---\ncssclasses: [wide, "bad class", .wide]\n---\n', { firstLineIndent: true, customCss: '.mine{}', lineWidth: 'wide', fontSize: 18 }, 'dark'));
    expect(on.bodyClass.split(' ')).toEqual(expect.arrayContaining(['theme-dark', 'app-para-indent', 'wide']));
    expect(on.bodyClass).not.toContain('bad');
    expect(on.css).toContain('.mine{}');
    expect(on.css).toContain('--write-max-width:min(1100px, 90%);');
    expect(on.css).toContain('--write-font-size:18px;');
    expect(on.sourcePath).toBe('Notes/plan.md');

    const off = buildExportContext(input('', { exportIncludeTheme: false, customCss: '.mine{}' }));
    expect(off.bodyClass).toBe('');
    expect(off.css).not.toContain('.mine{}');
    expect(off.darkCss).toBeDefined();
    expect(off.css).not.toMatch(/--write-font-size:\d/);
  });
});
