// Where the built-in guides live in the library workspace, in writing order, and the names
// other parts of the page open them by (topics, plugin ids).
import { BUILTIN_DOC_PATHS } from '../fileops';

export const GUIDES_ROOT = 'Velk Guides';
export const MANUAL_DIR = `${GUIDES_ROOT}/手册`;
export const PLUGIN_DIR = `${MANUAL_DIR}/plugins`;
export const DEVELOPER_DIR = `${GUIDES_ROOT}/开发者文档`;
export const EXAMPLES_DIR = `${GUIDES_ROOT}/示例`;
export const MANUAL_ASSETS_DIR = `${MANUAL_DIR}/assets`;
export const GUIDE_ASSETS_DIR = `${GUIDES_ROOT}/assets`;

/** The installed documents' version; another value (or none) installs them again. */
export const MANUAL_VERSION_KEY = 'velk.manual-version';
/** The interface language the installed guides were written in. */
export const MANUAL_LANGUAGE_KEY = 'velk.manual-language';
export const MANUAL_VERSION = '2026-12-05.2';
export const GUIDE_ASSETS_VERSION_KEY = 'velk.guide-assets-version';
export const GUIDE_ASSETS_VERSION = '1';

export const MANUAL_PAGES = ['帮助中心', 'start', 'write', 'organize', 'look', 'export', 'devices', 'settings', 'faq', 'features', 'compare', 'releases'] as const;

/** Plugin pages with the built-in plugin each describes. */
export const PLUGIN_PAGES: readonly (readonly [file: string, pluginId: string])[] = [
  ['calendar', 'calendar'],
  ['graph', 'graph'],
  ['image-host', 'image-host'],
  ['dataview', 'velk.dataview'],
  ['dashboard', 'velk.dashboard'],
  ['tasks', 'velk.tasks'],
  ['ai-assistant', 'velk.ai'],
  ['outline', 'velk.outline'],
  ['editing-toolbar', 'velk.editing-toolbar'],
  ['slash-commands', 'velk.slash-commands'],
  ['sidenote', 'velk.sidenote'],
  ['workspace-replace', 'velk.workspace-replace'],
  ['plantuml', 'velk.plantuml'],
  ['drawio', 'velk.drawio'],
];

export const DEVELOPER_DOCS = ['README', 'PLUGIN-DEVELOPMENT', 'PLUGIN-SDK', 'THEME-DEVELOPMENT'] as const;

/** Example notes (an editable sandbox), written only when missing, the table samples last. */
export const EXAMPLES = [
  '壁纸主页.md',
  '数据/壁纸主页待办.md',
  '数据看板.md',
  '数据首页.md',
  '开始.md',
  '视图/表格与批量.md',
  '视图/看板.md',
  '视图/日历.md',
  '视图/关系汇总.md',
  '视图/画廊.md',
  '数据/示例任务-收集素材.md',
  '数据/示例任务-整理大纲.md',
  '数据/示例任务-发布初稿.md',
  '数据/示例项目-新手指南.md',
  '数据/示例项目-网站改版.md',
  '数据/示例相册-写作.md',
  '数据/示例相册-表格.md',
  '数据/示例相册-公式.md',
  '数据/示例相册-阅读.md',
  '数据/示例活动记录.md',
  '表格样例集.md',
].map((name) => `${EXAMPLES_DIR}/${name}`);

export const MANUAL_PATHS = MANUAL_PAGES.map((name) => `${MANUAL_DIR}/${name}.md`);
export const PLUGIN_PATHS = PLUGIN_PAGES.map(([file]) => `${PLUGIN_DIR}/${file}.md`);
export const DEVELOPER_PATHS = DEVELOPER_DOCS.map((name) => `${DEVELOPER_DIR}/${name}.md`);

/** Every installed document in writing order: manual, plugin pages, developer documents, examples. */
export const GUIDE_DOCUMENTS: readonly string[] = [...MANUAL_PATHS, ...PLUGIN_PATHS, ...DEVELOPER_PATHS, ...EXAMPLES];

/** The read-only set is the manual, plugin and developer pages (kept in one list with the file rules). */
export const PROTECTED_DOCUMENTS: readonly string[] = BUILTIN_DOC_PATHS;

export function isExamplePath(path: string): boolean {
  return path.startsWith(`${EXAMPLES_DIR}/`);
}

/** Screenshots and the example wallpaper, shipped among the page's static files. */
export const MANUAL_IMAGES = [
  '01-empty.png',
  '02-writing.png',
  '03-table.png',
  '03b-formula.png',
  '05-tabs.png',
  '06-split.png',
  '08-mobile.png',
  '09-export.png',
  '13-settings-editor.png',
  '14-reading-mode.png',
  '15-focus-mode.png',
  '16-command-palette.png',
  'wallpaper-aurora.svg',
] as const;

/** Illustrations of the welcome and showcase guides. */
export const GUIDE_ILLUSTRATIONS = ['hero.svg', 'layout-columns.svg', 'layout-text-image.svg', 'layout-gallery.svg', 'embed-card.svg'] as const;

/** Where the page's static files keep the images (relative to the page). */
export const IMAGE_SOURCE_DIR = './guide-images';

const TOPICS: Record<string, string> = {
  help: `${MANUAL_DIR}/帮助中心.md`,
  manual: `${MANUAL_DIR}/帮助中心.md`,
  ...Object.fromEntries(MANUAL_PAGES.slice(1).map((name) => [name, `${MANUAL_DIR}/${name}.md`])),
  demo: `${EXAMPLES_DIR}/开始.md`,
  home: `${EXAMPLES_DIR}/数据看板.md`,
  dev: `${DEVELOPER_DIR}/README.md`,
  'plugin-dev': `${DEVELOPER_DIR}/PLUGIN-DEVELOPMENT.md`,
  'plugin-sdk': `${DEVELOPER_DIR}/PLUGIN-SDK.md`,
  'theme-dev': `${DEVELOPER_DIR}/THEME-DEVELOPMENT.md`,
};

export const HELP_CENTER_PATH = TOPICS.help!;

/** The document of a topic (trimmed, any case); null for a topic not in the table. */
export function docTopicPath(topic: string): string | null {
  const key = topic.trim().toLowerCase();
  return Object.hasOwn(TOPICS, key) ? TOPICS[key]! : null;
}

/** The page of a built-in plugin; null for any other id. */
export function pluginGuidePath(pluginId: string): string | null {
  const page = PLUGIN_PAGES.find(([, id]) => id === pluginId);
  return page ? `${PLUGIN_DIR}/${page[0]}.md` : null;
}

/** On-demand guide file names by interface language. */
export function showcaseName(language: 'zh' | 'en', kind: 'syntax' | 'reference'): string {
  if (language === 'zh') return '语法全览.md';
  return kind === 'syntax' ? 'Syntax Showcase.md' : 'Markdown Reference.md';
}

export function dataViewGuideName(language: 'zh' | 'en'): string {
  return language === 'zh' ? '数据视图.md' : 'Data Views.md';
}
