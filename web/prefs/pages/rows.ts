// The dialog's common rows: switch, select, segment, number with reset, text. Each change
// stores the key, saves the whole record and applies it.
import { labelText, pairText } from '../../i18n/texts';
import { el } from '../../ui/dom';
import { defaultPreferences, type PreferenceKey, type Preferences } from '../preferences';
import type { PrefsDialogHost } from './host';
import { numberEntry } from './normalize';

/** A label: English only (shown in Chinese through the label table) or a pair. */
export type Label = string | readonly [zh: string, en: string];

export function text(label: Label): string {
  return typeof label === 'string' ? labelText(label) : pairText(label[0], label[1]);
}

export { el };

type KeysOf<T> = { [K in PreferenceKey]: Preferences[K] extends T ? K : never }[PreferenceKey];

/** A group of rows under a heading. */
export function group(doc: Document, title: Label | null, ...rows: (HTMLElement | null)[]): HTMLElement {
  const box = el(doc, 'div', 'prefs-group');
  if (title !== null) box.append(el(doc, 'h3', 'prefs-group-title', text(title)));
  for (const row of rows) if (row) box.append(row);
  return box;
}

export interface RowOptions {
  tip?: Label;
}

/** A labelled row holding controls. */
export function row(doc: Document, label: Label, controls: (Node | string)[], options: RowOptions = {}): HTMLElement {
  const box = el(doc, 'div', 'pref-row');
  const caption = el(doc, 'div', 'pref-label');
  caption.append(el(doc, 'span', 'pref-label-text', text(label)));
  if (options.tip) {
    const tip = el(doc, 'span', 'pref-tip', '?');
    tip.title = text(options.tip);
    tip.dataset.tip = tip.title;
    caption.append(tip);
  }
  const control = el(doc, 'div', 'pref-control');
  control.append(...controls);
  box.append(caption, control);
  return box;
}

/** A line of explanation inside a group. */
export function note(doc: Document, content: Label, className = 'pref-note'): HTMLElement {
  return el(doc, 'p', className, text(content));
}

export function commit(host: PrefsDialogHost): void {
  host.savePrefs();
  host.applyPreferences();
}

export function switchRow(
  host: PrefsDialogHost,
  label: Label,
  key: KeysOf<boolean>,
  options: RowOptions & { onChange?(value: boolean): void } = {},
): HTMLElement {
  const doc = host.document;
  const input = el(doc, 'input', 'pref-switch');
  input.type = 'checkbox';
  input.checked = host.prefs[key] as boolean;
  input.dataset.key = key;
  input.addEventListener('change', () => {
    (host.prefs[key] as boolean) = input.checked;
    commit(host);
    options.onChange?.(input.checked);
  });
  return row(doc, label, [input], options);
}

export type Choice<T> = readonly [value: T, label: Label];

function setChoice<K extends PreferenceKey>(host: PrefsDialogHost, key: K, value: Preferences[K]): void {
  host.prefs[key] = value;
  commit(host);
}

export function selectRow<K extends KeysOf<string | number>>(
  host: PrefsDialogHost,
  label: Label,
  key: K,
  choices: readonly Choice<Preferences[K]>[],
  options: RowOptions & { onChange?(value: Preferences[K]): void } = {},
): HTMLElement {
  const doc = host.document;
  const select = el(doc, 'select', 'pref-select');
  select.dataset.key = key;
  choices.forEach(([value, caption], i) => {
    const option = el(doc, 'option', undefined, text(caption));
    option.value = String(i);
    if (value === host.prefs[key]) option.selected = true;
    select.append(option);
  });
  select.addEventListener('change', () => {
    const chosen = choices[Number(select.value)];
    if (!chosen) return;
    setChoice(host, key, chosen[0]);
    options.onChange?.(chosen[0]);
  });
  return row(doc, label, [select], options);
}

/** Buttons in a row, one pressed; `onPick` runs instead of storing when given. */
export function segment<T>(
  doc: Document,
  choices: readonly Choice<T>[],
  current: T | undefined,
  onPick: (value: T) => void,
): HTMLElement {
  const box = el(doc, 'div', 'pref-segment');
  box.setAttribute('role', 'radiogroup');
  const buttons = choices.map(([value, caption]) => {
    const button = el(doc, 'button', 'pref-segment-button', text(caption));
    button.type = 'button';
    button.setAttribute('aria-pressed', String(value === current));
    button.addEventListener('click', () => {
      for (const b of buttons) b.setAttribute('aria-pressed', String(b === button));
      onPick(value);
    });
    return button;
  });
  box.append(...buttons);
  return box;
}

export function segmentRow<K extends KeysOf<string | number>>(
  host: PrefsDialogHost,
  label: Label,
  key: K,
  choices: readonly Choice<Preferences[K]>[],
  options: RowOptions & { onChange?(value: Preferences[K]): void } = {},
): HTMLElement {
  const control = segment(host.document, choices, host.prefs[key], (value) => {
    setChoice(host, key, value);
    options.onChange?.(value);
  });
  control.dataset.key = key;
  return row(host.document, label, [control], options);
}

export interface NumberOptions extends RowOptions {
  min: number;
  max: number;
  step: number;
  unit?: string;
}

export function numberRow(host: PrefsDialogHost, label: Label, key: KeysOf<number>, options: NumberOptions): HTMLElement {
  const doc = host.document;
  const fallback = defaultPreferences[key] as number;
  const input = el(doc, 'input', 'pref-number');
  input.type = 'number';
  input.min = String(options.min);
  input.max = String(options.max);
  input.step = String(options.step);
  input.value = String(host.prefs[key]);
  input.dataset.key = key;
  const reset = el(doc, 'button', 'pref-reset', '↺');
  reset.type = 'button';
  reset.title = labelText('Restore default');
  const sync = () => {
    input.value = String(host.prefs[key]);
    reset.disabled = host.prefs[key] === fallback;
  };
  input.addEventListener('change', () => {
    (host.prefs[key] as number) = numberEntry(input.value, { min: options.min, max: options.max, fallback });
    commit(host);
    sync();
  });
  reset.addEventListener('click', () => {
    (host.prefs[key] as number) = fallback;
    commit(host);
    sync();
  });
  sync();
  const controls: (Node | string)[] = [input];
  if (options.unit) controls.push(el(doc, 'span', 'pref-unit', options.unit));
  controls.push(reset);
  return row(doc, label, controls, options);
}

export interface TextOptions extends RowOptions {
  placeholder?: string;
  /** Empty entries take the default. */
  emptyTakesDefault?: boolean;
  /** Turns the entry into the stored value; null refuses it (nothing is stored). */
  normalize?(value: string): string | null;
  onRefused?(input: HTMLInputElement): void;
  onChange?(value: string): void;
}

export function textRow(host: PrefsDialogHost, label: Label, key: KeysOf<string>, options: TextOptions = {}): HTMLElement {
  const doc = host.document;
  const input = el(doc, 'input', 'pref-text');
  input.type = 'text';
  input.value = host.prefs[key] as string;
  input.dataset.key = key;
  if (options.placeholder) input.placeholder = options.placeholder;
  const store = () => {
    let value = input.value.trim();
    if (options.normalize) {
      const normal = options.normalize(value);
      if (normal === null) {
        input.classList.add('is-invalid');
        options.onRefused?.(input);
        return;
      }
      value = normal;
    }
    input.classList.remove('is-invalid');
    if (value === '' && options.emptyTakesDefault) value = defaultPreferences[key] as string;
    input.value = value;
    if (value === host.prefs[key]) return;
    (host.prefs[key] as string) = value;
    commit(host);
    options.onChange?.(value);
  };
  input.addEventListener('change', store);
  input.addEventListener('blur', store);
  return row(doc, label, [input], options);
}

/** Hides a row while a condition does not hold; returns the update to call after changes. */
export function showWhile(target: HTMLElement | null, holds: () => boolean): () => void {
  const update = () => {
    if (target) target.hidden = !holds();
  };
  update();
  return update;
}

/**
 * Listens to a window event while a node of the dialog is in the document; the listener
 * removes itself at the first event after the dialog went away.
 */
export function whileShown(node: HTMLElement, name: string, handler: () => void): void {
  const win = node.ownerDocument.defaultView;
  if (!win) return;
  const listener = () => {
    if (!node.isConnected) {
      win.removeEventListener(name, listener);
      return;
    }
    handler();
  };
  win.addEventListener(name, listener);
}
