import '../editor/dom-test-support';
import { renderMermaidSVG } from 'beautiful-mermaid';
import { describe, expect, it } from 'vitest';
import { ZEVA_PRINT_PALETTE } from '../editor/diagrams/theme';
import { diagramsAsPictures, mixColors, parseColor, resolveSvgColors } from './svg-colors';

describe('diagram colours for drawing', () => {
  it.each([
    ['#fff', [255, 255, 255, 1]], ['#1f1f1f', [31, 31, 31, 1]], ['#00000080', [0, 0, 0, 128 / 255]],
    ['rgb(10, 20, 30)', [10, 20, 30, 1]], ['rgba(10,20,30,.5)', [10, 20, 30, 0.5]], ['transparent', [0, 0, 0, 0]], ['calc(1px)', null],
  ])('reads %s', (text, expected) => {
    expect(parseColor(text)).toEqual(expected);
  });

  it.each([
    ['#000000 50%, #ffffff', '#808080'],
    ['#1f1f1f 3%, #ffffff', '#f8f8f8'],
    ['#ff0000 55%, transparent', 'rgba(255,0,0,0.55)'],
    ['50% #000, #fff', '#808080'],
    ['bogus 10%, #fff', null],
  ])('mixes %s', (args, expected) => {
    expect(mixColors(args)).toBe(expected);
  });

  // What the diagram engine draws: colours as variables of its own, mixed from the theme's.
  const drawn = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" style="--bg:var(--zeva-bg, #ffffff);--fg:var(--zeva-fg, #1f1f1f)">'
    + '<style>\n  @import url(\'https://fonts.example/css\');\n  svg {\n    --_text: var(--fg);\n    --_line: var(--line, color-mix(in srgb, var(--fg) 50%, var(--bg)));\n'
    + '    --_node-fill: var(--surface, color-mix(in srgb, var(--fg) 3%, var(--bg)));\n  }\n  text { fill: var(--_text); }\n</style>'
    + '<rect fill="var(--_node-fill)" stroke="var(--_line)"/><text fill="var(--_text)">A</text></svg>';

  it('leaves no variable and no colour mix in a diagram, with the theme\'s colours', () => {
    const out = resolveSvgColors(drawn, { '--zeva-fg': '#000000', '--zeva-bg': '#ffffff' });
    expect(out).not.toMatch(/var\(|color-mix|@import/);
    expect(out).toContain('<rect fill="#f7f7f7" stroke="#808080"/>');
    expect(out).toContain('<text fill="#000000">A</text>');
    expect(out).toContain('text { fill: #000000; }');
  });

  it('falls back to the colours written in the diagram without a theme', () => {
    const out = resolveSvgColors(drawn);
    expect(out).toContain('<text fill="#1f1f1f">A</text>');
    expect(out).toContain('stroke="#8f8f8f"');
  });

  it('draws what the diagram engine makes with the theme\'s colours: no black boxes, labels and lines in colour', () => {
    const engine = renderMermaidSVG('graph TD\n  A[Write] --> B[Export]', {
      bg: 'var(--zeva-bg, #ffffff)', fg: 'var(--zeva-fg, #1f1f1f)', line: 'var(--zeva-line, #1f1f1f)', accent: 'var(--zeva-accent, #5b7bd5)',
      muted: 'var(--zeva-muted, #6e6e6e)', surface: 'var(--zeva-surface, #f3f3f3)', border: 'var(--zeva-border, #8a8a8a)', font: 'Inter', transparent: true,
    });
    expect(engine).toMatch(/fill="var\(--_node-fill\)"/);
    const out = resolveSvgColors(engine, { ...ZEVA_PRINT_PALETTE, '--zeva-surface': '#fafafa' });
    expect(out).not.toMatch(/var\(|color-mix|@import/);
    expect(out).not.toMatch(/(?:fill|stroke)=""/);
    expect(out).toMatch(/<rect [^>]*fill="#fafafa"[^>]*stroke="#8a8a8a"/);
    expect(out).toMatch(/<text [^>]*fill="#1f1f1f"[^>]*>Write<\/text>/);
    expect(out).toMatch(/<polyline [^>]*stroke="#1f1f1f"/);
  });

  it('turns each drawn diagram into one picture a paginator cannot split, colours resolved', () => {
    const root = document.createElement('div');
    root.innerHTML = '<div class="md-diagram"><div class="md-diagram-body"></div></div>';
    const drawn = renderMermaidSVG('graph LR\n  A[Write] --> B[Export]', { bg: 'var(--zeva-bg, #ffffff)', fg: 'var(--zeva-fg, #1f1f1f)' });
    const svg = document.importNode(new DOMParser().parseFromString(drawn, 'image/svg+xml').documentElement, true) as unknown as SVGSVGElement;
    root.querySelector('.md-diagram-body')!.append(svg);
    const width = Math.round(parseFloat(svg.getAttribute('width')!));
    diagramsAsPictures(root, (s) => s.cloneNode(true) as SVGSVGElement);
    expect(root.querySelector('svg')).toBeNull();
    const img = root.querySelector<HTMLImageElement>('.md-diagram img.md-diagram-picture')!;
    expect(img.getAttribute('width')).toBe(String(width));
    expect(img.alt).toBe('Write Export');
    const src = img.getAttribute('src')!;
    expect(src.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    const markup = decodeURIComponent(src.slice(src.indexOf(',') + 1));
    expect(markup).toContain('>Write</text>');
    expect(markup).not.toMatch(/var\(|color-mix/);
  });
});
