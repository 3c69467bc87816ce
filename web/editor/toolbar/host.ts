// The toolbar host: a top row per pane, the fixed row at the bottom and the
// row following the selection, drawn from the toolbar profile in effect and
// shown while the editing toolbar is switched on.

import type { EditorView } from '@codemirror/view';
import type { ToolbarProfile, ToolbarRowName } from '../../prefs';
import { toggleToolbarRow } from '../../prefs';
import { earlyBuiltinEnabled } from '../../prefs';
import { FormatBar } from './format-bar';
import { ToolbarRowView, type ToolbarCommands } from './row';
import './toolbar.css';

export const EDITING_TOOLBAR_PLUGIN = 'velk.editing-toolbar';

/** Before the plugin host exists: on unless the early copy of the built-in plugins' state switches it off. */
export function editingToolbarEnabled(storage: Pick<Storage, 'getItem'> | null | undefined): boolean {
  return earlyBuiltinEnabled(EDITING_TOOLBAR_PLUGIN, true, storage);
}

export interface ToolbarPane {
  element: HTMLElement;
  view: EditorView;
  setBottomInset(px: number): void;
}

export interface ToolbarHostOptions {
  commands: ToolbarCommands;
  /** The profile in effect (outline or default, phone variant). */
  profile(): ToolbarProfile;
  saveProfile(): void;
  /** Whether the editing toolbar plugin is enabled. */
  enabled(): boolean;
  editorShown(): boolean;
  /** Preference `showFormatBar` ("always", "auto" or "never"). */
  formatBarSetting?(): string;
  /** A touch device (the format bar's "auto"). */
  touch?: boolean;
}

/** Where the following row goes: above the selection start, or below it near the pane's top. */
export function followingPlacement(
  selection: { top: number; bottom: number; left: number },
  pane: { top: number; left: number; width: number },
  row: { width?: number; height?: number },
): { top: number; left: number } {
  const h = row.height || 40;
  const w = row.width || 260;
  let top = selection.top - pane.top - h - 8;
  if (top <= 0) top = selection.bottom - pane.top + 8;
  const left = Math.min(Math.max(selection.left - pane.left - w / 2, 8), pane.width - w - 8);
  return { top: Math.max(4, top), left: Math.max(4, left) };
}

interface MountedPane {
  pane: ToolbarPane;
  top: ToolbarRowView;
  topHost: HTMLElement;
}

export class ToolbarHost {
  private readonly panes: MountedPane[] = [];
  private fixed: ToolbarRowView | null = null;
  private following: ToolbarRowView | null = null;
  private followingHost: HTMLElement | null = null;
  private fixedPane: ToolbarPane | null = null;
  private formatBar: FormatBar | null = null;
  private frame = 0;
  private inset = -1;
  /** Rows whose buttons are not drawn from the profile in effect yet (drawn when they show). */
  private readonly stale = new Map<ToolbarRowView, ToolbarRowName>();

  constructor(private readonly options: ToolbarHostOptions) {}

  get enabled(): boolean {
    return this.options.enabled();
  }

  /** Mounts a pane's top row (and, for the first pane, the fixed and following rows). */
  mountTop(pane: ToolbarPane): void {
    if (this.panes.some((mounted) => mounted.pane.element === pane.element)) return;
    const doc = pane.element.ownerDocument;
    const topHost = doc.createElement('div');
    topHost.className = 'toolbar-top-host';
    const top = new ToolbarRowView(doc, 'top', this.options.commands);
    topHost.append(top.element);
    pane.element.prepend(topHost);
    this.panes.push({ pane, top, topHost });
    if (!this.fixed) {
      this.fixedPane = pane;
      this.fixed = new ToolbarRowView(doc, 'fixed', this.options.commands);
      pane.element.append(this.fixed.element);
      this.followingHost = doc.createElement('div');
      this.followingHost.className = 'toolbar-following-host';
      this.following = new ToolbarRowView(doc, 'following', this.options.commands);
      this.followingHost.append(this.following.element);
      pane.element.append(this.followingHost);
      const view = pane.view;
      this.formatBar = new FormatBar(doc, this.options.commands, () => ({
        setting: this.options.formatBarSetting?.() ?? 'auto',
        touch: this.options.touch ?? false,
        editorShown: this.options.editorShown(),
        focused: view.hasFocus,
        keyboardOpen: false,
        editingToolbar: this.enabled,
        fixedVisible: this.fixedVisible,
      }), () => view.contentDOM.blur());
      pane.element.append(this.formatBar.element);
      const refresh = () => this.update();
      pane.view.scrollDOM.addEventListener('scroll', refresh, { passive: true });
    }
    this.reload();
  }

  /** Styles every row from the profile, then shows or hides them; a row's buttons are drawn when it shows. */
  reload(): void {
    const profile = this.options.profile();
    const rows: [ToolbarRowView, ToolbarRowName, HTMLElement | null][] = [
      ...this.panes.map((m): [ToolbarRowView, ToolbarRowName, HTMLElement | null] => [m.top, 'top', m.topHost]),
      ...(this.fixed ? [[this.fixed, 'fixed', null] as [ToolbarRowView, ToolbarRowName, null]] : []),
      ...(this.following ? [[this.following, 'following', null] as [ToolbarRowView, ToolbarRowName, null]] : []),
    ];
    for (const [row, name, topHost] of rows) {
      const el = row.element;
      el.style.setProperty('--toolbar-icon-size', `${profile.iconSize}px`);
      if (profile.background) el.style.setProperty('--toolbar-bg', profile.background);
      else el.style.removeProperty('--toolbar-bg');
      if (topHost) {
        topHost.style.setProperty('--toolbar-icon-size', `${profile.iconSize}px`);
        topHost.classList.toggle('toolbar-centered', profile.layout === 'center');
        topHost.classList.toggle('toolbar-left', profile.layout === 'left');
        topHost.classList.toggle('toolbar-full', profile.layout === 'full');
      }
      const wraps = name === 'top' && profile.layout === 'center';
      el.classList.toggle('toolbar-wrap', wraps);
      el.classList.toggle('toolbar-collapse', !wraps);
      if (name === 'fixed') el.classList.toggle('toolbar-formatbar', profile.fixedStyle === 'formatbar');
      this.stale.set(row, name);
    }
    this.update();
  }

  /** Draws a row that is about to show when the profile changed since it was last drawn; else refreshes its states. */
  private refreshRow(row: ToolbarRowView): void {
    const name = this.stale.get(row);
    if (name === undefined) {
      row.updateState();
      return;
    }
    this.stale.delete(row);
    row.render(this.options.profile()[name].items);
  }

  /** Shows the rows the profile and the editor's state call for. */
  update(): void {
    const profile = this.options.profile();
    const on = this.enabled && this.options.editorShown();
    for (const mounted of this.panes) {
      mounted.topHost.hidden = !(on && profile.top.enabled);
      if (!mounted.topHost.hidden) {
        const stale = this.stale.has(mounted.top);
        this.refreshRow(mounted.top);
        if (!stale) mounted.top.relayout();
      }
    }
    if (this.fixed && this.fixedPane) {
      const fixedVisible = on && profile.fixed.enabled;
      this.fixed.element.hidden = !fixedVisible;
      if (fixedVisible) this.refreshRow(this.fixed);
      const height = fixedVisible ? this.fixed.element.getBoundingClientRect().height || 44 : 0;
      const formatBarInset = this.formatBar?.update() ?? 0;
      this.setInset(fixedVisible ? height + 16 : formatBarInset);
    }
    this.updateFollowing(on && profile.following.enabled);
  }

  /** The row is switched on in the profile in effect while the editing toolbar is enabled. */
  rowShown(row: ToolbarRowName): boolean {
    return this.enabled && this.options.profile()[row].enabled;
  }

  /** Reserves room under the text; the editor is reconfigured only when the value changes. */
  private setInset(px: number): void {
    if (px === this.inset || !this.fixedPane) return;
    this.inset = px;
    this.fixedPane.setBottomInset(px);
  }

  get fixedVisible(): boolean {
    return Boolean(this.fixed && !this.fixed.element.hidden);
  }

  private updateFollowing(allowed: boolean): void {
    const host = this.followingHost;
    const pane = this.fixedPane;
    if (!host || !pane || !this.following) return;
    const view = pane.view;
    const show = allowed && view.hasFocus && !view.state.selection.main.empty
      && !view.dom.classList.contains('velk-image-selected') && !view.dom.querySelector('.is-source-selected');
    host.hidden = !show;
    if (!show) return;
    this.refreshRow(this.following);
    const win = pane.element.ownerDocument.defaultView;
    if (this.frame && win) win.cancelAnimationFrame(this.frame);
    const place = () => {
      const start = view.coordsAtPos(view.state.selection.main.from);
      if (!start) return;
      const box = pane.element.getBoundingClientRect();
      const size = this.following!.element.getBoundingClientRect();
      const at = followingPlacement(start, { top: box.top, left: box.left, width: box.width }, size);
      host.style.top = `${at.top}px`;
      host.style.left = `${at.left}px`;
    };
    if (win) this.frame = win.requestAnimationFrame(place);
    else place();
  }

  /** Flips a row in the current profile, saves and redraws (the editing-toolbar plugin's hooks). */
  toggleRow(row: ToolbarRowName): void {
    toggleToolbarRow(this.options.profile(), row);
    this.options.saveProfile();
    this.reload();
  }
}
