// Every dialog the page builds by hand behaves like the shared modal: Tab stays inside,
// Escape closes it, and the focus goes back to where it was.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openDialog } from '../commands/dialog';
import { plainDialogs } from '../documents/history-dialog';
import { openDiagramViewer } from '../editor/diagrams/toolbar';
import { openImageViewer } from '../editor/images/lightbox';
import { openPalette } from '../editor/palette/palette';
import { Modal } from '../plugins/compat/dialogs';
import { confirm, openModalCount } from '../ui/modal';

const key = (target: EventTarget, k: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }));

const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';

const dialogs: [string, string, () => unknown][] = [
  ['the shell sheet', '.velk-modal', () => openDialog(document, { title: 'Keys', body: 'text', buttons: [{ label: 'OK', value: 1, primary: true }] })],
  ['the plain confirm', '.velk-doc-modal', () => plainDialogs(document).confirm({ title: 'Sure?', body: 'text', confirmLabel: 'Yes' })],
  ['a plugin dialog', '.plugin-dialog', () => {
    const dialog = new Modal();
    dialog.modalEl.classList.add('plugin-dialog');
    dialog.contentEl.append(Object.assign(document.createElement('input'), { className: 'field' }));
    dialog.open();
  }],
  ['the image viewer', '.velk-lightbox', () => openImageViewer([{ src: PIXEL, alt: 'a' }, { src: PIXEL, alt: 'b' }], 0)],
  ['the diagram viewer', '.md-diagram-viewer', () => openDiagramViewer(document.createElement('div'))],
  ['the palette', '.palette', () => openPalette('Go to', () => [{ label: 'A', run: () => undefined }])],
];

describe('hand-built dialogs', () => {
  beforeEach(() => document.body.replaceChildren());
  afterEach(() => {
    for (let i = 0; openModalCount() > 0 && i < 5; i += 1) key(document.body, 'Escape');
  });

  it.each(dialogs)('%s keeps the focus inside, closes on Escape and gives the focus back', (_name, selector, open) => {
    const opener = document.createElement('button');
    const other = document.createElement('button');
    document.body.append(opener, other);
    opener.focus();
    void open();
    const dialog = document.querySelector<HTMLElement>(selector)!;
    expect(dialog).not.toBeNull();
    expect(openModalCount()).toBe(1);
    expect(dialog.contains(document.activeElement)).toBe(true);
    other.focus(); // the focus cannot leave the dialog
    expect(dialog.contains(document.activeElement)).toBe(true);
    for (let i = 0; i < 12; i += 1) {
      key(document.activeElement!, 'Tab', { shiftKey: i % 3 === 0 });
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    key(document.activeElement!, 'Escape');
    expect(document.querySelector(selector)).toBeNull();
    expect(openModalCount()).toBe(0);
    expect(document.activeElement).toBe(opener);
  });

  it.each(dialogs)('%s over a modal: Escape closes only the top one', async (_name, selector, open) => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const below = confirm('Below', 'text');
    void open();
    key(document.activeElement!, 'Escape');
    expect(document.querySelector(selector)).toBeNull();
    expect(document.querySelector('.modal-confirm')).not.toBeNull();
    key(document.activeElement!, 'Escape');
    await expect(below).resolves.toBe(false);
    expect(document.activeElement).toBe(opener);
  });
});
