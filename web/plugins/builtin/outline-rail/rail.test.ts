import { afterEach, describe, expect, it, vi } from 'vitest';
import { headingOutline } from '../../../markdown/syntax';
import type { OutlineContext } from '../context';
import { OutlineRail } from './rail';
import { RAIL_STATE_KEY } from './state';

const rails: OutlineRail[] = [];
afterEach(() => rails.splice(0).forEach((r) => r.destroy()));

function fakeContext(initial: string) {
  let text = initial;
  const notices: string[] = [];
  const copied: string[] = [];
  const jumps: number[] = [];
  const ctx = {
    active: {
      headings: () => headingOutline(text.split('\n')).map((h) => ({ level: h.level, text: h.text, pos: h.offset, line: h.line })),
      scrollPos: () => 0,
      text: () => text,
      replaceRange: (from: number, to: number, insert: string) => void (text = text.slice(0, from) + insert + text.slice(to)),
      jumpTo: (pos: number) => void jumps.push(pos),
      scrollTo: () => {},
    },
    ui: { notice: (m: string) => void notices.push(m), copy: async (t: string) => void copied.push(t) },
  } as unknown as OutlineContext;
  return { ctx, notices, copied, jumps, text: () => text };
}

function railOf(text: string, storage = new Map<string, string>()) {
  const env = fakeContext(text);
  const store = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v), removeItem: (k: string) => void storage.delete(k) };
  const rail = new OutlineRail(document.body, {
    ctx: env.ctx, storage: store, coarse: false, setPreference: () => {},
    prefs: { position: 'right', tickLevel: false, hover: 'tip', collapsed: 'auto', wrap: true },
  });
  rails.push(rail);
  rail.rebuild();
  return { rail, env, storage };
}

const big = Array.from({ length: 1000 }, (_, i) => `${i % 2 ? '###' : '##'} H${i}\nbody ${i}`).join('\n');

describe('the outline rail', () => {
  it('shows 600 sampled items of 1,000 headings and copies all 1,000', async () => {
    const { rail, env } = railOf(big);
    const items = [...rail.element.querySelectorAll<HTMLElement>('.outline-rail-item')];
    expect(items).toHaveLength(600);
    expect(items[2]!.getAttribute('aria-label')).toBe('H3');
    expect(items[2]!.className).toBe('outline-rail-item lv-2');
    expect(items[0]!.className).toBe('outline-rail-item lv-1 strong active');
    expect(items[0]!.getAttribute('aria-current')).toBe('location');
    expect(items[0]!.querySelector('.outline-rail-level')!.textContent).toBe('H2');
    await rail.copyOutline();
    expect(env.copied[0]!.split('\n')).toHaveLength(1000);
    expect(env.notices).toEqual(['Outline copied']);
  });

  it('says so when there is nothing to copy; an empty note marks the rail empty', async () => {
    const { rail, env } = railOf('just text');
    await rail.copyOutline();
    expect(env.notices).toEqual(['No headings in this document']);
    expect(rail.element.classList.contains('empty')).toBe(true);
  });

  it('pins, closes to the launcher and hides, storing each state', () => {
    const { rail, storage } = railOf('# A\n# B');
    rail.pin(true);
    expect(rail.element.classList.contains('open')).toBe(true);
    rail.close();
    expect([...rail.element.classList].filter((c) => ['open', 'closed', 'pinned'].includes(c)).sort()).toEqual(['closed', 'pinned']);
    rail.hide();
    expect(JSON.parse(storage.get(RAIL_STATE_KEY)!)).toMatchObject({ pinned: true, closed: true, hidden: true });
    rail.show();
    expect(rail.element.classList.contains('hidden')).toBe(false);
  });

  it('drops a section by the full heading list and refuses a drop inside itself', () => {
    const { rail, env } = railOf('# A\na\n## A1\n# B\nb');
    expect(rail.dropSection(2, 0, false)).toBe(true);
    expect(env.text()).toBe('# B\nb\n# A\na\n## A1');
    expect(env.jumps).toEqual([0]);
    expect(rail.dropSection(1, 2, false)).toBe(false);
    expect(env.notices).toEqual(['Cannot move a section inside itself']);
  });

  it('previews the card from a closed rail after 360 ms on the launcher; Escape ends the preview first', () => {
    vi.useFakeTimers();
    try {
      const { rail } = railOf('# A\n# B');
      rail.collapseToIcon();
      const launcher = rail.element.querySelector('.outline-rail-launcher')!;
      launcher.dispatchEvent(new Event('pointerenter'));
      vi.advanceTimersByTime(300);
      expect(rail.element.classList.contains('open')).toBe(false);
      vi.advanceTimersByTime(100);
      expect([...rail.element.classList].filter((c) => ['open', 'closed', 'is-icon-preview'].includes(c)).sort()).toEqual(['closed', 'is-icon-preview', 'open']);
      rail.element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect(rail.element.classList.contains('open')).toBe(false);
      expect(rail.element.classList.contains('closed')).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens the right-click menu once per 500 ms; its Pin opens the card', () => {
    const { rail } = railOf('# A\n# B');
    rail.element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    const labels = () => [...document.querySelectorAll('.outline-rail-menu-item')].map((b) => b.textContent);
    expect(labels().slice(0, 3)).toEqual(['Copy', 'Pin', 'Move left']);
    rail.element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(document.querySelectorAll('.outline-rail-menu')).toHaveLength(1);
    (document.querySelectorAll('.outline-rail-menu-item')[1] as HTMLElement).click();
    expect(document.querySelector('.outline-rail-menu')).toBeNull();
    expect(rail.element.classList.contains('open')).toBe(true);
  });
});
