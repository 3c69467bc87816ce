// Minimal start of the main window's page: show the work area and reveal the window.
import { invoke, isNativeShell } from '../platform';

export async function startDesktopPage(): Promise<void> {
  let resolveStarted!: () => void;
  window.__velkStarted = new Promise<void>((resolve) => (resolveStarted = resolve));
  const app = document.getElementById('app');
  if (app) app.dataset.shell = 'ready';
  document.getElementById('boot')?.classList.add('is-hidden');
  if (isNativeShell()) {
    // requestAnimationFrame does not run while the window is hidden: never wait for it here.
    await invoke('reveal_main_window').catch((error) => console.warn('[velk] reveal failed:', error));
  }
  document.getElementById('boot')?.remove();
  resolveStarted();
}
