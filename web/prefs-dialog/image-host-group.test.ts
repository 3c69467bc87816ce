import { beforeEach, describe, expect, it, vi } from 'vitest';
import { prefsTestHost } from './test-host';
import { imageHostGroup, type ImageHostChannel } from './image-host-group';
import type { Workspace } from '../workspace/types';

const makeHost = prefsTestHost;

/** A form like the plugin's: a provider select (after `emptyTries` empty renders). */
function channel(stored: Record<string, unknown>, options: { emptyTries?: number; write?: ImageHostChannel['write'] } = {}) {
  let tries = 0;
  const renderInto = vi.fn(async (element: HTMLElement) => {
    tries++;
    if (tries <= (options.emptyTries ?? 0)) {
      element.replaceChildren();
      return;
    }
    element.innerHTML = '<div class="sdk-settings-row" data-key="provider"><select><option value="vanhe">V</option><option value="s3">S</option></select></div>';
  });
  const write = options.write ?? vi.fn(async () => {});
  return { write, renderInto, stored: async () => stored } satisfies ImageHostChannel;
}

const flush = async (times = 3) => {
  for (let i = 0; i < times; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};
const toggleOf = (box: HTMLElement) => box.querySelector<HTMLInputElement>('input[data-key=image-host-enabled]')!;
const body = (box: HTMLElement) => box.querySelector<HTMLElement>('.prefs-image-host-body')!;

describe('image host group', () => {
  beforeEach(() => document.body.replaceChildren());

  it.each([
    [{ enabled: true }, true],
    [{}, false],
    [{ provider: 's3' }, true],
    [{ enabled: false, provider: 's3' }, false],
  ])('starts the switch from %j as %s', async (stored, on) => {
    const box = imageHostGroup(makeHost(), channel(stored), { retryMs: 1 });
    await flush();
    expect(toggleOf(box).checked).toBe(on);
    expect(body(box).hidden).toBe(!on);
  });

  it('writes the switch through the channel and flips it back on failure', async () => {
    const host = makeHost();
    const write = vi.fn(async () => {
      throw new Error('keyring locked');
    });
    const box = imageHostGroup(host, channel({}, { write }), { retryMs: 1 });
    await flush();
    const toggle = toggleOf(box);
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await flush();
    expect(write).toHaveBeenCalledWith({ enabled: true });
    expect(toggle.checked).toBe(false);
    expect(body(box).hidden).toBe(true);
    expect(host.toast).toHaveBeenCalledWith('keyring locked', { kind: 'error' });
  });

  it('retries the form until it has a select, and gives up after four tries', async () => {
    const late = channel({ enabled: true }, { emptyTries: 2 });
    const box = imageHostGroup(makeHost(), late, { retryMs: 1 });
    await flush(10);
    expect(late.renderInto).toHaveBeenCalledTimes(3);
    expect(box.querySelector('.prefs-image-host-form select')).not.toBeNull();
    // The guide belongs to the Vanhe provider only.
    const guide = box.querySelector<HTMLElement>('.prefs-image-host-guide')!;
    expect(guide.hidden).toBe(false);
    const select = box.querySelector<HTMLSelectElement>('.prefs-image-host-form select')!;
    select.value = 's3';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    expect(guide.hidden).toBe(true);

    const never = channel({ enabled: true }, { emptyTries: 99 });
    const failed = imageHostGroup(makeHost(), never, { retryMs: 1 });
    await flush(12);
    expect(never.renderInto).toHaveBeenCalledTimes(4);
    expect(failed.textContent).toContain('Could not load image host settings: ');
  });

  it('says so when the bridge or the module is missing', async () => {
    expect(imageHostGroup(makeHost(), { stored: async () => ({}) }).textContent).toContain('Image host settings bridge is unavailable.');
    const box = imageHostGroup(makeHost(), { write: async () => {}, stored: async () => ({}) });
    await flush();
    expect(box.textContent).toContain('The image host module is not loaded.');
  });

  it('runs the plugin commands and offers the import only when the other app left its settings', async () => {
    const runCommand = vi.fn((_id: string) => true);
    const workspace = { exists: async (path: string) => path === '.obsidian/plugins/Vanhe/data.json' } as unknown as Workspace;
    const box = imageHostGroup(makeHost({ runCommand, openWorkspace: () => workspace }), channel({ enabled: true }), { retryMs: 1 });
    await flush();
    const buttons = [...box.querySelectorAll<HTMLButtonElement>('.prefs-image-host-connection button')];
    expect(buttons.map((b) => [b.textContent, b.hidden])).toEqual([
      ['Test connection', false],
      ['Import from Obsidian Vanhe', false],
      ['Clear keys', false],
    ]);
    buttons.forEach((b) => b.click());
    expect(runCommand.mock.calls.map(([id]) => id)).toEqual(['image-host:test-upload', 'image-host:import-vanhe', 'image-host:clear-credentials']);

    const none = imageHostGroup(makeHost({ openWorkspace: () => ({ exists: async () => false }) as unknown as Workspace }), channel({}), { retryMs: 1 });
    await flush();
    expect(none.querySelectorAll<HTMLButtonElement>('.prefs-image-host-connection button')[1]!.hidden).toBe(true);
  });
});
