import { afterEach, expect, it } from 'vitest';
import { installCommands } from './index';
import { LINUX_DESKTOP, testHost } from './test-host';

let unbind = () => undefined as void;
afterEach(() => unbind());

it('installs the registry and the key listeners', async () => {
  const host = testHost(LINUX_DESKTOP);
  const installed = installCommands(host);
  unbind = installed.unbind;
  await installed.ready;
  const { registry } = installed;
  expect(registry.map.size).toBe(227);
  const ran: string[] = [];
  registry.add('help.about', 'About Velk', () => void ran.push('about'));
  expect(registry.run('help.about')).toBe(true);
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'F1', code: 'F1', bubbles: true, cancelable: true }));
  expect(host.toasts.map((t) => t.message)).toEqual(['Command help.manual has no action.']);
  registry.map.delete('help.about');
  expect(registry.run('help.about')).toBe(false);
  expect(ran).toEqual(['about']);
  installed.unbind();
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'F1', code: 'F1', bubbles: true, cancelable: true }));
  expect(host.toasts).toHaveLength(1);
});
