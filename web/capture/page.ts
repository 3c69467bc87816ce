// The capture window's page: its layout, the window side (placement, summon, focus, auto-grow,
// collapse to the badge and back, hide) and the settings sheet around the composer.
import { loadPreferences } from '../prefs';
import { emit, invoke, listen } from '../platform';
import { popupMenu, windowOperations } from '../platform/window';
import { uiLanguage } from '../i18n/texts';
import { el } from '../ui/dom';
import { clipboardEntryText, wireBadge, type BadgeAction } from './badge';
import { Composer, dropTextOf } from './composer';
import { entryDirection, placeStoredBounds } from './placement';
import { readBounds, writeBounds, type CaptureSettings } from './records';
import { CAPTURE_TEXTS as T } from './texts';
import { snapToEdges, WindowWatch } from './window-watch';
import './capture.css';

const WEEKDAYS = { zh: ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'], en: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] };

export function buildLayout(doc: Document, root: HTMLElement, now: Date) {
  const shell = el(doc, 'div', 'capture-shell');
  shell.dataset.mode = 'expanded';
  shell.dataset.state = 'entering';
  const badge = el(doc, 'button', 'capture-badge');
  badge.type = 'button';
  badge.setAttribute('aria-label', T.expand());
  badge.title = T.expandTip();
  const badgeIcon = doc.createElement('img');
  badgeIcon.src = './icons/icon.svg';
  badgeIcon.alt = '';
  badge.append(badgeIcon);
  const panel = el(doc, 'div', 'capture-panel');
  const settings = el(doc, 'div', 'capture-settings');
  settings.hidden = true;

  const bar = el(doc, 'div', 'capture-bar');
  const date = el(doc, 'div', 'capture-date');
  const language = uiLanguage() === 'zh' ? 'zh' : 'en';
  date.append(
    el(doc, 'span', 'capture-day', String(now.getDate())),
    el(doc, 'span', 'capture-weekday', WEEKDAYS[language][now.getDay()]),
    el(doc, 'span', 'capture-month', `${now.getFullYear()}/${now.getMonth() + 1}`),
  );
  const logo = el(doc, 'button', 'capture-logo-button');
  logo.type = 'button';
  logo.title = T.openApp();
  const logoIcon = doc.createElement('img');
  logoIcon.src = './icons/icon.svg';
  logoIcon.alt = '';
  logo.append(logoIcon);
  const minimize = el(doc, 'button', 'capture-minimize', '–');
  minimize.type = 'button';
  minimize.title = T.collapse();
  const close = el(doc, 'button', 'capture-close', '×');
  close.type = 'button';
  close.title = T.close();
  bar.append(date, el(doc, 'div', 'capture-bar-spacer'), logo, minimize, close);

  const editor = el(doc, 'div', 'capture-editor');
  const input = el(doc, 'textarea', 'capture-input');
  const mirror = el(doc, 'div', 'capture-mirror');
  mirror.setAttribute('aria-hidden', 'true');
  editor.append(input, mirror);

  const hint = el(doc, 'div', 'capture-hint');
  const taskLabel = el(doc, 'label', 'capture-task-label');
  taskLabel.title = T.taskModeHelp();
  const task = el(doc, 'input', 'capture-task');
  task.type = 'checkbox';
  taskLabel.append(task, T.taskMode());
  const tags = el(doc, 'div', 'capture-tags');
  const status = el(doc, 'div', 'capture-status');
  status.setAttribute('role', 'status');
  const destHint = el(doc, 'button', 'capture-dest-hint');
  destHint.type = 'button';
  const settingsButton = el(doc, 'button', 'capture-settings-button', '⚙');
  settingsButton.type = 'button';
  settingsButton.title = T.settings();
  hint.append(taskLabel, tags, status, destHint, settingsButton);
  const ghost = el(doc, 'button', 'capture-ghost');
  ghost.type = 'button';
  ghost.hidden = true;

  panel.append(bar, editor, hint, ghost);
  shell.append(badge, panel, settings);
  root.append(shell);
  return { shell, badge, panel, settings, bar, date, logo, minimize, close, editor, input, mirror, task, tags, status, destHint, settingsButton, ghost };
}

type Layout = ReturnType<typeof buildLayout>;
type WindowOps = ReturnType<typeof windowOperations>;

export class CapturePage {
  private mode: 'expanded' | 'collapsed' = 'expanded';
  private collapseTimer: ReturnType<typeof setTimeout> | null = null;
  private growing = false;
  private readonly watch = new WindowWatch(() => void this.settled());
  private collapsedFrom: { width: number; height: number } | null = null;
  private badgePosition: { x: number; y: number } | null = null;
  readonly composer: Composer;

  constructor(
    private readonly doc: Document,
    private readonly ui: Layout,
    private readonly win: WindowOps,
  ) {
    const storage = doc.defaultView!.localStorage;
    this.composer = new Composer(ui, {
      emit: (event, payload) => emit(event, payload),
      invoke: (cmd, args) => invoke(cmd as never, args ?? {}),
      storage,
      hide: () => void this.hide(),
      expand: () => this.expand(),
      isCollapsed: () => this.mode === 'collapsed',
      afterRender: () => void this.autoGrow(),
      prefs: () => loadPreferences({ storage }),
      now: () => new Date(),
      randomId: () => globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(16).slice(2)}`,
      log: (message, detail) => console.warn(message, detail),
      settingsChanged: (settings) => this.applyOpacity(settings),
    });
  }

  private get ratio(): number {
    return this.doc.defaultView?.devicePixelRatio || 1;
  }

  async start(): Promise<void> {
    const prefs = loadPreferences({ storage: this.doc.defaultView!.localStorage });
    const dark = prefs.appearance === 'dark' || (prefs.appearance === 'auto' && this.doc.defaultView?.matchMedia?.('(prefers-color-scheme: dark)').matches);
    this.doc.documentElement.dataset.theme = dark ? 'dark' : 'light';
    this.composer.start();
    this.applyOpacity(this.composer.settings);
    this.wireButtons();
    this.wireDrops();
    await listen('velk:capture-summon', () => void this.onSummon());
    await listen('velk:capture-result', (message) => this.composer.onResult(message.payload));
    await listen<{ label?: unknown }>('velk:capture-dest-changed', (message) => {
      if (typeof message.payload?.label === 'string') this.composer.setDestinationLabel(message.payload.label);
    });
    await listen('velk:menu', (message) => {
      if (message.payload === 'edit.selectAll' && this.doc.activeElement === this.ui.input) this.ui.input.select();
    });
    setTimeout(() => {
      if (this.ui.shell.dataset.state === 'entering') this.ui.shell.dataset.state = 'idle';
    }, 400);
    const win = this.doc.defaultView!;
    win.addEventListener('focus', () => void this.onFocus());
    win.addEventListener('blur', () => this.onBlur());
    this.ui.shell.addEventListener('pointerdown', () => this.clearCollapseTimer());
    win.addEventListener('pointerup', () => this.clearCollapseTimer());
    await this.placeAndShow().catch((error) => console.warn('[capture] window setup', error));
    await listen('velk:window-moved', () => this.watch.moved());
    await listen('velk:window-resized', () => this.watch.resized());
    this.composer.render();
    win.requestAnimationFrame(() => this.ui.input.focus());
  }

  private applyOpacity(settings: CaptureSettings): void {
    this.ui.shell.style.setProperty('--inactive-opacity', String(settings.opacity));
  }

  private wireButtons(): void {
    const { logo, minimize, close, badge, settingsButton } = this.ui;
    logo.addEventListener('click', () => void invoke('show_main_window', {}).catch(() => {}));
    minimize.addEventListener('click', () => void this.collapse());
    close.addEventListener('click', () => void this.hide());
    wireBadge(badge, {
      startDragging: () => this.win.startDragging(),
      dragEnded: () => void this.rememberBadgePosition(),
      popupMenu: (items) => popupMenu(items),
      run: (action) => this.runBadgeAction(action),
    });
    settingsButton.addEventListener('click', () => this.openSettings());
    for (const handle of [this.ui.bar, this.ui.date]) {
      handle.addEventListener('pointerdown', (event) => {
        if (event.button !== 0 || (event.target as Element).closest('button')) return;
        void this.win.startDragging().catch(() => {});
      });
    }
  }

  private wireDrops(): void {
    const { shell, editor } = this.ui;
    const over = (event: DragEvent) => {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      editor.classList.add('is-drop-target');
    };
    shell.addEventListener('dragover', over);
    shell.addEventListener('dragleave', () => editor.classList.remove('is-drop-target'));
    shell.addEventListener('drop', (event) => {
      event.preventDefault();
      editor.classList.remove('is-drop-target');
      const data = event.dataTransfer;
      if (!data) return;
      const files = [...data.files];
      const onEditor = editor.contains(event.target as Node);
      if (files.length) {
        void this.composer.dropFiles(files, !onEditor);
        return;
      }
      const text = dropTextOf(data).trim();
      if (!text) return;
      if (onEditor || this.mode === 'expanded') this.composer.insertAtCaret(text);
      else if (this.composer.settings.quickSend) this.composer.quickSend(text);
      else {
        void this.expand();
        this.composer.replaceText(text);
      }
    });
  }

  // ---- placement ----

  private async placeAndShow(): Promise<void> {
    const storage = this.doc.defaultView!.localStorage;
    const bounds = readBounds(storage);
    if (bounds) {
      const stored = { ...bounds, height: Math.round(160 * this.ratio) };
      const monitors = (await this.win.availableMonitors().catch(() => [])).map((m) => ({ ...m.position, ...m.size }));
      const cursor = monitors.length ? await this.win.cursorPosition().catch(() => null) : null;
      const primary = await this.win.primaryMonitor().catch(() => null);
      const { box, moved } = placeStoredBounds(stored, monitors, cursor, primary && { ...primary.position, ...primary.size });
      if (moved) writeBounds(storage, box);
      await this.win.setPosition({ x: box.x, y: box.y }, true).catch(() => {});
      await this.watch.programmatic(() => this.win.setSize({ width: box.width, height: box.height }, true)).catch(() => {});
      const r = this.ratio;
      const screen = this.doc.defaultView?.screen;
      const from = entryDirection(
        { x: box.x / r, y: box.y / r, width: box.width / r, height: box.height / r },
        screen?.availWidth && screen.availHeight ? { width: screen.availWidth, height: screen.availHeight } : undefined,
      );
      this.ui.shell.style.setProperty('--enter-x', `${from.x}px`);
      this.ui.shell.style.setProperty('--enter-y', `${from.y}px`);
    }
    await this.show();
  }

  private async show(): Promise<void> {
    await this.win.show().catch(() => {});
    await this.win.setFocus().catch(() => {});
    this.playEntry();
  }

  private playEntry(): void {
    const shell = this.ui.shell;
    shell.dataset.state = 'entering';
    const raf = this.doc.defaultView?.requestAnimationFrame?.bind(this.doc.defaultView) ?? ((f: FrameRequestCallback) => setTimeout(f, 16));
    raf(() =>
      raf(() => {
        shell.dataset.state = 'idle';
        shell.classList.remove('is-inactive');
      }),
    );
  }

  // ---- moves: snapping, kept bounds, the badge's place ----

  /** The window has stopped moving or resizing. */
  private async settled(): Promise<void> {
    try {
      if (this.mode === 'collapsed') {
        this.badgePosition = await this.win.outerPosition();
        return;
      }
      const screen = this.doc.defaultView?.screen;
      const bounds = await snapToEdges(this.win, { availWidth: screen?.availWidth, availHeight: screen?.availHeight, ratio: this.ratio });
      // The badge's width would make the record unreadable: only the panel's bounds are kept.
      if (this.mode === 'expanded') writeBounds(this.doc.defaultView!.localStorage, bounds);
    } catch {
      // the window stays where it is and the stored bounds as they were
    }
  }

  private async rememberBadgePosition(): Promise<void> {
    if (this.mode !== 'collapsed') return;
    this.badgePosition = await this.win.outerPosition().catch(() => this.badgePosition);
  }

  private runBadgeAction(action: BadgeAction): void {
    switch (action) {
      case 'expand':
        void this.expand();
        return;
      case 'open-app':
        void invoke('show_main_window', {}).catch(() => {});
        return;
      case 'paste':
        void this.pasteClipboard();
        return;
      case 'settings':
        void (this.mode === 'collapsed' ? this.expand() : Promise.resolve()).then(() => this.openSettings());
        return;
      case 'hide':
        void this.hide();
        return;
    }
  }

  /** The badge menu's paste entry: the clipboard's text replaces the text area's. */
  private async pasteClipboard(): Promise<void> {
    let text: string;
    try {
      text = clipboardEntryText(await invoke('read_clipboard', {}));
    } catch {
      return;
    }
    if (!text) return;
    if (this.mode === 'collapsed') await this.expand();
    this.composer.replaceText(text);
  }

  // ---- summon, focus, blur ----

  private async onSummon(): Promise<void> {
    this.composer.forgetDropSource();
    this.playEntry();
    this.composer.renderTags();
    this.composer.refreshDestination();
    if (this.mode === 'collapsed') await this.expand();
    this.focusInputSoon();
    await this.composer.checkClipboardAndSource();
  }

  private async onFocus(): Promise<void> {
    this.clearCollapseTimer();
    this.playEntry();
    this.composer.renderTags();
    if (this.mode === 'expanded') this.focusInputSoon();
    await this.composer.checkClipboardAndSource();
  }

  private focusInputSoon(): void {
    if (!this.ui.settings.hidden) return;
    this.doc.defaultView?.requestAnimationFrame(() => this.ui.input.focus());
  }

  private screenHeight(): number {
    return this.doc.defaultView?.screen?.height || 800;
  }

  private onBlur(): void {
    if (this.ui.shell.dataset.state !== 'idle') return;
    this.ui.shell.classList.add('is-inactive');
    this.composer.endConfirmed();
    const small = () => (this.doc.defaultView?.innerHeight ?? 0) < 0.8 * this.screenHeight();
    if (this.composer.settings.blurAction !== 'icon' || this.mode !== 'expanded' || !this.ui.settings.hidden || !small()) return;
    this.clearCollapseTimer();
    this.collapseTimer = setTimeout(() => {
      this.collapseTimer = null;
      if (small() && this.mode === 'expanded' && this.composer.settings.blurAction === 'icon' && !this.doc.hasFocus()) void this.collapse();
    }, 4000);
  }

  private clearCollapseTimer(): void {
    if (this.collapseTimer) clearTimeout(this.collapseTimer);
    this.collapseTimer = null;
  }

  // ---- size: auto-grow, collapse, expand, hide ----

  private async autoGrow(): Promise<void> {
    if (this.growing || this.mode === 'collapsed' || this.watch.userResized) return;
    const win = this.doc.defaultView;
    if (!win) return;
    const screenH = win.screen?.height || win.screen?.availHeight || 900;
    if (win.innerHeight >= 0.8 * screenH) return;
    this.growing = true;
    try {
      // The text area fills its box: measure its content with the box collapsed.
      const input = this.ui.input;
      const height = input.style.height;
      input.style.height = '0px';
      const content = Math.max(54, input.scrollHeight);
      input.style.height = height;
      const target = Math.min(40 + content + 30 + 8, Math.round(0.6 * (win.screen?.availHeight || 900)));
      const outer = await this.win.outerSize();
      const width = outer.width >= Math.round(200 * this.ratio) ? outer.width : Math.round(640 * this.ratio);
      const wanted = Math.round(target * this.ratio);
      if (outer.height !== wanted) await this.watch.programmatic(() => this.win.setSize({ width, height: wanted }, true));
    } catch {
      // the window keeps its size
    } finally {
      this.growing = false;
    }
  }

  async collapse(): Promise<void> {
    if (this.mode !== 'expanded') return;
    this.clearCollapseTimer();
    this.composer.saveDraft();
    try {
      this.mode = 'collapsed';
      this.ui.shell.dataset.mode = 'collapsed';
      this.collapsedFrom = await this.win.outerSize();
      const s = Math.round(56 * this.ratio);
      // The badge window stays resizable: GTK sizes a window that may not be resized by its page's
      // natural size (about 200 × 200 here), never by a smaller request. It has no frame to drag.
      await this.watch.programmatic(async () => {
        await this.win.setMinSize({ width: s, height: s }, true);
        await this.win.setSize({ width: s, height: s }, true);
      });
      if (this.badgePosition) await this.win.setPosition(this.badgePosition, true);
      else this.badgePosition = await this.win.outerPosition();
      await this.win.show();
    } catch (error) {
      console.warn('[capture] collapse', error);
    }
  }

  async expand(): Promise<void> {
    if (this.mode !== 'collapsed') return;
    this.clearCollapseTimer();
    try {
      const size = this.collapsedFrom ?? { width: Math.round(640 * this.ratio), height: Math.round(200 * this.ratio) };
      await this.win.setResizable(true);
      this.ui.shell.dataset.state = 'entering';
      await this.watch.programmatic(async () => {
        await this.win.setMinSize({ width: Math.round(300 * this.ratio), height: Math.round(120 * this.ratio) }, true);
        await this.win.setSize(size, true);
      });
      this.mode = 'expanded';
      this.ui.shell.dataset.mode = 'expanded';
      await this.win.show();
      await this.win.setFocus();
      if (!this.collapsedFrom) void this.autoGrow();
      this.ui.input.focus();
      this.playEntry();
    } catch (error) {
      console.warn('[capture] expand', error);
      this.ui.shell.dataset.state = 'idle';
    }
  }

  async hide(): Promise<void> {
    this.clearCollapseTimer();
    this.composer.saveDraft();
    try {
      const [position, size] = await Promise.all([this.win.outerPosition(), this.win.outerSize()]);
      if (this.mode === 'expanded') writeBounds(this.doc.defaultView!.localStorage, { x: position.x, y: position.y, width: size.width });
    } catch {
      // bounds stay as stored
    }
    this.ui.shell.dataset.state = 'leaving';
    await new Promise((resolve) => setTimeout(resolve, 150));
    await this.win.hide().catch(() => {});
    this.ui.shell.dataset.state = 'entering';
    if (this.mode === 'collapsed') {
      const size = this.collapsedFrom ?? { width: Math.round(640 * this.ratio), height: Math.round(200 * this.ratio) };
      await this.win.setResizable(true).catch(() => {});
      await this.watch
        .programmatic(async () => {
          await this.win.setMinSize({ width: Math.round(300 * this.ratio), height: Math.round(120 * this.ratio) }, true).catch(() => {});
          await this.win.setSize(size, true);
        })
        .catch(() => {});
      this.mode = 'expanded';
      this.ui.shell.dataset.mode = 'expanded';
    }
  }

  // ---- settings sheet ----

  openSettings(): void {
    const sheet = this.ui.settings;
    const doc = this.doc;
    const s = this.composer.settings;
    sheet.replaceChildren();
    const head = el(doc, 'div', 'capture-settings-head');
    const done = el(doc, 'button', 'capture-settings-close', '×');
    done.type = 'button';
    done.addEventListener('click', () => {
      sheet.hidden = true;
      this.ui.input.focus();
      // Back to the size the text needs.
      void this.autoGrow();
    });
    head.append(el(doc, 'strong', '', T.settings()), done);
    const row = (label: string, control: HTMLElement, help: string) => {
      const r = el(doc, 'div', 'capture-settings-row');
      r.append(el(doc, 'span', 'capture-settings-label', label), control, el(doc, 'small', 'capture-settings-help', help));
      return r;
    };
    const check = (value: boolean, change: (on: boolean) => void) => {
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.checked = value;
      box.addEventListener('change', () => change(box.checked));
      return box;
    };
    const range = doc.createElement('input');
    range.type = 'range';
    range.min = '40';
    range.max = '100';
    range.step = '5';
    range.value = String(Math.round(s.opacity * 100));
    const shown = el(doc, 'span', 'capture-settings-value', `${range.value}%`);
    range.addEventListener('input', () => {
      shown.textContent = `${range.value}%`;
      this.composer.updateSettings({ opacity: Number(range.value) / 100 });
    });
    const opacity = el(doc, 'span', 'capture-settings-control');
    opacity.append(range, shown);
    const segments = el(doc, 'span', 'capture-segments');
    for (const [key, label] of [['enter', T.keyEnter()], ['mod-enter', T.keyModEnter()]] as const) {
      const b = el(doc, 'button', `capture-segment${s.sendKey === key ? ' is-active' : ''}`, label);
      b.type = 'button';
      b.setAttribute('aria-pressed', String(s.sendKey === key));
      b.addEventListener('click', () => {
        this.composer.updateSettings({ sendKey: key });
        this.openSettings();
      });
      segments.append(b);
    }
    const blur = doc.createElement('select');
    for (const [key, label] of [['icon', T.blurIcon()], ['stay', T.blurStay()]] as const) blur.append(new Option(label, key, false, s.blurAction === key));
    blur.addEventListener('change', () => this.composer.updateSettings({ blurAction: blur.value === 'stay' ? 'stay' : 'icon' }));
    sheet.append(
      head,
      row(T.setOpacity(), opacity, T.setOpacityHelp()),
      row(T.setSendKey(), segments, T.setSendKeyHelp()),
      row(T.setBlur(), blur, T.setBlurHelp()),
      row(T.setGhost(), check(s.clipboardGhost, (on) => this.composer.updateSettings({ clipboardGhost: on })), T.setGhostHelp()),
      row(T.setQuickSend(), check(s.quickSend, (on) => this.composer.updateSettings({ quickSend: on })), T.setQuickSendHelp()),
      row(T.setSource(), check(s.recordSource, (on) => this.composer.updateSettings({ recordSource: on })), T.setSourceHelp()),
      row(T.setTime(), check(s.recordTime, (on) => this.composer.updateSettings({ recordTime: on })), T.setTimeHelp()),
      el(doc, 'div', 'capture-settings-foot', s.sendKey === 'enter' ? T.sendEnter() : T.sendModEnter()),
    );
    sheet.hidden = false;
    void this.fitSettings();
  }

  /** Grows the window so that every settings row shows (at most 80% of the screen). */
  private async fitSettings(): Promise<void> {
    const win = this.doc.defaultView;
    const sheet = this.ui.settings;
    if (!win || sheet.hidden || this.mode === 'collapsed') return;
    // The sheet covers the window: its content height (plus the window frame's page margin) is what must fit.
    const needed = sheet.scrollHeight + (win.innerHeight - sheet.clientHeight);
    const limit = Math.round(0.8 * (win.screen?.availHeight || 900));
    const target = Math.min(needed, limit);
    if (target <= win.innerHeight) return;
    try {
      const outer = await this.win.outerSize();
      const frame = Math.max(0, outer.height - Math.round(win.innerHeight * this.ratio));
      await this.watch.programmatic(() => this.win.setSize({ width: outer.width, height: Math.round(target * this.ratio) + frame }, true));
    } catch {
      // the sheet scrolls instead
    }
  }
}

export async function startCapturePage(doc: Document = document): Promise<void> {
  const root = doc.getElementById('capture-root');
  if (!root) return;
  const ui = buildLayout(doc, root, new Date());
  const page = new CapturePage(doc, ui, windowOperations());
  await page.start();
  root.dataset.ready = '1';
}
