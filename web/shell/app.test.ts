import { afterEach, expect, it, vi } from 'vitest';
import { computePlatformFlags } from '../platform/flags';
import { VelkApp } from './app';
import { LANGUAGE_CHOOSER_CLASS } from './language-chooser';

const flags = computePlatformFlags({
  userAgent: 'Mozilla/5.0 (X11; Linux x86_64)',
  platform: 'Linux x86_64',
  maxTouchPoints: 0,
  hasBridge: true,
  matches: () => false,
  standalone: false,
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

it('on a first start in neither Chinese nor English shows the chooser inside the window chrome, and nothing else starts', async () => {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-FR', 'de']);
  const invoke = vi.fn(async () => null);
  const app = new VelkApp({ flags, invoke });
  const root = document.body.appendChild(document.createElement('div'));
  const painted = vi.fn();
  window.addEventListener('velk:shell-painted', painted, { once: true });
  await app.start(root);
  expect(root.querySelectorAll('.titlebar .window-controls .window-control')).toHaveLength(3);
  expect(painted).toHaveBeenCalledOnce();
  expect(document.querySelector(`.${LANGUAGE_CHOOSER_CLASS} [role="dialog"]`)).not.toBeNull();
  expect(app.commands.size).toBe(0);
});

it('background work of the start waits for the shell on view or for the note handed over at launch', async () => {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
  // No cap within the test: only the shell and the handed-over note let the work run.
  const app = new VelkApp({ flags, invoke: vi.fn(async () => null), startupSettleCapMs: 600_000 });
  await app.start(document.body.appendChild(document.createElement('div')));
  const ran = vi.fn(async () => 'done');
  const task = app.runBackgroundTask('probe', ran);
  const styling = vi.fn(async () => 'styled');
  const shellTask = app.runBackgroundTask('shell probe', styling, 'shell');
  await new Promise((resolve) => setTimeout(resolve, 200));
  expect(ran).not.toHaveBeenCalled();
  expect(styling).not.toHaveBeenCalled();
  // Work that only waits for the shell runs once the shell is on view.
  app.markShellRevealed();
  expect(await shellTask).toBe('styled');
  expect(ran).not.toHaveBeenCalled();
  app.markLaunchFilesTaken();
  expect(await task).toBe('done');
});
