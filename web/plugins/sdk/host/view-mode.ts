// Reading and focus modes for plugins. They are preferences the view commands flip; plugins
// that listen hear of a change after the click or key that caused it.
import type { SdkHost } from '../types';
import { Listeners } from './listeners';
import type { HostScope } from './scope';

type ViewMode = { reading: boolean; focus: boolean };

export function viewModeHost({ app, doc }: HostScope): Pick<NonNullable<SdkHost['ui']>, 'viewMode' | 'setViewMode' | 'onViewModeChange'> {
  const viewMode = (): ViewMode => ({ reading: app.prefs.readingMode === true, focus: app.prefs.focusMode === true });
  const listeners = new Listeners<[ViewMode]>();
  let last = viewMode();
  const check = () => {
    const now = viewMode();
    if (now.reading === last.reading && now.focus === last.focus) return;
    last = now;
    listeners.emit(now);
  };
  const scheduleCheck = () => void setTimeout(check, 0);
  return {
    viewMode: () => viewMode(),
    setViewMode: (mode) => {
      const now = viewMode();
      if (typeof mode.reading === 'boolean' && mode.reading !== now.reading) app.run('view.readingMode');
      if (typeof mode.focus === 'boolean' && mode.focus !== now.focus) app.run('view.focus');
      check();
    },
    onViewModeChange: (listener) => {
      if (!listeners.size) {
        last = viewMode();
        for (const type of ['click', 'keydown']) doc.addEventListener(type, scheduleCheck, true);
      }
      const off = listeners.add(listener);
      return () => {
        off();
        if (!listeners.size) for (const type of ['click', 'keydown']) doc.removeEventListener(type, scheduleCheck, true);
      };
    },
  };
}
