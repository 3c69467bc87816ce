// Themes written for another note application name their colours with that
// application's variables. The bridge maps them onto our vocabulary; a theme's own
// definitions come later and win.
import { collectVariables, parseCss, type ThemeMode } from './css-tools';

const BRIDGE: ReadonlyArray<readonly [string, string]> = [
  ['--bg-color', 'var(--background-primary, #ffffff)'],
  ['--text-color', 'var(--text-normal, #333333)'],
  ['--side-bar-bg-color', 'var(--background-secondary, #fafafa)'],
  ['--primary-color', 'var(--interactive-accent, var(--text-accent, #4183c4))'],
  ['--select-text-bg-color', 'var(--text-selection, rgba(65, 131, 196, 0.25))'],
  ['--text-font', 'var(--font-text, var(--font-text-theme, -apple-system, system-ui, sans-serif))'],
  ['--write-font', 'var(--font-text, var(--font-text-theme, -apple-system, system-ui, sans-serif))'],
  ['--ui-font', 'var(--font-interface, var(--font-default, system-ui, sans-serif))'],
  ['--monospace', 'var(--font-monospace, var(--font-monospace-theme, ui-monospace, monospace))'],
  ['--write-line-height', 'var(--line-height-normal, 1.6)'],
  ['--write-font-size', 'var(--font-text-size, 16px)'],
  ['--link-color', 'var(--text-accent, #4183c4)'],
  ['--tag-color', 'var(--text-accent, #4183c4)'],
  ['--inline-code-bg', 'var(--code-background, rgba(135, 131, 120, 0.15))'],
  ['--code-block-bg', 'var(--code-background, #f6f8fa)'],
  ['--inline-code-color', 'var(--code-normal, inherit)'],
  ['--code-block-color', 'var(--code-normal, inherit)'],
  ['--blockquote-border', 'var(--interactive-accent, #dfe2e5)'],
  ['--blockquote-color', 'var(--text-muted, #777777)'],
  ['--meta-content-color', 'var(--text-muted, #777777)'],
  ['--hr-color', 'var(--background-modifier-border, #e7e7e7)'],
  ['--table-border-color', 'var(--background-modifier-border, #dfe2e5)'],
  ['--table-header-bg', 'var(--table-header-background, transparent)'],
  ['--table-stripe-bg', 'var(--table-row-background-hover, #f8f8f8)'],
  ['--meta-block-bg', 'var(--background-secondary, #f6f8fa)'],
  ['--mark-bg-color', 'var(--text-highlight-bg, #ffef9e)'],
  ['--caret-color', 'var(--text-accent, #4183c4)'],
  ['--task-done-color', 'var(--text-faint, #999999)'],
  ['--control-text-color', 'var(--text-muted, #777777)'],
  ['--item-hover-bg-color', 'var(--background-modifier-hover, rgba(0, 0, 0, 0.05))'],
  ['--active-file-bg-color', 'var(--background-modifier-active-hover, rgba(0, 0, 0, 0.08))'],
  ['--active-file-border-color', 'var(--background-modifier-border-focus, var(--interactive-accent, #4183c4))'],
  ['--ui-border-color', 'var(--background-modifier-border, #e5e5e5)'],
];

export const obsidianBridgeCss = `:root{${BRIDGE.map(([name, value]) => `${name}:${value};`).join('')}}`;

/** The sixteen variables an external theme must end up with, and where they come from. */
const FALLBACKS: ReadonlyArray<readonly [string, string]> = [
  ['--bg-color', 'var(--background-primary, #ffffff)'],
  ['--text-color', 'var(--text-normal, #333333)'],
  ['--side-bar-bg-color', 'var(--background-secondary, #fafafa)'],
  ['--ui-bg', 'var(--bg-color, #ffffff)'],
  ['--ui-strong', 'var(--text-color, #333333)'],
  ['--ui-text', 'var(--text-muted, #666666)'],
  ['--ui-panel', 'var(--side-bar-bg-color, #fafafa)'],
  ['--ui-hover', 'var(--background-modifier-hover, rgba(0, 0, 0, 0.05))'],
  ['--ui-active', 'var(--background-modifier-active-hover, rgba(0, 0, 0, 0.08))'],
  ['--ui-border', 'var(--background-modifier-border, #e5e5e5)'],
  ['--primary-color', 'var(--interactive-accent, var(--text-accent, #4183c4))'],
  ['--text-font', 'var(--font-text, var(--font-text-theme, system-ui, sans-serif))'],
  ['--write-font', 'var(--font-text, var(--font-text-theme, system-ui, sans-serif))'],
  ['--ui-font', 'var(--font-interface, var(--font-default, system-ui, sans-serif))'],
  ['--monospace', 'var(--font-monospace, var(--font-monospace-theme, ui-monospace, monospace))'],
  ['--write-line-height', 'var(--line-height-normal, var(--line-height-main, 1.6))'],
];

const ROOT_PART = /^(:root|html|body|\.theme-dark|\.theme-light)([.:#[].*)?$/i;

/** True when one part of the selector list is the page root, possibly narrowed further. */
export function isRootSelector(selector: string): boolean {
  return selector.split(',').some((part) => ROOT_PART.test(part.trim()));
}

/** Root-level variables the CSS defines in the mode (empty when it cannot be read). */
export function rootVariables(css: string, mode: ThemeMode): Set<string> {
  try {
    return new Set(collectVariables(parseCss(css), mode, isRootSelector).rootLevel);
  } catch {
    return new Set();
  }
}

/** One `body` rule defining what an external theme left out, or nothing. */
export function externalFallbackCss(themeCss: string, customCss: string, mode: ThemeMode): string {
  const defined = rootVariables(themeCss, mode);
  for (const name of rootVariables(customCss, mode)) defined.add(name);
  const missing = FALLBACKS.filter(([name]) => !defined.has(name));
  if (missing.length === 0) return '';
  return `body{${missing.map(([name, value]) => `${name}:${value};`).join('')}}`;
}
