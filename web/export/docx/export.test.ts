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
