import { describe, expect, it } from 'vitest';
import { RightPanel, type RightPanelOptions } from './panel';
import { LinksPanel, type LinkSource } from './links-panel';
import type { LinkRow } from './link-rows';
import type { MenuItem } from '../ui/menu';

function panel(overrides: Partial<RightPanelOptions> = {}) {
  const states: unknown[] = [];
  const p = new RightPanel({
    document, width: 900, tab: 'calendar', visible: true, layout: null,
    renderBuiltin: (id, container) => void (container.textContent = `content of ${id}`),
    openMenu: () => {},
    onStateChange: (s) => void states.push(s),
    ...overrides,
  });
  document.body.replaceChildren(p.element);
  return { p, states };
}

const tabNames = (p: RightPanel) => [...p.element.querySelectorAll('.rp-region')].map((r) => [...r.querySelectorAll('.rp-tab')].map((t) => (t as HTMLElement).dataset.panel).join(','));
const pick = (items: MenuItem[], label: string) => items.find((i) => i.label === label)!;

describe('the right panel', () => {
  it('clamps its width and marks itself for the layout budget', () => {
    const { p } = panel();
    expect(p.width()).toBe(520);
    expect(p.element.hasAttribute('data-right-panel')).toBe(true);
    expect(p.element.dataset.width).toBe('520');
  });

  it('closes the links panel and undoes the close at its old place', () => {
    const { p, states } = panel();
    p.close('links');
    expect(tabNames(p)).toEqual(['outline']);
    const undo = pick(p.tabMenu('outline', 0), 'Undo close: Backlinks & outgoing');
    undo.run!();
    expect(tabNames(p)).toEqual(['outline,links']);
    expect(p.element.querySelector('.rp-content')?.textContent).toBe('content of links');
    expect(states.length).toBe(2);
  });

  it('hides when the active tab of the last region is clicked and comes back the same', () => {
    const { p } = panel({ layout: { ratio: 0.3, regions: [{ tabs: ['outline'] }, { tabs: ['links', 'recent'], active: 'recent' }] } });
    const before = p.layout();
    (p.element.querySelectorAll<HTMLElement>('.rp-region')[1].querySelector('.rp-tab.is-active') as HTMLElement).click();
    expect(p.visible()).toBe(false);
    expect(p.element.hasAttribute('data-closed')).toBe(true);
    p.show();
    expect(p.layout()).toEqual(before);
  });

  it('shows a late plugin panel at its stored place and lists it in the Add panel menu', () => {
    const { p } = panel({ layout: { regions: [{ tabs: ['links', 'cal:calendar', 'outline'], active: 'cal:calendar' }] } });
    expect(tabNames(p)).toEqual(['links,outline']);
    p.addPanel('cal:calendar', { name: 'Calendar', render: () => { throw new Error('render failed'); } });
    expect(tabNames(p)).toEqual(['links,cal:calendar,outline']);
    expect(p.layout().regions[0].active).toBe('cal:calendar');
    return Promise.resolve().then(() => {
      expect(p.element.querySelector('.rp-error')?.textContent).toBe('render failed');
      expect(p.addMenu(0).map((i) => [i.label, i.checked])).toEqual([['Outline', true], ['Backlinks & outgoing', true], ['Recent files', false], ['Calendar', true]]);
    });
  });

  it('takes a workspace scene: regions, ratio, width, tab and visibility', () => {
    const { p, states } = panel();
    p.applyScene({ open: false, tab: 'recent', regions: [{ tabs: ['recent'] }, { tabs: ['links', 'nope'] }], ratio: 0.3, width: 100 });
    expect([p.visible(), p.tab(), p.width(), tabNames(p), p.layout().ratio]).toEqual([false, 'recent', 180, ['recent', 'links'], 0.3]);
    expect(states).toHaveLength(1);
  });

  it('moves tabs between regions through a drop', () => {
    const { p } = panel();
    p.moveTab('links', { kind: 'region', region: 0, lower: true });
    expect(tabNames(p)).toEqual(['outline', 'links']);
    p.moveTab('links', { kind: 'tab', region: 0, index: 0, after: false });
    expect(tabNames(p)).toEqual(['links,outline']);
  });
});

describe('the links panel', () => {
  const row = (i: number): LinkRow => ({ path: `n${i}.md`, label: `n${i}`, resolved: true, line: i, context: `ctx ${i}`, count: 1 });

  it('shows 200 of 350 backlinks, marks unresolved targets and opens a source at its line', () => {
    const opened: [string, number][] = [];
    const source: LinkSource = {
      activePath: () => 'a.md',
      backlinks: () => Array.from({ length: 350 }, (_, i) => row(i)),
      outgoing: () => [{ ...row(0), path: 'gone', resolved: false }],
      open: (path, line) => void opened.push([path, line]),
    };
    const panel = new LinksPanel(document, source, null);
    panel.render();
    const back = panel.element.querySelector('[data-section="backlinks"]')!;
    expect(back.querySelectorAll('.rp-item').length).toBe(200);
    expect(back.querySelector('.rp-section-count')?.textContent).toBe('350');
    expect(back.querySelector('.rp-more')?.textContent).toBe('Showing the first 200 of 350');
    expect(panel.element.querySelector('[data-section="outgoing"] .rp-item')?.classList.contains('rp-item-unresolved')).toBe(true);
    (back.querySelectorAll<HTMLElement>('.rp-item')[7]).click();
    expect(opened).toEqual([['n7.md', 7]]);
  });

  it('says when no note is open and when there are no links', () => {
    let path: string | null = null;
    const panel = new LinksPanel(document, { activePath: () => path, backlinks: () => [], outgoing: () => [], open: () => {} }, null);
    panel.render();
    expect(panel.element.textContent).toBe('No document open');
    path = 'a.md';
    panel.render();
    expect(panel.element.textContent).toBe('No backlinks or outgoing links');
  });
});
