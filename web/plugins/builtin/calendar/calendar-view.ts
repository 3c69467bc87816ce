// The calendar: a month grid with daily-note marks, lunar dates in the Chinese interface, ISO week
// numbers, a header menu and the "On this day" list; the compact variant is a plain month.
import { el } from '../../../ui/dom';
import type { DailyMembers, Unsubscribe } from '../sdk-members';
import { monthGrid, monthTitle, reviewDates, reviewRows, weekdayLabels, type GridDay, type WeekStart } from './grid';
import { lunarDate, lunarDayName, lunarFull, lunarMonthName } from './lunar';

export const EXISTS_TTL_MS = 600_000;
const CLICK_REDRAW_MS = 120;
const FILE_REDRAW_MS = 250;
const DRAW_WINDOWS = 20;

export interface CalendarOptions {
  t(zh: string, en: string): string;
  chinese(): boolean;
  daily: DailyMembers;
  /** Whether each path exists, answered in one batch. */
  existsMany(paths: string[]): Promise<boolean[]>;
  onFiles?(callback: (path: string, oldPath: string | null, event: 'create' | 'delete' | 'rename') => void): Unsubscribe;
  setPreference?(key: string, value: unknown): void;
  /** Opens an existing note (the review rows). */
  openPath?(path: string): void;
  variant?: 'full' | 'compact';
  now?(): Date;
}

interface DrawGlobals { __velkCalendarDrawMs?: number; __velkCalendarDrawWindows?: number[] }

export class Calendar {
  readonly element: HTMLElement;
  private year: number;
  private month: number;
  private readonly cache = new Map<string, { exists: boolean; at: number }>();
  private token = 0;
  private pendingBatch = false;
  private fileTimer: ReturnType<typeof setTimeout> | null = null;
  private lastDrawAt = 0;
  private readonly off: Unsubscribe[] = [];
  private readonly win: Window;
  private menu: HTMLElement | null = null;

  constructor(private readonly doc: Document, private readonly options: CalendarOptions) {
    this.win = doc.defaultView!;
    const today = this.today();
    this.year = today.getFullYear();
    this.month = today.getMonth();
    this.element = doc.createElement('div');
    this.element.className = `velk-calendar${this.compact ? ' is-compact' : ''}`;
    if (options.onFiles) {
      this.off.push(options.onFiles((path, oldPath, event) => {
        const now = Date.now();
        if (event === 'create') this.cache.set(path, { exists: true, at: now });
        if (event === 'delete') this.cache.set(path, { exists: false, at: now });
        if (event === 'rename') {
          this.cache.set(path, { exists: true, at: now });
          if (oldPath) this.cache.set(oldPath, { exists: false, at: now });
        }
        if (this.fileTimer) clearTimeout(this.fileTimer);
        this.fileTimer = setTimeout(() => {
          this.fileTimer = null;
          this.draw();
        }, FILE_REDRAW_MS);
      }));
    }
  }

  private get compact(): boolean {
    return this.options.variant === 'compact';
  }

  private today(): Date {
    return this.options.now?.() ?? new Date();
  }

  destroy(): void {
    for (const off of this.off.splice(0)) off();
    if (this.fileTimer) clearTimeout(this.fileTimer);
    this.menu?.remove();
    this.element.remove();
  }

  /** Forgets what is known about note existence (daily-note settings changed). */
  recheck(): void {
    this.cache.clear();
    this.draw();
  }

  show(year: number, month: number): void {
    const d = new Date(year, month, 1);
    this.year = d.getFullYear();
    this.month = d.getMonth();
    this.draw();
  }

  private settings(): { weekStart: WeekStart; weeks: boolean; lunar: boolean } {
    if (this.compact) return { weekStart: 'monday', weeks: false, lunar: false };
    const o = this.options.daily.calendarOptions();
    return { weekStart: o.weekStart === 'sunday' ? 'sunday' : 'monday', weeks: o.showWeekNumbers === true, lunar: o.showLunar === true && this.options.chinese() };
  }

  private known(path: string): boolean | undefined {
    const hit = this.cache.get(path);
    if (!hit || Date.now() - hit.at > EXISTS_TTL_MS) return undefined;
    return hit.exists;
  }

  /** Asks for every unknown path at once; the grid is drawn again when the answers arrive. */
  private fetchMissing(paths: string[]): void {
    const missing = [...new Set(paths)].filter((p) => this.known(p) === undefined);
    if (!missing.length || this.pendingBatch) return;
    this.pendingBatch = true;
    void this.options.existsMany(missing).then((answers) => {
      const now = Date.now();
      missing.forEach((p, i) => this.cache.set(p, { exists: answers[i] === true, at: now }));
    }, () => {
      const now = Date.now();
      for (const p of missing) this.cache.set(p, { exists: false, at: now });
    }).finally(() => {
      this.pendingBatch = false;
      this.draw();
    });
  }

  private pathOf(date: Date): string | null {
    try {
      return this.options.daily.path(date);
    } catch {
      return null;
    }
  }

  /** Draws the month; a draw overtaken by a newer one is dropped. */
  draw(): void {
    const token = ++this.token;
    const started = performance.now();
    const s = this.settings();
    const today = this.today();
    const paths: string[] = [];
    const review = this.compact ? [] : reviewDates(today, this.options.t);
    for (const entry of review) {
      const p = this.pathOf(entry.date);
      if (p) paths.push(p);
    }
    const parts: HTMLElement[] = [this.drawHead(today), this.drawGrid(s, today, paths)];
    const box = this.compact ? null : this.drawReview(review);
    if (box) parts.push(box);
    if (token !== this.token) return;
    this.element.replaceChildren(...parts);
    this.fetchMissing(paths);
    const globals = this.win as unknown as DrawGlobals;
    globals.__velkCalendarDrawMs = performance.now() - started;
    if (this.lastDrawAt) {
      const windows = (globals.__velkCalendarDrawWindows ??= []);
      windows.push(started - this.lastDrawAt);
      if (windows.length > DRAW_WINDOWS) windows.splice(0, windows.length - DRAW_WINDOWS);
    }
    this.lastDrawAt = started;
  }

  /** The month's title and the previous, today and next buttons; its context menu holds the settings. */
  private drawHead(today: Date): HTMLElement {
    const { t } = this.options;
    const doc = this.doc;
    const head = el(doc, 'div', 'cal-head');
    const title = el(doc, 'div', 'cal-title', monthTitle(this.year, this.month, this.options.chinese()));
    const nav = el(doc, 'div', 'cal-nav');
    const navButton = (text: string, label: string, cls: string, run: () => void) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = cls;
      b.textContent = text;
      b.title = label;
      b.setAttribute('aria-label', label);
      b.addEventListener('click', run);
      return b;
    };
    nav.append(navButton('‹', t('上个月', 'Previous month'), 'cal-prev', () => this.show(this.year, this.month - 1)));
    if (!this.compact) nav.append(navButton(t('今天', 'Today'), t('今天', 'Today'), 'cal-today', () => this.show(today.getFullYear(), today.getMonth())));
    nav.append(navButton('›', t('下个月', 'Next month'), 'cal-next', () => this.show(this.year, this.month + 1)));
    head.append(title, nav);
    if (!this.compact) head.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      this.openMenu(event.clientX, event.clientY);
    });
    return head;
  }

  /** The weekday row and one button per day (week numbers when set); each day's note path goes into `paths`. */
  private drawGrid(s: ReturnType<Calendar['settings']>, today: Date, paths: string[]): HTMLElement {
    const doc = this.doc;
    const table = el(doc, 'div', `cal-grid${s.weeks ? ' has-weeks' : ''}`);
    if (s.weeks) table.append(el(doc, 'div', 'cal-weekday cal-week-head', 'W'));
    for (const label of weekdayLabels(s.weekStart, this.options.chinese())) table.append(el(doc, 'div', 'cal-weekday', label));
    const todayKey = today.toDateString();
    for (const week of monthGrid(this.year, this.month, s.weekStart, this.compact)) {
      if (s.weeks) table.append(el(doc, 'div', 'cal-week', String(week.week)));
      for (const day of week.days) {
        const path = this.pathOf(day.date);
        if (path) paths.push(path);
        table.append(this.dayCell(day, path, s.lunar, todayKey));
      }
    }
    return table;
  }

  private dayCell(day: GridDay, path: string | null, lunarShown: boolean, todayKey: string): HTMLElement {
    const doc = this.doc;
    const cell = doc.createElement('button');
    cell.type = 'button';
    const classes = ['cal-day'];
    if (day.outside) classes.push('is-outside');
    if (day.weekend) classes.push('is-weekend');
    if (day.date.toDateString() === todayKey) classes.push('is-today');
    if (path && this.known(path)) classes.push('has-note');
    cell.className = classes.join(' ');
    cell.append(el(doc, 'span', 'cal-num', String(day.date.getDate())));
    let tip = path ?? '';
    if (lunarShown) {
      const lunar = lunarDate(day.date);
      if (lunar) {
        cell.append(el(doc, 'span', `cal-lunar${lunar.day === 1 ? ' is-month' : ''}`, lunar.day === 1 ? lunarMonthName(lunar) : lunarDayName(lunar.day)));
        tip = `${tip}（${lunarFull(lunar)}）`;
      }
    }
    cell.title = tip;
    const date = day.date;
    cell.addEventListener('click', () => {
      void this.options.daily.open(date, { confirmCreate: true }).finally(() => setTimeout(() => {
        if (path) this.cache.delete(path);
        this.draw();
      }, CLICK_REDRAW_MS));
    });
    return cell;
  }

  /** The "on this day" rows of the notes that exist; null when there are none. */
  private drawReview(review: ReturnType<typeof reviewDates>): HTMLElement | null {
    const doc = this.doc;
    const rows = reviewRows(review, (d) => this.pathOf(d), (p) => this.known(p) === true);
    if (!rows.length) return null;
    const box = el(doc, 'div', 'cal-review');
    box.append(el(doc, 'div', 'cal-review-title', this.options.t('回顾', 'On this day')));
    for (const row of rows) {
      const b = el(doc, 'button', 'cal-review-row');
      b.type = 'button';
      b.append(el(doc, 'span', 'cal-review-label', row.label), el(doc, 'span', 'cal-review-path', row.path));
      const date = review.find((e) => this.pathOf(e.date) === row.path)!.date;
      b.addEventListener('click', () => {
        if (this.options.openPath) this.options.openPath(row.path);
        else void this.options.daily.open(date, { confirmCreate: false });
      });
      box.append(b);
    }
    return box;
  }

  private openMenu(x: number, y: number): void {
    const { t } = this.options;
    const doc = this.doc;
    this.menu?.remove();
    const o = this.options.daily.calendarOptions();
    const menu = doc.createElement('div');
    menu.className = 'cal-menu';
    menu.style.left = `${x}px`;
    menu.style.top = `${y}px`;
    const item = (label: string, checked: boolean, run: () => void) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = `cal-menu-item${checked ? ' is-checked' : ''}`;
      b.textContent = `${checked ? '✓ ' : ''}${label}`;
      b.addEventListener('click', () => {
        close();
        run();
        this.draw();
      });
      menu.append(b);
    };
    const save = (key: string, value: unknown) => this.options.setPreference?.(key, value);
    menu.append(Object.assign(doc.createElement('div'), { className: 'cal-menu-label', textContent: t('每周起始日', 'Week starts on') }));
    item(t('周一', 'Monday'), o.weekStart !== 'sunday', () => save('calendarWeekStart', 'monday'));
    item(t('周日', 'Sunday'), o.weekStart === 'sunday', () => save('calendarWeekStart', 'sunday'));
    item(t('显示周数', 'Show week numbers'), o.showWeekNumbers, () => save('calendarShowWeekNumbers', !o.showWeekNumbers));
    if (this.options.chinese()) item('显示农历', o.showLunar, () => save('calendarShowLunar', !o.showLunar));
    const close = () => {
      menu.remove();
      if (this.menu === menu) this.menu = null;
      doc.removeEventListener('pointerdown', outside, true);
    };
    const outside = (event: Event) => {
      if (!menu.contains(event.target as Node)) close();
    };
    doc.addEventListener('pointerdown', outside, true);
    doc.body.append(menu);
    this.menu = menu;
  }
}
