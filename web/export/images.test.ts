import { describe, expect, it } from 'vitest';
import type { Workspace } from '../workspace/types';
import { workspaceImageResolver } from './images';

const stored: Record<string, Blob> = {
  'Notes/img/a b.png': new Blob([new Uint8Array([1, 2])]),
  'assets/logo.svg': new Blob(['<svg/>'], { type: 'image/svg+xml' }),
};
const workspace = { readBlob: async (path: string) => stored[path] ?? null } as unknown as Workspace;
const resolve = workspaceImageResolver(workspace, 'Notes/plan.md');

describe('image resolver of exports', () => {
  it.each([
    ['relative to the note, percent-encoded, typed by its extension', 'img/a%20b.png?v=2', 'data:image/png;base64,AQI='],
    ['from the workspace root', '/assets/logo.svg', `data:image/svg+xml;base64,${btoa('<svg/>')}`],
    ['climbing out of the note folder', '../assets/logo.svg', `data:image/svg+xml;base64,${btoa('<svg/>')}`],
    ['above the workspace', '../../x.png', null],
    ['missing', 'img/none.png', null],
    ['an address', 'https://example.com/a.png', 'https://example.com/a.png'],
  ])('%s', async (_name, src, expected) => {
    expect(await resolve(src)).toBe(expected);
  });

  it('outside a workspace leaves relative images alone', async () => {
    expect(await workspaceImageResolver(null, '')('img/a.png')).toBeNull();
  });
});

describe('image resolver of exports: the link index finds images by name anywhere', () => {
  const files: Record<string, Blob> = { 'attachments/Engelbart.jpg': new Blob([new Uint8Array([9])]), 'Notes/logo.png': new Blob([new Uint8Array([7])]) };
  const space = { readBlob: async (path: string) => files[path] ?? null } as unknown as Workspace;
  const index = (reference: string) => ({ 'Engelbart.jpg': 'attachments/Engelbart.jpg', 'plan': 'Notes/plan.md' } as Record<string, string>)[reference] ?? null;

  it.each([
    ['a bare name in another folder', 'Engelbart.jpg', 'data:image/jpeg;base64,CQ=='],
    ['the note folder before the index', 'logo.png', 'data:image/png;base64,Bw=='],
    ['a name the index gives a note for is no image', 'plan', null],
  ])('%s', async (_name, src, expected) => {
    expect(await workspaceImageResolver(space, 'Notes/plan.md', '', index)(src)).toBe(expected);
  });

  it('without the index, a name in another folder is not found', async () => {
    expect(await workspaceImageResolver(space, 'Notes/plan.md')('Engelbart.jpg')).toBeNull();
  });
});
