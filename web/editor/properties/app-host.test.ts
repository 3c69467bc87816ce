import { describe, expect, it } from 'vitest';
import { cleanPropertyTypes, PropertyHost } from './app-host';

function setup(stored: unknown) {
  const prefs = { propertiesHidden: false, propertiesCollapsed: true };
  const writes: Array<[string, unknown]> = [];
  let saves = 0;
  const host = new PropertyHost({
    prefs: () => prefs,
    savePrefs: () => void saves++,
    workspaceId: () => 'w1',
    noteName: () => 'note',
    notify: () => {},
    views: () => [],
    storage: { get: async () => stored, set: async (k, v) => void writes.push([k, v]) },
  });
  return { host, prefs, writes, saves: () => saves };
}

describe('property host', () => {
  it.each([[null], [[]], ['text'], [{ a: 'nope', b: 3 }]])('treats stored %j as no declared types', (value) => {
    expect(cleanPropertyTypes(value)).toEqual({});
  });

  it('loads, declares and stores types per workspace', async () => {
    const { host, writes } = setup({ due: 'date', junk: 'x' });
    expect(host.propertyTypes()).toEqual({});
    await new Promise((r) => setTimeout(r, 0));
    expect(host.propertyTypes()).toEqual({ due: 'date' });
    host.setPropertyType('n', 'number');
    host.setPropertyType('bad', 'weird');
    expect(writes).toEqual([['velk.property-types:w1', { due: 'date', n: 'number' }]]);
  });

  it('maps display modes onto the two preferences', () => {
    const { host, prefs, saves } = setup({});
    const display = host.editorHost().propertiesDisplay!;
    expect(display()).toBe('collapsed');
    host.togglePropertiesCollapsed();
    expect(display()).toBe('expanded');
    host.setPropertiesDisplay('hidden');
    expect(display()).toBe('hidden');
    host.setPropertiesDisplay('collapsed');
    expect(prefs).toEqual({ propertiesHidden: false, propertiesCollapsed: true });
    expect(saves()).toBe(3);
  });
});
