import { afterEach, expect, it, vi } from 'vitest';
import { copyText } from './copy-text';

afterEach(() => vi.restoreAllMocks());

it('uses the clipboard where there is one, else copies a selection', async () => {
  const writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  const exec = vi.fn((_command: string) => true);
  Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
  await copyText('one');
  expect(writeText).toHaveBeenCalledWith('one');
  expect(exec).not.toHaveBeenCalled();

  // No clipboard (an insecure context): the selected field's text is copied, the field goes.
  Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
  let selected = '';
  exec.mockImplementation(() => {
    const field = document.activeElement instanceof HTMLTextAreaElement ? document.activeElement : document.querySelector('textarea');
    selected = field?.value ?? '';
    return true;
  });
  await copyText('two');
  expect(exec).toHaveBeenCalledWith('copy');
  expect(selected).toBe('two');
  expect(document.querySelector('textarea')).toBeNull();

  exec.mockReturnValue(false);
  await expect(copyText('three')).rejects.toThrow('no clipboard');
});
