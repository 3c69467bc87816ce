import { describe, expect, it } from 'vitest';
import { StatusItemList, statusItemPlugin } from './status-items';

describe('status-item list', () => {
  it('tells a plugin\'s hidden item from a visible, unregistered or foreign one', () => {
    const list = new StatusItemList();
    const a = document.createElement('button');
    const off = list.register('status:velk.x:count', 'X', a);
    list.register('status:other:0', 'Other', document.createElement('button'));
    expect(list.hiddenFor('velk.x', { 'status:velk.x:count': false })).toBe(true);
    expect(list.hiddenFor('velk.x', { 'status:velk.x:count': true })).toBe(false);
    expect(list.hiddenFor('velk.x', { 'status:velk.x:gone': false })).toBe(false);
    expect(list.hiddenFor('velk', { 'status:velk.x:count': false })).toBe(false);
    // A key taken over by a newer element stays when the older one unregisters.
    const b = document.createElement('button');
    list.register('status:velk.x:count', 'X', b);
    off();
    expect(list.list().map((item) => [item.key, item.element === b])).toEqual([['status:velk.x:count', true], ['status:other:0', false]]);
    expect([statusItemPlugin('status:p:ribbon:0'), statusItemPlugin('panel:p')]).toEqual(['p', null]);
  });
});
