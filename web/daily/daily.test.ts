import { describe, expect, it, vi } from 'vitest';
import { formatDate } from '../editor/insert/date-format';
import { MemoryWorkspace } from '../fileops/test-support';
import { appendSharedChange, dailyNoteBodyFor, ensureDailyNoteIn, ensureInboxNote, sharedLines, type DailyPrefs } from './notes';
import { dailyFolderFor, dailyNotePath, isDailyFolder, isDailyNotePath } from './paths';

const prefs = (over: Partial<DailyPrefs> = {}): DailyPrefs => ({
  dailyFolder: 'Daily',
  dailyFormat: 'YYYY-MM-DD',
  dailyMode: 'outline',
  dailyTemplate: '',
  inboxNoteMode: 'daily',
  inboxNotePath: '收集箱.md',
  ...over,
});

describe('date formats', () => {
  const monday = new Date(2026, 11, 14, 0, 5, 9);
  it.each([
    [new Date(2021, 0, 1), 'GGGG-[W]WW', 'en', '2020-W53'],
    [new Date(2021, 0, 1), 'YYYY-MM-DD', 'en', '2021-01-01'],
    [new Date(2026, 11, 16), 'MMMM', 'en', '1212'],
    [monday, '[MM]', 'en', 'MM'],
    [monday, 'e', 'zh', '0'],
    [monday, 'e', 'en', '1'],
    [monday, 'hh:mm A h', 'en', '12:05 AM 12'],
    [monday, 'A a', 'zh', '上午 上午'],
    [new Date(2026, 1, 9), 'DDDD DDD', 'en', '040 40'],
    [monday, '[MM', 'en', '[12'],
    [monday, 'Do wo Qo', 'zh', '14日 51周 4季度'],
  ] as const)('%s in %s (%s) is %s', (date, format, language, expected) => {
    expect(formatDate(date, format, language)).toBe(expected);
  });

  it('writes English ordinals with 11th to 13th', () => {
    const days = [1, 2, 3, 4, 11, 12, 13, 21, 22, 23].map((d) => formatDate(new Date(2026, 0, d), 'Do', 'en'));
    expect(days).toEqual(['1st', '2nd', '3rd', '4th', '11th', '12th', '13th', '21st', '22nd', '23rd']);
  });
});

describe('daily note paths', () => {
  const day = new Date(2026, 11, 16);
  it('fills the folder template and puts the note at the root without a folder', () => {
    const nested = { dailyFolder: ' /Journal/{{date:YYYY}}/{{ date : MM }}/ ', dailyFormat: 'YYYY-MM-DD' };
    expect(dailyNotePath(nested, day, 'en')).toBe('Journal/2026/12/2026-12-16.md');
    expect(dailyNotePath({ dailyFolder: '', dailyFormat: '' }, day, 'en')).toBe('2026-12-16.md');
    expect(dailyFolderFor({ dailyFolder: 'D/{{date}}', dailyFormat: '' }, day, 'en')).toBe('D/2026-12-16');
  });

  it('tells daily folders and daily-note paths', () => {
    const settings = { dailyFolder: 'Journal/{{date:YYYY}}', dailyFormat: 'GGGG-[W]WW Do' };
    expect(isDailyFolder(settings, '/Journal/2026/', 'en', day)).toBe(true);
    expect(isDailyFolder({ dailyFolder: '', dailyFormat: '' }, '', 'en', day)).toBe(false);
    expect(isDailyNotePath(settings, 'Journal/2025/2025-W52 3rd.md', 'en')).toBe(true);
    expect(isDailyNotePath(settings, 'Journal/2025/2025-W52 3日.md', 'en')).toBe(false);
    expect(isDailyNotePath(settings, 'Journal/2025/2025-W52 3日.md', 'zh')).toBe(true);
    expect(isDailyNotePath(settings, 'x/Journal/2025/2025-W52 3rd.md', 'en')).toBe(false);
    expect(isDailyNotePath({ dailyFolder: 'a.b', dailyFormat: 'YYYY' }, 'axb/2025.md', 'en')).toBe(false);
  });
});

describe('daily note bodies and creation', () => {
  const day = new Date(2026, 11, 16, 9, 7);
  it('writes "- " for outlines even with a template, else a title or the filled template', async () => {
    const ws = new MemoryWorkspace();
    ws.put('T.md', '# {{title}} {{ date:DD.MM }}\nat {{time}}');
    expect(await dailyNoteBodyFor(ws, day, prefs({ dailyTemplate: 'T.md' }), 'en')).toEqual({ body: '- ', outline: true, timed: false });
    expect((await dailyNoteBodyFor(ws, day, prefs({ dailyMode: 'document' }), 'en')).body).toBe('# 2026-12-16\n\n');
    expect(await dailyNoteBodyFor(ws, day, prefs({ dailyMode: 'document', dailyTemplate: ' T.md ' }), 'en')).toEqual({ body: '# 2026-12-16 16.12\nat 09:07\n', outline: false, timed: true });
    expect((await dailyNoteBodyFor(ws, day, prefs({ dailyMode: 'document', dailyTemplate: 'gone.md' }), 'en')).body).toBe('# 2026-12-16\n\n');
  });

  it('creates once with its folder, never rewrites, and creates nothing when declined', async () => {
    const ws = new MemoryWorkspace();
    const p = prefs({ dailyFolder: 'Journal/{{date:YYYY}}' });
    const declined = vi.fn(async () => false);
    expect(await ensureDailyNoteIn(ws, day, p, 'en', declined)).toBeNull();
    expect(declined).toHaveBeenCalledWith(expect.any(String), '“Notes › Journal/2026/2026-12-16.md” does not exist yet. Create it?', 'Create');
    expect(ws.files.size).toBe(0);
    expect(await ensureDailyNoteIn(ws, day, p, 'en')).toEqual({ path: 'Journal/2026/2026-12-16.md', created: true, outline: true });
    ws.put('Journal/2026/2026-12-16.md', '- kept');
    expect(await ensureDailyNoteIn(ws, day, p, 'en', declined)).toEqual({ path: 'Journal/2026/2026-12-16.md', created: false, outline: true });
    expect(ws.text('Journal/2026/2026-12-16.md')).toBe('- kept');
  });

  it('makes the fixed inbox note when missing and reads its outline mark', async () => {
    const ws = new MemoryWorkspace();
    const fixed = prefs({ inboxNoteMode: 'fixed', inboxNotePath: 'In/box.md' });
    expect(await ensureInboxNote(ws, day, fixed, 'en')).toMatchObject({ path: 'In/box.md', outline: false, noteMode: 'fixed' });
    expect(ws.text('In/box.md')).toBe('');
    ws.put('In/box.md', '---\nvelk-outline: true\n---\n- x\n');
    expect((await ensureInboxNote(ws, day, fixed, 'en')).outline).toBe(true);
    expect(await ensureInboxNote(ws, day, prefs(), 'en')).toMatchObject({ path: 'Daily/2026-12-16.md', noteMode: 'daily', outline: true });
  });
});

describe('appending shared text', () => {
  const apply = (text: string, shared: string, outline: boolean) => {
    const change = appendSharedChange(text, sharedLines(shared, outline), outline);
    return text.slice(0, change.from) + change.insert + text.slice(change.to);
  };
  it.each([
    ['outline after an item', '- one', 'a\n\nb', true, '- one\n- a\n  b'],
    ['outline into an empty last item', '- one\n  - ', 'a\r\n\r\nb', true, '- one\n  - a\n    b'],
    ['outline into a new note', '- ', 'a', true, '- a'],
    ['document after a blank line', '# Day\n', 'a\n\nb', false, '# Day\n\n- a\n\n  b\n'],
    ['document without a line break', '# Day', ' a ', false, '# Day\n\n- a\n'],
    ['empty document', '', 'a', false, '- a\n'],
  ])('%s', (_name, text, shared, outline, expected) => {
    expect(apply(text, shared, outline)).toBe(expected);
  });
});
