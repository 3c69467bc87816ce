import { describe, expect, it } from 'vitest';
import { mountViewTabs } from './view-tabs';
import { PluginViewRegistry } from './views';

describe('plugin view tabs', () => {
  it('follow the open views at the end of the strip; a document tab steps back from a view', () => {
    const strip = document.createElement('div');
    const docTab = document.createElement('div');
    docTab.className = 'tab active';
    strip.append(docTab);
    const layer = document.createElement('div');
    const views = new PluginViewRegistry({ document, layer: () => layer, session: null });
    mountViewTabs(views, { strip: () => strip });
    views.register('p:board', { id: 'board', name: 'Board', multiInstance: true, render: () => {} });
    views.open('p:board', { instanceId: 'a', title: 'A' });
    views.open('p:board', { instanceId: 'b', title: 'B' });
    const tabs = () => [...strip.querySelectorAll<HTMLElement>('.plugin-view-tab')];
    expect(tabs().map((t) => [t.textContent, t.classList.contains('active')])).toEqual([['A×', false], ['B×', true]]);
    expect(strip.classList.contains('has-active-view')).toBe(true);
    tabs()[0]!.click();
    expect(views.active().id).toBe('p:board::a');
    docTab.click();
    expect(views.active().kind).not.toBe('plugin');
    expect(strip.classList.contains('has-active-view')).toBe(false);
    tabs()[1]!.querySelector<HTMLElement>('.tab-close')!.click();
    expect(tabs().map((t) => t.textContent)).toEqual(['A×']);
    expect(strip.lastElementChild).toBe(tabs()[0]);
  });
});
