// The built-in plugin `calendar`: the calendar panel of the right panel and the command that opens
// today's daily note.
import type { DailyMembers, I18nMembers, LifecycleMembers, UiMembers, VaultMembers } from '../sdk-members';
import type { VelkPluginContext } from '../../sdk/context';
import { builtinExtras } from '../app-extras';
import { Calendar } from './calendar-view';
import './calendar.css';

export const CALENDAR_MANIFEST = {
  id: 'calendar',
  name: 'Calendar',
  nameI18n: { zh: '日历', en: 'Calendar' },
  version: '1.1.0',
  category: 'navigation',
  permissions: ['vault:read', 'workspace'],
  defaultEnabled: true,
} as const;

export const DAILY_SETTINGS_EVENT = 'velk:daily-settings-changed';
export const CALENDAR_REFRESH_EVENT = 'velk:calendar-refresh';

export interface CalendarContext {
  i18n: I18nMembers;
  daily: DailyMembers;
  vault: Pick<VaultMembers, 'exists' | 'on'>;
  ui: Pick<UiMembers, 'panel' | 'command'>;
  lifecycle: LifecycleMembers;
}

/** What the program adds beside the context: saving the calendar's preferences. */
export interface CalendarExtras {
  setPreference?(key: string, value: unknown): void;
  /** Whether daily notes exist, asked where daily notes are written (else the current workspace). */
  existsMany?(paths: string[]): Promise<boolean[]>;
}

/** A calendar element over the context; the compact variant has no review, menu or today button. */
export function createCalendar(ctx: CalendarContext, options: { variant?: 'full' | 'compact' } & CalendarExtras = {}): Calendar {
  const chinese = () => ctx.i18n.language() === 'zh';
  const calendar = new Calendar(document, {
    t: (zh, en) => (chinese() ? zh : en),
    chinese,
    daily: ctx.daily,
    existsMany: options.existsMany ?? ((paths) => Promise.all(paths.map((p) => ctx.vault.exists(p).catch(() => false)))),
    onFiles: (callback) => {
      const offs = (['create', 'delete', 'rename'] as const).map((event) => ctx.vault.on(event, (path, oldPath) => callback(path, oldPath, event)));
      return () => offs.forEach((off) => off());
    },
    ...(options.setPreference ? { setPreference: options.setPreference } : {}),
    variant: options.variant ?? 'full',
  });
  ctx.lifecycle.add(() => calendar.destroy());
  return calendar;
}

export function activateCalendar(ctx: CalendarContext, extras: CalendarExtras = {}): Calendar {
  const t = (zh: string, en: string) => (ctx.i18n.language() === 'zh' ? zh : en);
  const calendar = createCalendar(ctx, extras);
  ctx.ui.panel({
    id: 'calendar',
    name: t('日历', 'Calendar'),
    icon: 'calendar',
    order: 0,
    defaultVisible: true,
    defaultActive: true,
    render: (container) => {
      if (calendar.element.parentElement !== container) container.replaceChildren(calendar.element);
      calendar.draw();
    },
  });
  ctx.ui.command({ id: 'open-today', name: t('打开今天的笔记', "Open today's note"), run: () => ctx.daily.open(new Date(), { confirmCreate: false }) });
  const win = document.defaultView!;
  const recheck = () => calendar.recheck();
  const redraw = () => calendar.draw();
  win.addEventListener(DAILY_SETTINGS_EVENT, recheck);
  win.addEventListener(CALENDAR_REFRESH_EVENT, redraw);
  ctx.lifecycle.add(() => {
    win.removeEventListener(DAILY_SETTINGS_EVENT, recheck);
    win.removeEventListener(CALENDAR_REFRESH_EVENT, redraw);
  });
  return calendar;
}

export const calendarPlugin = {
  manifest: CALENDAR_MANIFEST,
  activate: (ctx: VelkPluginContext) => void activateCalendar(ctx as unknown as CalendarContext, builtinExtras().calendar ?? {}),
};
