// Opening the Preferences dialog as a wide modal, and the settings host other code closes
// it through.
import { labelText, uiText } from '../i18n/texts';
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

  constructor(
    private readonly dialogHost: () => PrefsDialogHost,
    private readonly modal: ModalFn,
    private readonly tabs: (host: PrefsDialogHost) => readonly TabSpec[] = dialogTabs,
  ) {}

  /** Opens the dialog on a tab; an open dialog just switches to the tab. */
  async open(tab?: string): Promise<void> {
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
