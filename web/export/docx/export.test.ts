import { describe, expect, it, vi } from 'vitest';
import { MemoryWorkspace } from '../../fileops/test-support';
import { dataUrlBlob, docxImageSource } from './export';

describe('images of a Word export', () => {
  it('reads data URLs without fetching them', async () => {
    expect(await dataUrlBlob('data:image/png;base64,iVBORw==')!.arrayBuffer()).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer);
    expect(await dataUrlBlob('data:image/svg+xml,%3Csvg%2F%3E')!.text()).toBe('<svg/>');
    expect(dataUrlBlob('data:image/png;base64,***')).toBeNull();
  });

  it('falls back to the first workspace file with the same lower-cased name, reading the tree once', async () => {
    const workspace = new MemoryWorkspace();
    workspace.put('deep/Photo One.PNG', new Uint8Array([1, 2]));
    const tree = vi.spyOn(workspace, 'tree');
    const source = docxImageSource({ workspace, resolveImage: () => null });
    expect(Array.from(new Uint8Array(await (await source('../x/photo%20one.png?v=2#top'))!.arrayBuffer()))).toEqual([1, 2]);
    expect(await source('missing.png')).toBeNull();
    expect(tree).toHaveBeenCalledTimes(1);
    const resolved = docxImageSource({ workspace, resolveImage: () => 'data:image/gif;base64,R0lG' });
    expect((await resolved('anything.gif'))!.type).toBe('image/gif');
  });
});

describe('SVG pictures of a Word export', () => {
  it('inlines CSS variables with their values, else their fallbacks, nested ones included', async () => {
    const { inlineCssVariables, svgSize } = await import('./images');
    const values: Record<string, string> = { '--zeva-line': ' #123456 ', '--outer': 'var(--zeva-line)' };
    const svg = '<svg><style>.a{fill:var(--zeva-bg, rgb(1, 2, 3))}</style><path stroke="var(--outer)" fill="var(--none)"/></svg>';
    expect(inlineCssVariables(svg, (name) => values[name] ?? '')).toBe('<svg><style>.a{fill:rgb(1, 2, 3)}</style><path stroke="#123456" fill=""/></svg>');
    expect(svgSize('<svg width="12pt" height="2em">')).toEqual({ width: 16, height: 32 });
    expect(svgSize('<svg viewBox="0 0 300 150">')).toEqual({ width: 300, height: 150 });
    expect(svgSize('<svg width="600" viewBox="0 0 300 150">')).toEqual({ width: 600, height: 300 });
    expect(svgSize('<svg>')).toEqual({ width: 800, height: 400 });
  });
});
