import { describe, expect, it } from 'vitest';
import { pluginGrants, settingsChannel } from './context-bridges';

describe('plugin context bridges', () => {
  it('finds nothing before the context publishes its functions', () => {
    const win = {} as Window;
    expect(settingsChannel(win)).toBeNull();
    const grants = pluginGrants(win, null);
    expect([grants.networkList, grants.networkSet, grants.revokeTools]).toEqual([undefined, undefined, undefined]);
  });

  it('reaches the published functions at the time of use', async () => {
    const calls: unknown[][] = [];
    const win = {
      __sdkSettingsSchema: (id: string) => [id],
      __sdkSettingsInto: (id: string, element: HTMLElement) => calls.push(['into', id, element.tagName]),
      __velkPluginNet: { list: (id: string) => [`${id}.example`], set: (id: string, patterns: string[]) => calls.push(['set', id, patterns]) },
    } as unknown as Window;
    const channel = settingsChannel(win)!;
    expect(channel.schema('p')).toEqual(['p']);
    expect(channel.open).toBeUndefined();
    await channel.into!('p', document.createElement('div'));
    const revoked: string[] = [];
    const grants = pluginGrants(win, async () => (id) => revoked.push(id));
    expect(await grants.networkList!('p')).toEqual(['p.example']);
    grants.networkSet!('p', []);
    await grants.revokeTools!('p');
    expect(calls).toEqual([['into', 'p', 'DIV'], ['set', 'p', []]]);
    expect(revoked).toEqual(['p']);
    await expect(pluginGrants(win, async () => null).revokeTools!('p')).rejects.toThrow('The external tools module is not loaded.');
  });
});
