import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, MobileListHistory } from './list-state';

function storage() {
  const data = new Map<string, string>();
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

describe('MobileListHistory', () => {
  it('remembers folders per workspace and goes back to the earlier list with its scroll', () => {
    const store = storage();
    const list = new MobileListHistory(store);
    list.show('ws', { source: 'folder', dir: 'journal' });
    list.current.scrollTop = 640;
    list.show('ws', { source: 'tag', tag: 'work' });
    expect(list.current).toMatchObject({ source: 'tag', dir: '', tag: 'work' });
    expect(store.data.get('velk.mobile.dir.ws')).toBe('journal');
    expect(list.back()).toMatchObject({ source: 'folder', dir: 'journal', scrollTop: 640 });
    expect(new MobileListHistory(store).storedFolder('ws')).toBe('journal');
  });

  it('keeps no entry for an unchanged list or history "none", and at most fifty', () => {
    const list = new MobileListHistory(null);
    list.show('ws', { source: 'folder', dir: '' });
    list.show('ws', { source: 'recent' }, { history: 'none' });
    expect(list.history).toHaveLength(0);
    for (let i = 0; i < 60; i++) list.show('ws', { source: 'folder', dir: `d${i}` });
    expect(list.history).toHaveLength(HISTORY_LIMIT);
    expect(list.history[0]?.dir).toBe('d9');
  });
});
