// The font pickers: preset stacks, the installed fonts of each kind, and a custom stack.
import { pairText } from '../i18n/texts';
import { cleanFontStack } from '../prefs';
import type { PrefsDialogHost } from '../prefs';
import { commit, row } from '../prefs';
import { el } from '../ui/dom';

export type FontKind = 'body' | 'code' | 'ui';

const SANS = '-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", system-ui, sans-serif';
const SERIF =
  '"Iowan Old Style", "Palatino Linotype", Palatino, "Book Antiqua", Georgia, "Songti SC", "STSong", "Noto Serif CJK SC", "PingFang SC", "Hiragino Sans GB", -apple-system, system-ui, serif';
const MONO = '"JetBrains Mono", "Cascadia Code", "SF Mono", Consolas, monospace';
const SYSTEM_MONO = 'ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace';

type Pair = readonly [string, string];
const FOLLOW: Pair = ['跟随主题', 'Follow theme'];

const PRESETS: Readonly<Record<FontKind, readonly (readonly [Pair, string])[]>> = {
  body: [
    [FOLLOW, ''],
    [['无衬线', 'Sans serif'], SANS],
    [['衬线', 'Serif'], SERIF],
    [['等宽', 'Monospace'], MONO],
  ],
  code: [
    [FOLLOW, ''],
    [['系统等宽', 'System monospace'], SYSTEM_MONO],
  ],
  ui: [
    [FOLLOW, ''],
    [['系统界面', 'System interface'], SANS],
  ],
};

const FALLBACKS: Readonly<Record<FontKind, string>> = {
  body: 'Georgia, "Times New Roman", "Songti SC", "STSong", serif',
  ui: '-apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Hiragino Sans GB", system-ui, sans-serif',
  code: 'Consolas, "Courier New", monospace',
};

const CANDIDATES: Readonly<Record<FontKind, readonly string[]>> = {
  body: ['Songti SC', 'STSong', 'SimSun', 'Noto Serif CJK SC', 'Source Han Serif SC', 'LXGW WenKai', 'LXGW WenKai GB', 'LXGW WenKai TC', 'LXGW Bright', 'LXGW Bright GB', 'LXGW Bright TC', 'Kaiti SC', 'KaiTi', 'FangSong', 'Georgia', 'Iowan Old Style', 'Palatino Linotype', 'Times New Roman', 'Noto Serif'],
  ui: ['PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', 'Microsoft JhengHei', 'Noto Sans CJK SC', 'Source Han Sans SC', 'Segoe UI', 'Helvetica Neue', 'Arial', 'Inter', 'HarmonyOS Sans SC', 'HarmonyOS Sans', 'MiSans', 'LXGW Bright', 'LXGW Bright GB', 'LXGW Bright TC', 'Noto Sans SC'],
  code: ['JetBrains Mono', 'JetBrains Mono NL', 'Cascadia Code', 'Cascadia Mono', 'SF Mono', 'Menlo', 'Consolas', 'Fira Code', 'Source Code Pro', 'IBM Plex Mono', 'Hack', 'Maple Mono', 'Maple Mono NF', 'Maple Mono NF CN', 'Monaspace Neon', 'Monaspace Argon', 'Monaspace Xenon', 'Monaspace Radon', 'Monaspace Krypton', 'Iosevka', 'Intel One Mono', 'Commit Mono', 'LXGW WenKai Mono', 'Sarasa Mono SC', 'Noto Sans Mono CJK SC', 'DejaVu Sans Mono', 'Courier New', 'Monaco'],
};

const CHINESE_NAMES: Readonly<Record<string, string>> = {
  'Songti SC': '宋体-简',
  STSong: '华文宋体',
  SimSun: '宋体',
  'Noto Serif CJK SC': '思源宋体',
  'Source Han Serif SC': '思源宋体',
  'LXGW WenKai': '霞鹜文楷',
  'LXGW WenKai GB': '霞鹜文楷 GB',
  'LXGW WenKai TC': '霞鹜文楷 TC',
  'LXGW Bright': '霞鹜新晰黑',
  'Kaiti SC': '楷体-简',
  KaiTi: '楷体',
  FangSong: '仿宋',
  'PingFang SC': '苹方',
  'Hiragino Sans GB': '冬青黑体',
  'Microsoft YaHei': '微软雅黑',
  'Microsoft JhengHei': '微软正黑体',
  'Noto Sans CJK SC': '思源黑体',
  'Source Han Sans SC': '思源黑体',
  'HarmonyOS Sans SC': '鸿蒙黑体',
  MiSans: '小米兰亭',
  'LXGW WenKai Mono': '霞鹜文楷等宽',
  'Sarasa Mono SC': '更纱黑体等宽',
};

const KEYS: Readonly<Record<FontKind, 'bodyFont' | 'codeFont' | 'uiFont'>> = { body: 'bodyFont', code: 'codeFont', ui: 'uiFont' };
const LABELS: Readonly<Record<FontKind, Pair>> = {
  body: ['正文字体', 'Text font'],
  code: ['代码字体', 'Code font'],
  ui: ['界面字体', 'Interface font'],
};

/** Families found installed, per page, until Refresh. */
const installedCache = new Map<string, boolean>();

/** Whether a family renders differently from the generic families (a 2D canvas measures it). */
export function isFontInstalled(family: string, doc: Document = document): boolean {
  const known = installedCache.get(family);
  if (known !== undefined) return known;
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = doc.createElement('canvas').getContext('2d');
  } catch {
    context = null;
  }
  let installed = false;
  if (context) {
    const probes = ['mmmmmmmmmmlliWW00', '永和九年岁在癸丑'];
    outer: for (const generic of ['monospace', 'serif', 'sans-serif']) {
      for (const probe of probes) {
        context.font = `72px ${generic}`;
        const base = context.measureText(probe).width;
        context.font = `72px "${family}", ${generic}`;
        if (Math.abs(context.measureText(probe).width - base) > 0.1) {
          installed = true;
          break outer;
        }
      }
    }
  }
  installedCache.set(family, installed);
  return installed;
}

export function fontEntries(kind: FontKind, doc: Document): { label: string; value: string }[] {
  const entries = PRESETS[kind].map(([label, value]) => ({ label: pairText(label[0], label[1]), value }));
  for (const family of CANDIDATES[kind]) {
    if (!isFontInstalled(family, doc)) continue;
    const clean = family.replace(/["\\]/g, '');
    const zh = CHINESE_NAMES[family];
    entries.push({ label: zh ? `${zh} ${family}` : family, value: `"${clean}", ${FALLBACKS[kind]}` });
  }
  return entries;
}

const CUSTOM = '__custom__';

export function fontPicker(host: PrefsDialogHost, kind: FontKind, onChange: () => void): HTMLElement {
  const doc = host.document;
  const key = KEYS[kind];
  const select = el(doc, 'select', 'pref-select');
  select.dataset.key = key;
  const custom = el(doc, 'input', 'pref-text');
  custom.type = 'text';
  custom.placeholder = pairText('CSS 字体栈，例如 Georgia, serif', 'CSS font stack, e.g. Georgia, serif');
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  const fill = () => {
    select.replaceChildren();
    const entries = fontEntries(kind, doc);
    for (const entry of entries) {
      const option = el(doc, 'option', undefined, entry.label);
      option.value = entry.value;
      select.append(option);
    }
    const customOption = el(doc, 'option', undefined, pairText('自定义…', 'Custom…'));
    customOption.value = CUSTOM;
    select.append(customOption);
    const current = host.prefs[key];
    const listed = entries.some((e) => e.value === current);
    select.value = listed ? current : CUSTOM;
    custom.hidden = listed;
    custom.value = listed ? '' : current;
    return entries.filter((e, i) => i >= PRESETS[kind].length && e.value).length;
  };
  select.addEventListener('change', () => {
    if (select.value === CUSTOM) {
      custom.hidden = false;
      custom.focus();
      return;
    }
    custom.hidden = true;
    host.prefs[key] = select.value;
    commit(host);
    onChange();
  });
  custom.addEventListener('input', () => {
    host.prefs[key] = cleanFontStack(custom.value);
    host.applyPreferences();
    onChange();
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => host.savePrefs(), 250);
  });
  custom.addEventListener('change', () => {
    if (cleanFontStack(custom.value)) return;
    host.prefs[key] = '';
    commit(host);
    fill();
    onChange();
  });
  const refresh = el(doc, 'button', 'pref-button', pairText('刷新', 'Refresh'));
  refresh.type = 'button';
  refresh.title = pairText('重新检测本机已安装的字体', 'Re-scan installed fonts');
  refresh.addEventListener('click', () => {
    installedCache.clear();
    const count = fill();
    host.toast(pairText(`已刷新：本机可用字体 ${count} 个`, `Refreshed: ${count} available fonts`), { timeout: 4000 });
  });
  fill();
  return row(doc, LABELS[kind], [select, custom, refresh]);
}
