// The Preferences dialog body: a tab list with a settings search above it, one section per
// tab, the narrow list-and-detail layout and the Escape rules. The modal around it lives in
// open.ts.
import { labelText, translateElement, uiLanguage } from '../i18n/texts';
import type { PrefsDialogHost } from '../prefs';
import { canonicalTabTitle, startTabIndex } from '../prefs';
import { el } from '../ui/dom';

export const PREFS_TAB_KEY = 'velk.prefsTab';
export const SEARCH_HIT_LIMIT = 200;

export interface TabSpec {
  /** English title, also the tab's key. */
  title: string;
  build(host: PrefsDialogHost, dialog: DialogControls): HTMLElement;
}

/** What tab builders may ask of the dialog around them. */
export interface DialogControls {
  activateByTitle(title: string): void;
  /** Replaces the sections by a page (the theme settings page) until `leavePage`. */
  showPage(page: HTMLElement, returnTo: string): void;
  leavePage(): void;
}

export interface PreferencesDialog extends DialogControls {
  body: HTMLElement;
  refreshButton: HTMLButtonElement;
  currentTabTitle(): string;
  destroy(): void;
}

interface SearchEntry {
  tab: number;
  label: string;
  crumb: string;
  target: HTMLElement;
  text: string;
  row: boolean;
}

function cleanLabel(node: HTMLElement): string {
  const copy = node.cloneNode(true) as HTMLElement;
  copy.querySelectorAll('.pref-tip').forEach((tip) => tip.remove());
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}

/** The search entries of the sections as they are now: group headings, rows and theme cards. */
export function collectEntries(sections: readonly HTMLElement[], labels: readonly string[]): SearchEntry[] {
  const entries: SearchEntry[] = [];
  sections.forEach((section, tab) => {
    const tabLabel = labels[tab]!;
    for (const node of Array.from(section.querySelectorAll<HTMLElement>('.prefs-group-title, .pref-row, .theme-card'))) {
      if (node.closest('[hidden]') && node.closest('[hidden]') !== section) continue;
      if (node.classList.contains('prefs-group-title')) {
        if (node.tagName !== 'H3') continue;
        const title = cleanLabel(node);
        entries.push({ tab, label: title, crumb: tabLabel, target: node, text: title.toLowerCase(), row: false });
        continue;
      }
      if (node.classList.contains('theme-card')) {
        const name = cleanLabel(node.querySelector<HTMLElement>('.theme-card-name') ?? node);
        entries.push({
          tab,
          label: name,
          crumb: `${tabLabel} › ${labelText('Installed themes')}`,
          target: node,
          text: `${name} ${node.title}`.toLowerCase(),
          row: true,
        });
        continue;
      }
      const labelNode = node.querySelector<HTMLElement>('.pref-label') ?? node;
      const label = cleanLabel(labelNode);
      const tips = Array.from(node.querySelectorAll<HTMLElement>('.pref-tip')).map((tip) => tip.title);
      const values = Array.from(node.querySelectorAll<HTMLInputElement>('input[type=text], input[type=number], input[type=search]')).map(
        (input) => input.value,
      );
      const groupTitle = node.closest('.prefs-group')?.querySelector<HTMLElement>('h3.prefs-group-title');
      const crumb = groupTitle ? `${tabLabel} › ${cleanLabel(groupTitle)}` : tabLabel;
      entries.push({ tab, label, crumb, target: node, text: [label, ...tips, ...values].join(' ').toLowerCase(), row: true });
    }
  });
  return entries;
}

export function searchEntries(entries: readonly SearchEntry[], query: string): SearchEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return entries.filter((entry) => entry.text.includes(q)).slice(0, SEARCH_HIT_LIMIT);
}

function hitSummary(count: number): string {
  return uiLanguage() === 'zh' ? `找到 ${count} 项` : `${count} result${count === 1 ? '' : 's'}`;
}

function markFirst(doc: Document, label: string, query: string): DocumentFragment {
  const fragment = doc.createDocumentFragment();
  const at = label.toLowerCase().indexOf(query);
  if (at < 0) {
    fragment.append(label);
    return fragment;
  }
  fragment.append(label.slice(0, at), el(doc, 'mark', undefined, label.slice(at, at + query.length)), label.slice(at + query.length));
  return fragment;
}

function readStored(host: PrefsDialogHost): string | null {
  try {
    return host.storage?.getItem(PREFS_TAB_KEY) ?? null;
  } catch {
    return null;
  }
}

function isNarrow(doc: Document): boolean {
  return doc.defaultView?.matchMedia?.('(max-width: 700px)').matches ?? false;
}

export function buildPreferencesDialog(host: PrefsDialogHost, tabs: readonly TabSpec[], requested?: string): PreferencesDialog {
  const doc = host.document;
  const win = doc.defaultView;
  const body = el(doc, 'div', 'prefs-dialog');
  const sidebar = el(doc, 'div', 'prefs-sidebar');
  const search = el(doc, 'input', 'prefs-search');
  search.type = 'search';
  search.placeholder = labelText('Search settings');
  search.setAttribute('aria-label', search.placeholder);
  const tabList = el(doc, 'div', 'prefs-tabs');
  tabList.setAttribute('role', 'tablist');
  const content = el(doc, 'div', 'prefs-content');
  const detailBar = el(doc, 'div', 'prefs-detail-bar');
  const back = el(doc, 'button', 'prefs-back', `‹ ${labelText('Settings')}`);
  back.type = 'button';
  const detailTitle = el(doc, 'span', 'prefs-detail-title');
  detailBar.append(back, detailTitle);
  const results = el(doc, 'div', 'prefs-search-results');
  results.hidden = true;
  const page = el(doc, 'div', 'prefs-page');
  page.hidden = true;
  sidebar.append(search, tabList);
  content.append(detailBar, results, page);
  body.append(sidebar, content);

  const refreshButton = el(doc, 'button', 'modal-refresh prefs-refresh', '↻');
  refreshButton.type = 'button';
  refreshButton.hidden = true;

  const labels = tabs.map((tab) => labelText(tab.title));
  const buttons: HTMLButtonElement[] = [];
  const sections: HTMLElement[] = [];
  let current = 0;
  let pageReturn: string | null = null;

  const setDetail = (open: boolean, title = '') => {
    body.classList.toggle('prefs-detail', open);
    body.closest('.modal, .prefs-view-host')?.classList.toggle('prefs-detail-open', open);
    detailTitle.textContent = title;
  };

  const endSearch = () => {
    search.value = '';
    results.hidden = true;
    results.replaceChildren();
    sections.forEach((section, i) => (section.hidden = i !== current || !page.hidden));
  };

  const leavePage = () => {
    if (page.hidden) return;
    page.hidden = true;
    page.replaceChildren();
    const target = pageReturn;
    pageReturn = null;
    if (target) controls.activateByTitle(target);
  };

  const activate = (index: number) => {
    if (!page.hidden) {
      page.hidden = true;
      page.replaceChildren();
      pageReturn = null;
    }
    current = index;
    sections.forEach((section, i) => (section.hidden = i !== index));
    buttons.forEach((button, i) => {
      const on = i === index;
      button.classList.toggle('is-active', on);
      button.setAttribute('aria-selected', String(on));
      button.tabIndex = on ? 0 : -1;
    });
    const section = sections[index]!;
    const refreshTarget = section.querySelector<HTMLElement>('[data-prefs-refresh]');
    refreshButton.hidden = !refreshTarget;
    refreshButton.title = refreshTarget?.dataset.prefsRefreshLabel || labelText('Refresh this settings page');
    translateElement(section);
    content.scrollTop = 0;
    try {
      host.storage?.setItem(PREFS_TAB_KEY, tabs[index]!.title);
    } catch {
      // The next opening starts on the default tab.
    }
  };

  const openTab = (index: number) => {
    endSearch();
    activate(index);
    if (isNarrow(doc)) setDetail(true, labels[index]);
  };

  const controls: DialogControls = {
    activateByTitle(title: string) {
      const index = tabs.findIndex((tab) => tab.title === canonicalTabTitle(title));
      if (index >= 0) openTab(index);
    },
    showPage(node: HTMLElement, returnTo: string) {
      endSearch();
      sections.forEach((section) => (section.hidden = true));
      page.replaceChildren(node);
      page.hidden = false;
      pageReturn = returnTo;
      if (isNarrow(doc)) setDetail(true, '');
    },
    leavePage,
  };

  tabs.forEach((tab, index) => {
    const button = el(doc, 'button', 'prefs-tab', labels[index]);
    button.type = 'button';
    button.setAttribute('role', 'tab');
    button.dataset.tab = tab.title;
    button.addEventListener('click', () => openTab(index));
    button.addEventListener('keydown', (event) => {
      const step = event.key === 'ArrowDown' || event.key === 'ArrowRight' ? 1 : event.key === 'ArrowUp' || event.key === 'ArrowLeft' ? -1 : 0;
      if (!step) return;
      event.preventDefault();
      const next = (index + step + tabs.length) % tabs.length;
      endSearch();
      activate(next);
      buttons[next]!.focus();
    });
    buttons.push(button);
    tabList.append(button);
    const section = el(doc, 'section', 'prefs-section');
    section.dataset.tab = tab.title;
    section.setAttribute('role', 'tabpanel');
    section.hidden = true;
    try {
      section.append(tab.build(host, controls));
    } catch (error) {
      console.error('[prefs] tab failed', tab.title, error);
      section.append(el(doc, 'p', 'pref-note is-error', String(error instanceof Error ? error.message : error)));
    }
    sections.push(section);
    content.insertBefore(section, page);
  });

  back.addEventListener('click', () => {
    if (!page.hidden) {
      leavePage();
      return;
    }
    endSearch();
    setDetail(false);
  });

  refreshButton.addEventListener('click', () => {
    sections[current]?.querySelector('[data-prefs-refresh]')?.dispatchEvent(new CustomEvent('velk:prefs-refresh'));
  });

  const choose = (entry: SearchEntry) => {
    openTab(entry.tab);
    entry.target.closest('details')?.setAttribute('open', '');
    const scroll = () => {
      if (!entry.target.isConnected) return;
      entry.target.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
      if (!entry.row) return;
      entry.target.classList.add('is-search-hit');
      setTimeout(() => entry.target.classList.remove('is-search-hit'), 2200);
    };
    const frame = win?.requestAnimationFrame?.bind(win);
    if (frame) frame(() => frame(scroll));
    else setTimeout(scroll, 32);
  };

  search.addEventListener('input', () => {
    const query = search.value.trim().toLowerCase();
    if (!query) {
      endSearch();
      return;
    }
    const hits = searchEntries(collectEntries(sections, labels), query);
    sections.forEach((section) => (section.hidden = true));
    results.hidden = false;
    results.replaceChildren();
    if (!hits.length) {
      results.append(el(doc, 'p', 'prefs-search-empty', labelText('No matching settings.')));
      return;
    }
    results.append(el(doc, 'p', 'prefs-search-summary', hitSummary(hits.length)));
    for (const hit of hits) {
      const button = el(doc, 'button', 'prefs-search-hit');
      button.type = 'button';
      button.append(el(doc, 'span', 'prefs-search-crumb', hit.crumb), el(doc, 'span', 'prefs-search-label'));
      button.lastElementChild!.append(markFirst(doc, hit.label, query));
      button.addEventListener('click', () => choose(hit));
      results.append(button);
    }
    if (isNarrow(doc)) setDetail(true, labelText('Search settings'));
  });

  const blocksEscape = () =>
    Boolean(doc.querySelector('.velk-lightbox, .pref-hotkey-button.is-recording, .popup-menu, .menu-root, .palette-backdrop')) ||
    doc.querySelectorAll('.modal-backdrop').length > 1;

  const onEscape = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !body.isConnected || blocksEscape()) return;
    if (!page.hidden) {
      leavePage();
    } else if (body.classList.contains('prefs-detail')) {
      endSearch();
      setDetail(false);
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };
  const onSearchEscape = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || doc.activeElement !== search || !search.value) return;
    endSearch();
    event.preventDefault();
    event.stopPropagation();
  };
  win?.addEventListener('keydown', onSearchEscape, true);
  win?.addEventListener('keydown', onEscape, true);

  activate(startTabIndex(tabs.map((tab) => tab.title), readStored(host), requested));
  if (requested && isNarrow(doc)) setDetail(true, labels[current]);

  let destroyed = false;
  return {
    body,
    refreshButton,
    ...controls,
    currentTabTitle: () => tabs[current]!.title,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      win?.removeEventListener('keydown', onSearchEscape, true);
      win?.removeEventListener('keydown', onEscape, true);
      body.dispatchEvent(new CustomEvent('velk:prefs-destroy'));
    },
  };
}

