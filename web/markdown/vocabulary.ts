// The class names, colours and texts that the Markdown reader, the output
// renderer, the live editor and the themes share. Everything a theme can target
// is named here once; the other modules take the names from this file.

import type { TextPair } from '../i18n/texts';

export type { TextPair };

/** Class names shared by rendered HTML and the live editor. */
export const mdClass = {
  mark: 'md-mark',
  markColor: (name: string) => `md-mark-${name}`,
  mathInline: 'md-math-inline',
  mathBlock: 'md-math-block',
  diagram: 'md-diagram',
  fences: 'md-fences',
  codeBlock: 'md-code-block',
  codeBlockTitle: 'md-code-block-title',
  alert: 'md-alert',
  alertKind: (kind: string) => `md-alert-${kind}`,
  alertName: (slug: string) => `md-alert-name-${slug}`,
  alertIcon: 'md-alert-icon',
  alertTextContainer: 'md-alert-text-container',
  alertText: 'md-alert-text',
  alertTextKind: (kind: string) => `md-alert-text-${kind}`,
  calloutFolded: 'md-callout-folded',
  toc: 'md-toc',
  tocContent: 'md-toc-content',
  tocItem: 'md-toc-item',
  tocLevel: (n: number) => `md-toc-h${n}`,
  tocInner: 'md-toc-inner',
  imageFigure: 'md-image-figure',
  imageCaption: 'md-image-caption',
  imageGallery: 'md-image-gallery',
  imageGalleryCell: 'md-image-gallery-cell',
  sidenoteRef: 'md-sidenote-ref',
  sidenote: 'md-sidenote',
  sidenoteFootnoteRef: 'md-sidenote-footnote-ref',
  sidenoteNotes: 'md-sidenote-notes',
  metaBlock: 'md-meta-block',
  pluginBlock: 'md-plugin-block',
  section: 'velk-section',
  internalLink: 'internal-link',
  internalEmbed: 'internal-embed',
  internalEmbedHint: 'internal-embed-hint',
  unresolved: 'is-unresolved',
  taskListItem: 'task-list-item',
  taskListContainer: 'contains-task-list',
  taskCheckbox: 'task-list-item-checkbox',
} as const;

/** Highlight colours picked by a leading emoji inside `==…==`. */
export interface HighlightColor {
  readonly name: string;
  readonly emoji: string;
  readonly alias: string;
  readonly background: string;
  readonly text: string | null;
  readonly label: TextPair;
}

export const highlightColors: readonly HighlightColor[] = [
  { name: 'red', emoji: '🔴', alias: '🟥', background: 'rgba(239, 68, 68, 0.30)', text: null, label: { zh: '红色', en: 'Red' } },
  { name: 'orange', emoji: '🟠', alias: '🟧', background: 'rgba(249, 115, 22, 0.30)', text: null, label: { zh: '橙色', en: 'Orange' } },
  { name: 'yellow', emoji: '🟡', alias: '🟨', background: 'rgba(234, 179, 8, 0.36)', text: null, label: { zh: '黄色', en: 'Yellow' } },
  { name: 'green', emoji: '🟢', alias: '🟩', background: 'rgba(34, 197, 94, 0.28)', text: null, label: { zh: '绿色', en: 'Green' } },
  { name: 'blue', emoji: '🔵', alias: '🟦', background: 'rgba(59, 130, 246, 0.28)', text: null, label: { zh: '蓝色', en: 'Blue' } },
  { name: 'purple', emoji: '🟣', alias: '🟪', background: 'rgba(168, 85, 247, 0.28)', text: null, label: { zh: '紫色', en: 'Purple' } },
  { name: 'brown', emoji: '🟤', alias: '🟫', background: 'rgba(146, 64, 14, 0.28)', text: null, label: { zh: '棕色', en: 'Brown' } },
  { name: 'black', emoji: '⚫', alias: '⬛', background: 'rgba(17, 24, 39, 0.55)', text: '#f9fafb', label: { zh: '黑色', en: 'Black' } },
  { name: 'white', emoji: '⚪', alias: '⬜', background: 'rgba(255, 255, 255, 0.60)', text: '#1f2937', label: { zh: '白色', en: 'White' } },
];

/**
 * The colour a highlight's text starts with, and how many UTF-16 units the
 * emoji (with an optional U+FE0F) takes, or null.
 */
export function leadingHighlightColor(text: string): { color: HighlightColor; length: number } | null {
  for (const color of highlightColors) {
    for (const emoji of [color.emoji, color.alias]) {
      if (!text.startsWith(emoji)) continue;
      const length = emoji.length + (text.charCodeAt(emoji.length) === 0xfe0f ? 1 : 0);
      return { color, length };
    }
  }
  return null;
}

/** The style attribute of a coloured highlight. */
export function highlightStyle(color: HighlightColor): string {
  return `background-color:${color.background}` + (color.text ? `;color:${color.text}` : '');
}

export type CalloutIcon = 'note' | 'abstract' | 'info' | 'todo' | 'tip' | 'success' | 'question' | 'warning'
  | 'failure' | 'danger' | 'bug' | 'example' | 'quote';

export interface CalloutKindInfo {
  readonly kind: string;
  /** The label shown as the default title (the English text of `labelPair`). */
  readonly label: string;
  readonly labelPair: TextPair;
  readonly color: string;
  readonly icon: CalloutIcon;
}

/** Known callout kinds, in the order of the kind menu. */
export const calloutKinds: readonly CalloutKindInfo[] = [
  { kind: 'note', label: 'Note', labelPair: { zh: '备注', en: 'Note' }, color: '#448aff', icon: 'note' },
  { kind: 'abstract', label: 'Abstract', labelPair: { zh: '摘要', en: 'Abstract' }, color: '#00b0ff', icon: 'abstract' },
  { kind: 'info', label: 'Info', labelPair: { zh: '信息', en: 'Info' }, color: '#00b8d4', icon: 'info' },
  { kind: 'todo', label: 'Todo', labelPair: { zh: '待办', en: 'Todo' }, color: '#00b8d4', icon: 'todo' },
  { kind: 'tip', label: 'Tip', labelPair: { zh: '提示', en: 'Tip' }, color: '#00bfa5', icon: 'tip' },
  { kind: 'success', label: 'Success', labelPair: { zh: '成功', en: 'Success' }, color: '#00c853', icon: 'success' },
  { kind: 'question', label: 'Question', labelPair: { zh: '问题', en: 'Question' }, color: '#64dd17', icon: 'question' },
  { kind: 'warning', label: 'Warning', labelPair: { zh: '警告', en: 'Warning' }, color: '#ff9100', icon: 'warning' },
  { kind: 'failure', label: 'Failure', labelPair: { zh: '失败', en: 'Failure' }, color: '#ff5252', icon: 'failure' },
  { kind: 'danger', label: 'Danger', labelPair: { zh: '危险', en: 'Danger' }, color: '#ff1744', icon: 'danger' },
  { kind: 'bug', label: 'Bug', labelPair: { zh: '缺陷', en: 'Bug' }, color: '#f50057', icon: 'bug' },
  { kind: 'example', label: 'Example', labelPair: { zh: '示例', en: 'Example' }, color: '#7c4dff', icon: 'example' },
  { kind: 'quote', label: 'Quote', labelPair: { zh: '引用', en: 'Quote' }, color: '#9e9e9e', icon: 'quote' },
  { kind: 'important', label: 'Important', labelPair: { zh: '重要', en: 'Important' }, color: '#8957e5', icon: 'tip' },
  { kind: 'caution', label: 'Caution', labelPair: { zh: '注意', en: 'Caution' }, color: '#da3633', icon: 'warning' },
];

export const calloutAliases: Readonly<Record<string, string>> = {
  summary: 'abstract', tldr: 'abstract', hint: 'tip', check: 'success', done: 'success',
  help: 'question', faq: 'question', attention: 'warning', fail: 'failure', missing: 'failure',
  error: 'danger', cite: 'quote',
};

export const customCalloutColor = '#8a8f98';

/** Stroke paths of the 24×24 callout icons. */
const calloutIconPaths: Readonly<Record<CalloutIcon, string>> = {
  note: '<path d="M12 20h9"/><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"/>',
  abstract: '<rect x="8" y="2" width="8" height="4" rx="1"/><path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2"/><path d="M12 11h4"/><path d="M12 16h4"/><path d="M8 11h.01"/><path d="M8 16h.01"/>',
  info: '<circle cx="12" cy="12" r="10"/><path d="M12 16v-4"/><path d="M12 8h.01"/>',
  todo: '<circle cx="12" cy="12" r="10"/><path d="m9 12 2 2 4-4"/>',
  tip: '<path d="M8.5 14.5A2.5 2.5 0 0 0 11 12c0-1.38-.5-2-1-3-1.07-2.14 0-5.5 3-7 .5 2.5 2 4.9 4 6.5 2 1.6 3 3.5 3 5.5a7 7 0 1 1-14 0c0-1.15.43-2.29 1-3a2.5 2.5 0 0 0 2.5 2.5z"/>',
  success: '<path d="M20 6 9 17l-5-5"/>',
  question: '<circle cx="12" cy="12" r="10"/><path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3"/><path d="M12 17h.01"/>',
  warning: '<path d="m21.73 18-8-14a2 2 0 0 0-3.48 0l-8 14A2 2 0 0 0 4 21h16a2 2 0 0 0 1.73-3Z"/><path d="M12 9v4"/><path d="M12 17h.01"/>',
  failure: '<path d="M18 6 6 18"/><path d="m6 6 12 12"/>',
  danger: '<path d="M13 2 3 14h9l-1 8 10-12h-9l1-8z"/>',
  bug: '<path d="m8 2 1.88 1.88"/><path d="M14.12 3.88 16 2"/><path d="M9 7.13v-1a3 3 0 1 1 6 0v1"/><path d="M12 20c-3.3 0-6-2.7-6-6v-3a4 4 0 0 1 4-4h4a4 4 0 0 1 4 4v3c0 3.3-2.7 6-6 6"/><path d="M12 20v-9"/><path d="M6 13H2"/><path d="M22 13h-4"/>',
  example: '<path d="M8 6h13"/><path d="M8 12h13"/><path d="M8 18h13"/><path d="M3 6h.01"/><path d="M3 12h.01"/><path d="M3 18h.01"/>',
  quote: '<path d="M3 21c3 0 7-1 7-8V5c0-1.25-.76-2.02-2-2H4c-1.25 0-2 .75-2 1.97V11c0 1.25.75 2 2 2 1 0 1 0 1 1v1c0 1-1 2-2 2s-1 .01-1 1.03V20c0 1 0 1 1 1z"/><path d="M15 21c3 0 7-1 7-8V5c0-1.25-.76-2.02-2-2h-4c-1.25 0-2 .75-2 1.97V11c0 1.25.75 2 2 2h.75c0 2.25.25 4-2.75 4v3c0 1 0 1 1 1z"/>',
};

/** The 16-pixel stroke icon of a callout kind, as SVG markup. */
export function calloutIconSvg(icon: CalloutIcon): string {
  return `<svg class="${mdClass.alertIcon}" xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24"`
    + ' fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
    + calloutIconPaths[icon] + '</svg>';
}

/** Texts of the dialect that the interface shows. */
export const markdownTexts = {
  priorityHigh: { zh: '高', en: 'High' },
  priorityMedium: { zh: '中', en: 'Medium' },
  priorityLow: { zh: '低', en: 'Low' },
  taskOpen: { zh: '待办', en: 'Open' },
  taskDoing: { zh: '进行中', en: 'Doing' },
  taskDone: { zh: '已完成', en: 'Done' },
} as const satisfies Record<string, TextPair>;
