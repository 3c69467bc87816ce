import { describe, expect, it, vi } from 'vitest';
import { activeHost } from './active';
import type { ActiveEvents } from './active-events';
import type { HostScope } from './scope';

function hostFor(state: { protected: boolean; userLocked: boolean }) {
  const doc = { location: { kind: 'workspace', path: 'a.md' } };
  const save = vi.fn(async () => true);
  const app = {
    doc,
    save,
    workbench: {
      isProtected: () => state.protected,
      isUserLocked: () => state.userLocked,
      isReadonly: () => state.protected || state.userLocked,
    },
  };
  return { active: activeHost({ app } as unknown as HostScope, { version: () => 1 } as unknown as ActiveEvents), save };
}

describe('saving the active document for a plugin', () => {
  it.each([
    ['a built-in document', { protected: true, userLocked: false }, '只读文档不能保存'],
    ['a built-in document the user locked too', { protected: true, userLocked: true }, '只读文档不能保存'],
    ['a document the user locked', { protected: false, userLocked: true }, '文档已锁定'],
  ])('refuses %s with its own error and writes nothing', async (_name, state, error) => {
    const { active, save } = hostFor(state);
    await expect(active.save!()).resolves.toEqual({ ok: false, error });
    expect(save).not.toHaveBeenCalled();
  });
});
