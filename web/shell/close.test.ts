import { describe, expect, it, vi } from 'vitest';
import { CloseHandler, type CloseHost } from './close';

function host(over: Partial<CloseHost> = {}) {
  const order: string[] = [];
  const handlers: (() => void)[] = [];
  const base: CloseHost = {
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      order.push(args && Object.keys(args).length ? `${cmd} ${JSON.stringify(args)}` : cmd);
      return null;
    }),
    listen: async (_event, handler) => {
      handlers.push(handler);
      return () => order.push('unlisten');
    },
    runInBackground: () => false,
    flushSession: async () => {
      order.push('flush');
    },
    log: (tag) => order.push(`log ${tag}`),
    ...over,
  };
  return { base, order, fire: () => handlers.forEach((h) => h()) };
}

describe('close handler', () => {
  it('registers, then on a request flushes, unregisters and closes the window', async () => {
    const { base, order } = host();
    const close = new CloseHandler(base);
    await close.install();
    expect(close.installed).toBe(true);
    await close.onCloseRequested();
    expect(order).toEqual([
      'plugin:window|intercept_close {"enabled":true}',
      'flush',
      'unlisten',
      'plugin:window|intercept_close {"enabled":false}',
      'plugin:window|close',
    ]);
    expect(close.closing).toBe(true);
  });

  it('a second request while finishing does nothing; background mode leaves everything be', async () => {
    let release!: () => void;
    const { base, order } = host({ flushSession: () => new Promise<void>((r) => (release = r)) });
    const close = new CloseHandler(base);
    const first = close.onCloseRequested();
    await close.onCloseRequested();
    release();
    await first;
    expect(order.filter((c) => c === 'plugin:window|close')).toHaveLength(1);

    const background = host({ runInBackground: () => true });
    const idle = new CloseHandler(background.base);
    await idle.onCloseRequested();
    expect([idle.closing, background.order]).toEqual([false, []]);
  });

  it('holds the close around a waiting update and still closes when install and flush fail', async () => {
    const { base, order } = host({
      updates: () => ({
        hasPendingInstall: () => true,
        installPending: async () => {
          order.push('install');
          throw new Error('bad signature');
        },
      }),
      flushSession: async () => {
        throw new Error('quota');
      },
    });
    await new CloseHandler(base).onCloseRequested();
    expect(order).toEqual([
      'hold_close {"hold":true}',
      'install',
      'log [update] install on close',
      'hold_close {"hold":false}',
      'log [session] flush on close',
      'plugin:window|intercept_close {"enabled":false}',
      'plugin:window|close',
    ]);
  });

  it('the native event reaches the handler', async () => {
    const { base, order, fire } = host();
    await new CloseHandler(base).install();
    fire();
    await vi.waitFor(() => expect(order).toContain('plugin:window|close'));
  });
});
