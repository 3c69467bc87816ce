import '../../editor/dom-test-support';
import { markdown } from '@codemirror/lang-markdown';
import { EditorSelection, EditorState } from '@codemirror/state';
import JSZip from 'jszip';
import { describe, expect, it, vi } from 'vitest';
import { testContext } from '../test-support';
import { ImageExports, selectionImageRange, type ImageExportHost } from './actions';
import { LogoCache } from './footer-mark';
import { LONG_IMAGE_FAILED, type SliceRequest } from './long-image';

interface Setup {
  height?: number;
  handheld?: boolean;
  blob?: (slice: SliceRequest) => Blob | null;
  clipboard?: ImageExportHost['clipboard'];
  logos?: (url: string) => Promise<string>;
}

function setUp(options: Setup = {}) {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const slices: SliceRequest[] = [];
  const widths: string[] = [];
  const marks: (HTMLElement | null)[] = [];
  const saved: { name: string; blob: Blob }[] = [];
  const toasts: { message: string; kind?: string }[] = [];
  // The rendering notice (one keyed toast, updated per slice) apart from the outcome toasts.
  const progress: { message: string; cancel?: () => void }[] = [];
  let dismissed = 0;
  const prefs = { imageExportWidth: 920, imageExportWatermark: true };
  const host: ImageExportHost = {
    noteText: () => '# Plan\n\nBody text.',
    exportContext: () => testContext(),
    exportMode: () => 'light',
    prefs: () => prefs,
    savePrefs: vi.fn(),
    handheld: options.handheld ?? false,
    document,
    logos: new LogoCache(options.logos ?? (() => Promise.reject(new Error('offline')))),
    fontsReady: () => Promise.resolve(),
    measure: () => ({ width: 10, height: options.height ?? 5000 }),
    rasterise: async (element, slice) => {
      expect(element.isConnected).toBe(true);
      widths.push(element.style.width);
      marks.push(element.querySelector<HTMLElement>('#write > .velk-image-mark'));
      slices.push(slice);
      return options.blob ? options.blob(slice) : new Blob([`png ${slice.offset}`], { type: 'image/png' });
    },
    save: async (blob, name) => (saved.push({ blob, name }), `/saves/${name}`),
    toast: (message, toastOptions) => {
      if (toastOptions?.key !== 'velk-long-image') return void toasts.push({ message, kind: toastOptions?.kind });
      progress.push({ message, cancel: toastOptions.action?.run });
      return { dismiss: () => void dismissed++ };
    },
    clipboard: options.clipboard,
  };
  return { exports: new ImageExports(host), host, slices, widths, marks, saved, toasts, prefs, progress, dismissed: () => dismissed };
}

describe('long image', () => {
  it('a 13000 px note gives three slices zipped as "<title>-images.zip"', async () => {
    const { exports, slices, saved, toasts } = setUp({ height: 13000 });
    await exports.exportLongImage();
    expect(slices.map((s) => [s.offset, s.height, s.fullHeight, s.width, s.pixelRatio, s.backgroundColor]))
      .toEqual([[0, 6000, 13000, 920, 2, '#fff'], [6000, 6000, 13000, 920, 2, '#fff'], [12000, 6000, 13000, 920, 2, '#fff']]);
    expect(saved.map((s) => s.name)).toEqual(['Plan-images.zip']);
    const zip = await JSZip.loadAsync(await saved[0]!.blob.arrayBuffer());
    expect(Object.keys(zip.files)).toEqual(['Plan-1.png', 'Plan-2.png', 'Plan-3.png']);
    expect(await zip.file('Plan-3.png')!.async('string')).toBe('png 12000');
    expect(toasts).toEqual([{ message: 'Exported 3 images (zip)', kind: 'success' }]);
  });

  it('a 5000 px note gives one "<title>.png" slice of the full height; phones use ratio 1.5', async () => {
    const { exports, slices, saved, toasts } = setUp({ height: 5000 });
    await exports.exportLongImage();
    expect(slices.map((s) => [s.offset, s.height, s.pixelRatio])).toEqual([[0, 5000, 2]]);
    expect(saved.map((s) => s.name)).toEqual(['Plan.png']);
    expect(toasts[0]!.message).toBe('Exported as an image');
    const phone = setUp({ height: 50, handheld: true });
    const result = await phone.exports.buildLongImage({ title: 'Short' });
    expect(phone.slices.map((s) => [s.height, s.pixelRatio])).toEqual([[120, 1.5]]);
    expect(result).toMatchObject({ title: 'Short', height: 50, pages: 1 });
  });

  it('shows the rendering from the start with the slices done, and Cancel ends it before the next slice', async () => {
    const { exports, saved, toasts, progress, dismissed, slices } = setUp({ height: 13000 });
    await exports.exportLongImage();
    expect(progress.map((p) => p.message)).toEqual(['Rendering the image…', 'Rendering the image (0/3)…', 'Rendering the image (1/3)…', 'Rendering the image (2/3)…']);
    expect(dismissed()).toBe(1);

    const cancelled = setUp({ height: 13000, blob: (slice) => {
      if (slice.offset === 6000) cancelled.progress.at(-1)!.cancel!();
      return new Blob(['png']);
    } });
    expect(await cancelled.exports.exportLongImage()).toBeNull();
    expect(cancelled.slices.map((s) => s.offset)).toEqual([0, 6000]);
    expect(cancelled.saved).toEqual([]);
    expect(cancelled.toasts).toEqual([]);
    expect(cancelled.progress.at(-1)!.message).toBe('Cancelled.');
    expect(document.querySelector('.velk-long-image-host')).toBeNull();
    expect(saved).toHaveLength(1);
    expect(toasts).toEqual([{ message: 'Exported 3 images (zip)', kind: 'success' }]);
    expect(slices).toHaveLength(3);
  });

  it('renders at least 320 px wide, and without the watermark adds no footer row', async () => {
    const { exports, slices, widths, marks } = setUp();
    await exports.buildLongImage({ width: 200, watermark: false });
    expect(widths).toEqual(['320px']);
    expect(slices[0]!.width).toBe(320);
    expect(marks).toEqual([null]);
  });

  it('the footer mark: the caption, the logo fetched once, the dark mark colours, the text fallback', async () => {
    const logos = vi.fn(async (url: string) => `<svg xmlns="http://www.w3.org/2000/svg"><path stroke="#1D1D1F"/>${url}</svg>`);
    const { exports, marks, host } = setUp({ logos });
    await exports.buildLongImage({ caption: '摘自《Plan》', width: 680 });
    host.exportMode = () => 'dark';
    await exports.buildLongImage({ width: 680 });
    await exports.buildLongImage({ width: 680 });
    expect(logos.mock.calls.map((c) => c[0])).toEqual(['./icons/mark.svg']);
    const [light, dark] = marks;
    expect(light!.getAttribute('aria-hidden')).toBe('true');
    expect(light!.style.justifyContent).toBe('space-between');
    expect(light!.textContent).toBe('摘自《Plan》');
    const lightLogo = decodeURIComponent(light!.querySelector('img')!.src);
    expect(lightLogo).toContain('#1D1D1F');
    expect(decodeURIComponent(dark!.querySelector('img')!.src)).toContain('#F7F4EC');
    expect(dark!.style.justifyContent).toBe('center');

    const offline = setUp();
    await offline.exports.buildLongImage();
    expect(offline.marks[0]!.querySelector('img')).toBeNull();
    expect(offline.marks[0]!.textContent).toBe('Velk');
  });

  it('an empty slice fails, the off-screen host is removed and the failure is shown', async () => {
    const { exports, saved, toasts } = setUp({ height: 13000, blob: (s) => (s.offset === 6000 ? new Blob([]) : new Blob(['x'])) });
    await expect(exports.buildLongImage()).rejects.toThrow(LONG_IMAGE_FAILED);
    expect(document.querySelector('.velk-long-image-host')).toBeNull();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await exports.exportLongImage()).toBeNull();
    expect(saved).toEqual([]);
    expect(toasts).toEqual([{ message: LONG_IMAGE_FAILED, kind: 'error' }]);
  });

  it('the dialog: Enter confirms, the width and mark are stored and used', async () => {
    const { exports, prefs, host, slices, marks } = setUp();
    const done = exports.openLongImageDialog();
    const dialog = document.querySelector('.modal-long-image')!;
    expect(dialog.querySelector('.modal-title')!.textContent).toBe('Export as image');
    const select = dialog.querySelector<HTMLSelectElement>('select')!;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['Reading (920px)', 'Phone (430px)']);
    expect(select.value).toBe('920');
    select.value = '430';
    dialog.querySelector<HTMLInputElement>('input[type=checkbox]')!.checked = false;
    select.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await done;
    expect(prefs).toEqual({ imageExportWidth: 430, imageExportWatermark: false });
    expect(host.savePrefs).toHaveBeenCalled();
    expect(slices[0]!.width).toBe(430);
    expect(marks).toEqual([null]);
  });
});

function editorState(doc: string, anchor: number, head = anchor): EditorState {
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: markdown() });
}

describe('selectionImageRange', () => {
  const doc = 'Intro line.\n\n> quoted one\n> quoted two\n\nAfter.';
  const quoteFrom = doc.indexOf('>');
  const quoteTo = doc.indexOf('two') + 3;
  it.each([
    ['inside the quote', doc.indexOf('one'), doc.indexOf('two'), quoteFrom, quoteTo],
    ['from before into the quote', 2, doc.indexOf('one'), 2, quoteTo],
    ['from the quote to after it', doc.indexOf('quoted two'), doc.indexOf('After') + 3, quoteFrom, doc.indexOf('After') + 3],
    ['outside quotes', 0, 5, 0, 5],
    ['exactly the quote', quoteFrom, quoteTo, quoteFrom, quoteTo],
  ])('%s', (_name, from, to, wantFrom, wantTo) => {
    expect(selectionImageRange(editorState(doc, from, to))).toEqual({ from: wantFrom, to: wantTo });
  });
});

describe('copySelectionImage', () => {
  it('does nothing without a selection and asks for text when only blanks are selected', async () => {
    const { exports, slices, toasts } = setUp();
    await exports.copySelectionImage(editorState('hello', 2), 'plan.md');
    expect(toasts).toEqual([]);
    await exports.copySelectionImage(editorState('a   b', 1, 4), 'plan.md');
    expect(toasts).toEqual([{ message: 'Select some text first', kind: undefined }]);
    expect(slices).toEqual([]);
  });

  it('one image goes to the clipboard as a 680 px card with its caption', async () => {
    const writePng = vi.fn(async () => {});
    const { exports, slices, marks, widths, saved, toasts } = setUp({ height: 300, clipboard: { acceptsImages: () => true, writePng } });
    await exports.copySelectionImage(editorState('Some **text** here', 0, 18), 'Notes/plan.md');
    expect(writePng).toHaveBeenCalledTimes(1);
    expect(saved).toEqual([]);
    expect(widths).toEqual(['680px']);
    expect(slices[0]!.height).toBe(300);
    expect(marks[0]!.querySelector('.velk-image-mark-caption')!.textContent).toBe('摘自《plan》');
    expect(marks[0]!.textContent).toContain('V');
    expect(toasts).toEqual([{ message: 'Copied as image', kind: 'success' }]);
  });

  it('a failed clipboard write, or several slices, save with the suffix instead', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failing = setUp({ clipboard: { acceptsImages: () => true, writePng: () => Promise.reject(new Error('denied')) } });
    await failing.exports.copySelectionImage(editorState('text', 0, 4), null);
    expect(failing.saved.map((s) => s.name)).toEqual(['Velk-片段.png']);
    expect(failing.toasts).toEqual([{ message: 'Image saved', kind: 'success' }]);
    const writePng = vi.fn(async () => {});
    const tall = setUp({ height: 9000, clipboard: { acceptsImages: () => true, writePng } });
    await tall.exports.copySelectionImage(editorState('text', 0, 4), 'a.md');
    expect(writePng).not.toHaveBeenCalled();
    expect(tall.slices.map((s) => s.height)).toEqual([8000, 8000]);
    expect(tall.saved.map((s) => s.name)).toEqual(['a-片段-images.zip']);
  });
});
