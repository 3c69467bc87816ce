// Texts of the plugin lists: category labels and permission labels.
import { pairText, uiLanguage } from '../../i18n/texts';
import type { PluginCategory } from '../manager/manifest';

export const CATEGORY_LABELS: Record<PluginCategory, [string, string]> = {
  editing: ['编辑写作', 'Editing & writing'],
  navigation: ['导航查找', 'Navigation & search'],
  data: ['数据任务', 'Data & tasks'],
  files: ['文件媒体', 'Files & media'],
  visualization: ['可视化', 'Visualization'],
  ai: ['AI', 'AI'],
  appearance: ['外观美化', 'Appearance'],
  integration: ['集成同步', 'Integrations'],
  fun: ['娱乐养成', 'Fun'],
  other: ['其他', 'Other'],
};
export const categoryLabel = (c: PluginCategory) => pairText(...CATEGORY_LABELS[c]);

const PERMISSION_LABELS: Record<string, [string, string]> = {
  'vault:read': ['读取文档', '读取文档'],
  'vault:write': ['写入/删除文档', '写入/删除文档'],
  workspace: ['界面（面板/状态栏）', '界面（面板/状态栏）'],
  'editor:insert': ['插入文本', '插入文本'],
  'editor:highlight': ['文本高亮', '文本高亮'],
  'editor:direct': ['直控编辑器（视图/扩展）', 'Direct editor access (view/extensions)'],
  views: ['自定义视图', '自定义视图'],
  settings: ['保存设置', '保存设置'],
  http: ['网络请求', '网络请求'],
  tools: ['运行外部工具', 'Run external tools'],
};

/** Every permission a manifest without a list (or with an empty one) gets. */
const ALL_PERMISSIONS = Object.keys(PERMISSION_LABELS);

/**
 * "Requires: …". For a community plugin the line also says what the list means: the
 * permissions govern what the plugin SDK offers it, while its code runs with the program's
 * own rights (it runs in the page).
 */
export function permissionText(permissions: string[], community = false): string {
  const listed = permissions.length ? permissions : ALL_PERMISSIONS;
  const labels = listed.map((p) => (PERMISSION_LABELS[p] ? pairText(...PERMISSION_LABELS[p]) : p));
  const line = `${pairText('需要：', 'Requires: ')}${labels.join(uiLanguage() === 'zh' ? '、' : ', ')}`;
  if (!community) return line;
  return `${line}${pairText('（插件接口按此开放；社区插件的代码以 Velk 本身的权限运行）', ' (what the plugin interface offers it; a community plugin\'s code runs with Velk\'s own rights)')}`;
}
