// Opening the Preferences dialog as a wide modal, and the settings host other code closes
// it through.
import { labelText, pairText, uiText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import { buildPreferencesDialog, type PreferencesDialog, type TabSpec } from './dialog';
import type { PrefsDialogHost } from '../prefs';
import { dialogTabs } from './tabs';
import './prefs.css';

export interface SettingsHost {
  mode: 'modal' | 'view';
  root: HTMLElement;
  close(): void;
}

type ModalFn = <T>(options: ModalOptions<T>, doc?: Document) => Promise<T | undefined>;

/** The id of the Preferences view in the editor area. */
export const SETTINGS_VIEW = 'velk.settings';

/** The registry of views in the editor area (the plugin views), as far as Preferences uses it. */
export interface SettingsViews {
  register(key: string, spec: {
    id: string;
    name: string;
    icon?: string;
    headerless?: boolean;
    restoreOnReload?: boolean;
    render(body: HTMLElement, context: unknown): void | (() => void);
  }): () => void;
  open(key: string, options?: { title?: string }): string;
  close(tabId?: string): void;
}

const FORCED_VISIBLE: readonly [string, string][] = [
  ['display', 'flex'],
  ['visibility', 'visible'],
  ['opacity', '1'],
  ['pointer-events', 'auto'],
];

export class PreferencesOpener {
  /** The dialog while it is open. */
  host: SettingsHost | null = null;
  dialog: PreferencesDialog | null = null;

  private viewRegistered = false;
  private viewTab: string | undefined;
  private viewTabId: string | null = null;

  constructor(
    private readonly dialogHost: () => PrefsDialogHost,
    private readonly modal: ModalFn,
    private readonly tabs: (host: PrefsDialogHost) => readonly TabSpec[] = dialogTabs,
    /** The editor area's views, once they exist; without them Preferences opens only as a dialog. */
    private readonly views: () => SettingsViews | null = () => null,
  ) {}

  /** Opens Preferences as a tab of the editor area, on a tab when one is named. */
  openInTab(tab?: string): boolean {
    const views = this.views();
    if (!views) return false;
    if (this.host?.mode === 'modal') this.close();
    if (!this.viewRegistered) {
      this.viewRegistered = true;
      views.register(SETTINGS_VIEW, {
        id: SETTINGS_VIEW,
        name: pairText('设置', 'Settings'),
        icon: 'settings',
        headerless: true,
        restoreOnReload: false,
        render: (body) => this.renderView(body, views),
      });
    }
    if (this.host?.mode === 'view' && this.dialog) {
      if (tab) this.dialog.activateByTitle(tab);
      views.open(SETTINGS_VIEW);
      return true;
    }
    this.viewTab = tab;
    this.viewTabId = views.open(SETTINGS_VIEW);
    return true;
  }

  private renderView(body: HTMLElement, views: SettingsViews): () => void {
    const host = this.dialogHost();
    const dialog = buildPreferencesDialog(host, this.tabs(host), this.viewTab);
    this.dialog = dialog;
    body.classList.add('prefs-view-host');
    const bar = host.document.createElement('div');
    bar.className = 'prefs-view-bar';
    bar.append(dialog.refreshButton);
    body.append(bar, dialog.body);
    this.host = { mode: 'view', root: body, close: () => views.close(this.viewTabId ?? undefined) };
    return () => {
      dialog.destroy();
      if (this.dialog === dialog) {
        this.dialog = null;
        this.host = null;
      }
    };
  }

  /** Opens the dialog on a tab; an open dialog just switches to the tab. */
  async open(tab?: string): Promise<void> {
    if (this.host?.mode === 'view' && this.openInTab(tab)) return;
    if (this.dialog) {
      if (tab) this.dialog.activateByTitle(tab);
      return;
    }
    const host = this.dialogHost();
    const dialog = buildPreferencesDialog(host, this.tabs(host), tab);
    this.dialog = dialog;
    const doc = host.document;
    const extra = doc.createElement('span');
    extra.className = 'modal-header-extra';
    if (this.views()) {
      const inTab = doc.createElement('button');
      inTab.type = 'button';
      inTab.className = 'modal-header-button prefs-open-in-tab';
      inTab.textContent = pairText('在标签页打开', 'Open in tab');
      inTab.addEventListener('click', () => {
        const showing = dialog.currentTabTitle();
        this.close();
        // The modal's promise settles first; the view then builds a fresh dialog.
        setTimeout(() => this.openInTab(showing), 0);
      });
      extra.append(inTab);
    }
    extra.append(dialog.refreshButton);
    try {
      await this.modal<void>(
        {
          title: uiText('prefs.title', 'Settings'),
          body: dialog.body,
          className: 'modal-wide modal-prefs',
          headerExtra: extra,
          onOpen: (element, close) => {
            const backdrop = element.parentElement;
            for (const node of [element, backdrop]) {
              if (!node) continue;
              node.dataset.velkPopup = 'settings';
              for (const [name, value] of FORCED_VISIBLE) node.style.setProperty(name, value, 'important');
            }
            element.setAttribute('aria-label', labelText('Settings'));
            this.host = { mode: 'modal', root: element, close: () => close(undefined) };
          },
        },
        doc,
      );
    } finally {
      dialog.destroy();
      this.dialog = null;
      this.host = null;
    }
  }

  close(): void {
    this.host?.close();
  }
}

export { dialogTabs };
