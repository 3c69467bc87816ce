// The shipped guide texts: every document in both languages, no unfinished text, and every
// link inside them leads somewhere that exists.
import { describe, expect, it } from 'vitest';
import { COMMAND_CATALOG } from '../commands/catalog';
import { welcomeText } from '../workspace/welcome';
import { activityDays, fillDates, shippedTexts } from './content';
import { GUIDE_ASSETS_DIR, GUIDE_DOCUMENTS, GUIDE_ILLUSTRATIONS, GUIDES_ROOT, MANUAL_ASSETS_DIR, MANUAL_IMAGES } from './catalog';

const texts = shippedTexts(undefined, () => new Date(2026, 11, 17));
const LANGUAGES = ['zh', 'en'] as const;
const COMMANDS = new Set(COMMAND_CATALOG.map((entry) => entry.id));
const IMAGES = new Set([...MANUAL_IMAGES.map((n) => `${MANUAL_ASSETS_DIR}/${n}`), ...GUIDE_ILLUSTRATIONS.map((n) => `${GUIDE_ASSETS_DIR}/${n}`)]);
const TARGETS = new Set<string>([...GUIDE_DOCUMENTS, ...IMAGES]);
const UNFINISHED = /\b(TODO|TBD|FIXME)\b|lorem ipsum|placeholder|待补充|待填写|占位/;

function resolve(from: string, target: string): string {
  const parts = from.split('/').slice(0, -1);
  for (const part of decodeURIComponent(target.replace(/^<|>$/g, '')).split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.' && part !== '') parts.push(part);
  }
  return parts.join('/');
}

/** Broken links of a text at a library path: missing files and unknown commands. */
function brokenLinks(path: string, text: string): string[] {
  const broken: string[] = [];
  const body = text.replace(/```[\s\S]*?```/g, '').replace(/`[^`\n]*`/g, '');
  for (const match of body.matchAll(/\]\((<[^>]+>|[^)\s]+)(?:\s+"[^"]*")?\)/g)) {
    const target = match[1]!.split('#')[0]!;
    if (!target) continue;
    if (target.startsWith('velk-action:')) {
      if (!COMMANDS.has(target.slice('velk-action:'.length))) broken.push(target);
    } else if (!/^[a-z][a-z0-9+.-]*:/i.test(target) && !TARGETS.has(resolve(path, target))) {
      broken.push(target);
    }
  }
  return broken;
}

describe.each(LANGUAGES)('the %s guides', (language) => {
  it('ship every document, finished, with links that resolve', async () => {
    const problems: string[] = [];
    for (const path of GUIDE_DOCUMENTS) {
      const text = await texts.text(language, path);
      if (text === null || text.trim().length < 120) {
        problems.push(`${path}: missing or too short`);
        continue;
      }
      if (UNFINISHED.test(text)) problems.push(`${path}: unfinished text`);
      if (/\{\{[^}]*\}\}/.test(text)) problems.push(`${path}: unfilled mark`);
      for (const link of brokenLinks(path, text)) problems.push(`${path}: broken link ${link}`);
    }
    for (const [name, path] of [['showcase', `${GUIDES_ROOT}/Syntax Showcase.md`], ['dataview', `${GUIDES_ROOT}/Data Views.md`]] as const) {
      const text = await texts.named(language, name);
      if (!text || UNFINISHED.test(text)) problems.push(`${name}: missing or unfinished`);
      else for (const link of brokenLinks(path, text)) problems.push(`${name}: broken link ${link}`);
    }
    expect(problems).toEqual([]);
  });

  it('welcome the user with links to a new note, the help centre, the showcase, the reference and the shortcuts', () => {
    for (const variant of ['library', 'folder'] as const) {
      const text = welcomeText(language, variant);
      for (const id of ['file.new', 'help.manual', 'help.syntaxDemo', 'help.markdownReference', 'help.shortcuts']) expect(text).toContain(`(velk-action:${id})`);
      expect(brokenLinks(variant === 'library' ? 'Welcome.md' : 'x/Welcome.md', text).filter((l) => l.startsWith('velk-action:'))).toEqual([]);
    }
    expect(brokenLinks('Welcome.md', welcomeText(language, 'library'))).toEqual([]);
  });

  it('date the sample tasks on the day of writing, two and five days later', async () => {
    const tasks = await Promise.all(['收集素材', '整理大纲', '发布初稿'].map((n) => texts.text(language, `${GUIDES_ROOT}/示例/数据/示例任务-${n}.md`)));
    expect(tasks.map((t) => /\b(2026-12-\d\d)\b/.exec(t ?? '')?.[1])).toEqual(['2026-12-17', '2026-12-19', '2026-12-22']);
  });
});

describe('generated example dates', () => {
  it('spread 46 activity days from 352 to 12 days back', () => {
    const days = activityDays(new Date(2026, 11, 17));
    expect(days).toHaveLength(46);
    expect([days[0], days.at(-1)]).toEqual(['2025-12-30', '2026-12-05']);
    expect(new Set(days).size).toBe(46);
    expect(fillDates('{{date}} {{date+2}} {{date-1}}', new Date(2026, 11, 31))).toBe('2026-12-31 2027-01-02 2026-12-30');
  });
});
