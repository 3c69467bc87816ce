import { describe, expect, it } from 'vitest';
import { closePanel, defaultLayout, moveTab, readLayout, showPanel, storedPlaces, undoClose, type PanelLayout } from './layout';

const known = (id: string) => ['outline', 'links', 'recent'].includes(id);
const tabs = (layout: PanelLayout) => layout.regions.map((r) => r.tabs.join(','));

describe('stored layouts', () => {
  it.each([
    ['not an object', 'x', null],
    ['regions not a list', { regions: {} }, null],
    ['unknown panels dropped, the rest kept', { ratio: 0.3, regions: [{ tabs: ['cal:calendar', 'links'], active: 'cal:calendar' }] }, { ratio: 0.3, regions: [{ tabs: ['links'], active: 'links' }] }],
    ['repeats and a third region dropped', { regions: [{ tabs: ['links', 'links'] }, { tabs: ['links', 'recent'], active: 'recent' }, { tabs: ['outline'] }] }, { ratio: 0.5, regions: [{ tabs: ['links'], active: 'links' }, { tabs: ['recent'], active: 'recent' }] }],
    ['ratio outside 0.1–0.9 ignored, inside clamped', { ratio: 0.12, regions: [] }, { ratio: 0.15, regions: [{ tabs: [], active: null }] }],
    ['ratio 0.95 ignored', { ratio: 0.95, regions: [{ tabs: ['outline'] }] }, { ratio: 0.5, regions: [{ tabs: ['outline'], active: 'outline' }] }],
  ])('%s', (_name, stored, expected) => {
    expect(readLayout(stored, known)).toEqual(expected);
  });

  it('remembers the place of a panel that is not installed yet', () => {
    expect(storedPlaces({ regions: [{ tabs: ['links', 'cal:calendar'], active: 'cal:calendar' }] }).get('cal:calendar')).toEqual({ region: 0, index: 1, active: true });
  });
});

describe('panel moves', () => {
  const two: PanelLayout = { ratio: 0.5, regions: [{ tabs: ['outline', 'links', 'recent'], active: 'outline' }] };

  it('drags recent to the lower half of the only region into a new region, and back', () => {
    const split = moveTab(two, 'recent', { kind: 'region', region: 0, lower: true });
    expect(tabs(split)).toEqual(['outline,links', 'recent']);
    const back = moveTab(split, 'recent', { kind: 'region', region: 0, lower: false });
    expect(tabs(back)).toEqual(['outline,links,recent']);
    expect(back.regions[0].active).toBe('recent');
  });

  it.each([
    ['before a tab in its region', { kind: 'tab', region: 0, index: 0, after: false }, ['recent,outline,links']],
    ['after a tab in its region', { kind: 'tab', region: 0, index: 0, after: true }, ['outline,recent,links']],
    ['after the last tab', { kind: 'tab', region: 0, index: 2, after: true }, ['outline,links,recent']],
  ] as const)('reorders %s', (_name, target, expected) => {
    expect(tabs(moveTab(two, 'recent', target))).toEqual(expected);
  });

  it('keeps a lone tab\'s region when dropped on its own lower half', () => {
    const split: PanelLayout = { ratio: 0.5, regions: [{ tabs: ['outline'], active: 'outline' }, { tabs: ['links'], active: 'links' }] };
    expect(moveTab(split, 'links', { kind: 'region', region: 1, lower: true })).toEqual(split);
    const one: PanelLayout = { ratio: 0.5, regions: [{ tabs: ['links'], active: 'links' }] };
    expect(moveTab(one, 'links', { kind: 'region', region: 0, lower: true })).toEqual(one);
    expect(tabs(moveTab(split, 'outline', { kind: 'region', region: 1, lower: true }))).toEqual(['links,outline']);
  });

  it('closes a panel and puts it back at its old place, re-creating its region', () => {
    const split: PanelLayout = { ratio: 0.4, regions: [{ tabs: ['outline', 'recent'], active: 'recent' }, { tabs: ['links'], active: 'links' }] };
    const { layout, closed } = closePanel(split, 'links');
    expect(tabs(layout)).toEqual(['outline,recent']);
    expect(undoClose(layout, closed!)).toEqual(split);
    const first = closePanel(split, 'recent');
    expect(first.layout.regions[0].active).toBe('outline');
    expect(tabs(undoClose(first.layout, first.closed!))).toEqual(['outline,recent', 'links']);
  });

  it('shows a missing panel in the first region as its active tab', () => {
    const shown = showPanel(defaultLayout(), 'recent');
    expect(shown.regions[0]).toEqual({ tabs: ['outline', 'links', 'recent'], active: 'recent' });
    const empty = closePanel(closePanel(defaultLayout(), 'outline').layout, 'links').layout;
    expect(empty.regions).toEqual([{ tabs: [], active: null }]);
  });
});
