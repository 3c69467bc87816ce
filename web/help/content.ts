// The texts of the built-in guides: Markdown files under web/content/<language>/ at their
// workspace paths, loaded when an installation needs them. Example notes may hold date
// marks (`{{date}}`, `{{date+2}}`) filled in on the day they are written; `{{version}}`
// is the running version.
import type { UiLanguage } from '../i18n/texts';
import { BUILT_IN_VERSION } from '../updates';

export type GuideLanguage = UiLanguage;

type Loader = () => Promise<string>;

// The welcome notes are part of the start-up code (web/workspace/welcome.ts), not loaded here.
const FILES = import.meta.glob<string>(['../content/**/*.md', '!../content/*/_guides/welcome-*.md'], { query: '?raw', import: 'default' });
const CONTENT_PREFIX = '../content/';

export interface GuideTexts {
  /** The text of a library path in the language; null when none is shipped. */
  text(language: GuideLanguage, path: string): Promise<string | null>;
  /** A named text outside the library paths (welcome, showcase, data view guide). */
  named(language: GuideLanguage, name: string): Promise<string | null>;
}

/** Local calendar date as YYYY-MM-DD. */
export function isoDay(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function addDays(date: Date, days: number): Date {
  const next = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  next.setDate(next.getDate() + days);
  return next;
}

/** The 46 days of the sample activity log, oldest first, spread over 352 to 12 days before `today`. */
export function activityDays(today: Date): string[] {
  const days: string[] = [];
  const count = 46;
  for (let i = 0; i < count; i++) {
    const back = 352 - Math.round((i * (352 - 12)) / (count - 1));
    days.push(isoDay(addDays(today, -back)));
  }
  return days;
}

/** Fills the date marks: `{{date}}`, `{{date+N}}`, `{{date-N}}`, and `{{activity-rows}}`. */
export function fillDates(text: string, today: Date): string {
  return text
    .replace(/\{\{date([+-]\d+)?\}\}/g, (_, offset: string | undefined) => isoDay(addDays(today, offset ? Number(offset) : 0)))
    .replace(/\{\{activity-rows\}\}/g, () => activityRows(today));
}

const ACTIVITIES = [
  ['阅读', 'Reading', 40],
  ['写作', 'Writing', 55],
  ['跑步', 'Running', 30],
  ['整理笔记', 'Tidying notes', 20],
] as const;

function activityRows(today: Date): string {
  return activityDays(today)
    .map((day, i) => {
      const [zh, en, base] = ACTIVITIES[i % ACTIVITIES.length]!;
      return `| ${day} | ${zh} / ${en} | ${base + ((i * 7) % 25)} |`;
    })
    .join('\n');
}

export function contentKey(language: GuideLanguage, path: string): string {
  return `${CONTENT_PREFIX}${language}/${path}`;
}

/** The texts shipped with the page; `files` replaces the bundled set in tests. */
export function shippedTexts(files: Record<string, Loader> = FILES, today: () => Date = () => new Date(), version = BUILT_IN_VERSION): GuideTexts {
  const load = async (key: string) => {
    const loader = files[key];
    return loader ? fillDates(await loader(), today()).replaceAll('{{version}}', version) : null;
  };
  return {
    text: (language, path) => load(contentKey(language, path)),
    named: (language, name) => load(contentKey(language, `_guides/${name}.md`)).then(async (text) => text ?? load(`${CONTENT_PREFIX}_guides/${name}.md`)),
  };
}

/** Every shipped content key (the content check walks them). */
export function shippedKeys(): string[] {
  return Object.keys(FILES);
}
