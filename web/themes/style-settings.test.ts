import { describe, expect, it } from 'vitest';
import { applyStyleSettings, parseStyleSettings, removeStyleSettings, settingCounts } from './style-settings';
import type { ThemeRecord } from './theme-record';

const css = `/* @settings
name: Sample
id: sample
settings:
  - id: head
    type: heading
    title: Colours
  - id: accent
    type: variable-themed-color
    title: Accent
    default-light: '#111111'
    default-dark: '#eeeeee'
  - id: gap
    type: variable-number-slider
    format: px
    default: 4
    min: x
  - id: layout
    type: class-select
    default: wide
    options:
      - label: Wide
        value: wide
      - narrow
  - id: compact
    type: class-toggle
  - title: no id
    type: class-toggle
*/
/* @settings
name: Empty
settings: []
*/
/* @settings
: : broken [
*/
body{}`;

describe('style settings', () => {
  it('parses blocks, drops items without id or type and empty blocks, and reads numbers with defaults', () => {
    const blocks = parseStyleSettings(css);
    expect(blocks.map((b) => [b.id, b.items.map((i) => i.id)])).toEqual([['sample', ['head', 'accent', 'gap', 'layout', 'compact']]]);
    const gap = blocks[0]!.items[2]!;
    expect([gap.min, gap.max, gap.step, gap.default]).toEqual([0, 100, 1, '4']);
    expect(blocks[0]!.items[3]!.options.map((o) => o.value)).toEqual(['wide', 'narrow']);
  });

  it('keeps separate light and dark values of a themed colour and skips overridden colours', () => {
    const theme: ThemeRecord = { id: 'sample', name: 'Sample', css };
    const root = document.createElement('div');
    const body = document.createElement('div');
    const values = { 'accent#light': '#ff0000', gap: '10', compact: 'true' };
    const light = applyStyleSettings(theme, 'light', values, new Set(), root, body);
    expect(root.style.getPropertyValue('--accent')).toBe('#ff0000');
    expect(body.style.getPropertyValue('--gap')).toBe('10px');
    expect([...body.classList].sort()).toEqual(['compact', 'wide']);
    removeStyleSettings(light, root, body);
    expect(body.classList.length).toBe(0);
    applyStyleSettings(theme, 'dark', values, new Set(), root, body);
    expect(root.style.getPropertyValue('--accent')).toBe('#eeeeee');
    root.style.removeProperty('--accent');
    applyStyleSettings(theme, 'dark', values, new Set(['--accent']), root, body);
    expect(root.style.getPropertyValue('--accent')).toBe('');
    expect(settingCounts(theme, { 'accent#dark': '#000', 'accent#light': '#fff', other: 'x' })).toEqual({ total: 4, changed: 1 });
  });
});
