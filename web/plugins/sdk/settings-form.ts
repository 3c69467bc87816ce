// The settings form of a plugin: one control per declared field, the advanced fields in a
// collapsed section, and fields shown only while another field has one of some values.
import { pairText } from '../../i18n/texts';
import { el } from '../../ui/dom';
import type { SettingField } from './types';

export interface SettingsFormOptions {
  document?: Document;
  /** Called after every change with the changed key and all current values. */
  onChange?(key: string, values: Record<string, unknown>): void;
  /** Errors of button actions. */
  onError?(error: unknown): void;
}

export interface SettingsForm {
  element: HTMLElement;
  values(): Record<string, unknown>;
}

/** Options as `[value, label]` pairs whichever way they were given. */
export function optionPairs(field: SettingField): [string, string][] {
  const out: [string, string][] = [];
  for (const option of field.options ?? []) {
    if (Array.isArray(option)) out.push([String(option[0]), String(option[1] ?? option[0])]);
    else if (option && typeof option === 'object') out.push([String(option.value), String(option.label ?? option.value)]);
  }
  return out;
}

/** A field's current value: stored, else default, else for `select`/`radio` the first option. */
export function currentValue(field: SettingField | undefined, values: Record<string, unknown>): unknown {
  if (!field) return undefined;
  if (values[field.key] !== undefined) return values[field.key];
  if (field.value !== undefined) return field.value;
  if (field.type === 'select' || field.type === 'radio') return optionPairs(field)[0]?.[0];
  return undefined;
}

/** Whether a field is shown given the values of the form. */
export function fieldVisible(field: SettingField, fields: readonly SettingField[], values: Record<string, unknown>): boolean {
  if (!field.showIf) return true;
  const other = fields.find((f) => f.key === field.showIf!.key);
  const value = currentValue(other, values);
  const wanted = Array.isArray(field.showIf.equals) ? field.showIf.equals : [field.showIf.equals];
  return wanted.some((candidate) => candidate === value || String(candidate) === String(value));
}

/** What every control of one form shares: its document, its values and the change report. */
interface FormState {
  doc: Document;
  values: Record<string, unknown>;
  /** Secret fields that hold a value, which the form does not show. */
  savedSecrets: Set<string>;
  changed(key: string, value: unknown): void;
  onError?(error: unknown): void;
}

type Control = (form: FormState, field: SettingField, value: unknown) => HTMLElement;

const checkboxControl: Control = ({ doc, changed }, field, value) => {
  const input = el(doc, 'input');
  input.type = 'checkbox';
  input.checked = value === true;
  input.addEventListener('change', () => changed(field.key, input.checked));
  return input;
};

/** A number input: an empty or unreadable entry is ignored, others are clamped to min and max. */
const numberControl: Control = ({ doc, changed }, field, value) => {
  const input = el(doc, 'input');
  input.type = 'number';
  if (field.min !== undefined) input.min = String(field.min);
  if (field.max !== undefined) input.max = String(field.max);
  input.value = typeof value === 'number' ? String(value) : '';
  input.addEventListener('change', () => {
    if (input.value.trim() === '') return;
    let number = Number(input.value);
    if (!Number.isFinite(number)) return;
    if (field.min !== undefined) number = Math.max(field.min, number);
    if (field.max !== undefined) number = Math.min(field.max, number);
    input.value = String(number);
    changed(field.key, number);
  });
  return input;
};

const selectControl: Control = ({ doc, changed }, field, value) => {
  const select = el(doc, 'select');
  for (const [optionValue, label] of optionPairs(field)) {
    const option = el(doc, 'option', undefined, label);
    option.value = optionValue;
    select.append(option);
  }
  select.value = value === undefined ? '' : String(value);
  select.addEventListener('change', () => changed(field.key, select.value));
  return select;
};

const radioControl: Control = ({ doc, changed }, field, value) => {
  const group = el(doc, 'div', 'sdk-settings-radio');
  for (const [optionValue, label] of optionPairs(field)) {
    const wrap = el(doc, 'label');
    const input = el(doc, 'input');
    input.type = 'radio';
    input.name = `sdk-${field.key}`;
    input.value = optionValue;
    input.checked = String(value) === optionValue;
    input.addEventListener('change', () => input.checked && changed(field.key, optionValue));
    wrap.append(input, doc.createTextNode(label));
    group.append(wrap);
  }
  return group;
};

/** Checkboxes whose value is the chosen options, in the order the field lists them. */
const multiselectControl: Control = ({ doc, changed }, field, value) => {
  const group = el(doc, 'div', 'sdk-settings-multi');
  const chosen = new Set(Array.isArray(value) ? value.map(String) : []);
  for (const [optionValue, label] of optionPairs(field)) {
    const wrap = el(doc, 'label');
    const input = el(doc, 'input');
    input.type = 'checkbox';
    input.value = optionValue;
    input.checked = chosen.has(optionValue);
    input.addEventListener('change', () => {
      if (input.checked) chosen.add(optionValue);
      else chosen.delete(optionValue);
      changed(field.key, optionPairs(field).map(([v]) => v).filter((v) => chosen.has(v)));
    });
    wrap.append(input, doc.createTextNode(label));
    group.append(wrap);
  }
  return group;
};

const textareaControl: Control = ({ doc, changed }, field, value) => {
  const area = el(doc, 'textarea');
  area.rows = field.rows ?? 4;
  area.value = typeof value === 'string' ? value : '';
  if (field.placeholder) area.placeholder = field.placeholder;
  area.addEventListener('change', () => changed(field.key, area.value));
  return area;
};

/** A button running the field's action with the current values; busy while it runs. */
const buttonControl: Control = ({ doc, values, onError }, field) => {
  const button = el(doc, 'button', 'sdk-settings-button', field.label);
  button.type = 'button';
  button.addEventListener('click', () => {
    if (!field.action) return;
    button.disabled = true;
    if (field.busyText) button.textContent = field.busyText;
    Promise.resolve()
      .then(() => field.action!({ ...values }))
      .catch((error) => onError?.(error))
      .finally(() => {
        button.disabled = false;
        button.textContent = field.label;
      });
  });
  return button;
};

const isSecretField = (field: SettingField) => field.type === 'password' && field.secret === true;

/**
 * A text input, or a password input for `password` (and for any unknown type, a text input).
 * A saved secret is never put back into the page: its input stays empty with a note, and
 * only typing into it changes (or, emptied again, deletes) the secret.
 */
const textControl: Control = ({ doc, changed, savedSecrets }, field, value) => {
  const input = el(doc, 'input');
  input.type = field.type === 'password' ? 'password' : 'text';
  input.value = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  if (field.placeholder) input.placeholder = field.placeholder;
  if (savedSecrets.has(field.key)) input.placeholder = pairText('已保存（不显示）；留空则不变', 'Saved (hidden); leave empty to keep it');
  input.addEventListener('change', () => changed(field.key, input.value));
  return input;
};

const CONTROLS: Partial<Record<SettingField['type'], Control>> = {
  boolean: checkboxControl,
  number: numberControl,
  select: selectControl,
  radio: radioControl,
  multiselect: multiselectControl,
  textarea: textareaControl,
  button: buttonControl,
};

export function renderSettingsForm(fields: readonly SettingField[], stored: Record<string, unknown>, options: SettingsFormOptions = {}): SettingsForm {
  const doc = options.document ?? document;
  const values: Record<string, unknown> = { ...stored };
  const savedSecrets = new Set<string>();
  for (const field of fields.filter(isSecretField)) {
    if (values[field.key] !== undefined && values[field.key] !== null && values[field.key] !== '') savedSecrets.add(field.key);
    delete values[field.key];
  }
  const element = el(doc, 'div', 'sdk-settings-form');
  const rows = new Map<string, HTMLElement>();
  const refreshVisibility = () => {
    for (const field of fields) {
      const row = rows.get(field.key);
      if (row) row.hidden = !fieldVisible(field, fields, values);
    }
  };
  const form: FormState = {
    doc,
    values,
    savedSecrets,
    changed: (key, value) => {
      values[key] = value;
      refreshVisibility();
      options.onChange?.(key, { ...values });
    },
    ...(options.onError ? { onError: (error: unknown) => options.onError?.(error) } : {}),
  };
  const row = (field: SettingField): HTMLElement => {
    const line = el(doc, 'div', 'sdk-settings-row');
    line.dataset.key = field.key;
    if (field.type !== 'button') line.append(el(doc, 'label', 'sdk-settings-label', field.label));
    line.append((CONTROLS[field.type] ?? textControl)(form, field, currentValue(field, values)));
    if (field.help) line.append(el(doc, 'div', 'sdk-settings-help', field.help));
    rows.set(field.key, line);
    return line;
  };

  for (const field of fields) if (!field.advanced) element.append(row(field));
  const advanced = fields.filter((field) => field.advanced);
  if (advanced.length) {
    const details = el(doc, 'details', 'sdk-settings-advanced');
    details.append(el(doc, 'summary', undefined, pairText('高级设置', 'Advanced settings')));
    for (const field of advanced) details.append(row(field));
    element.append(details);
  }
  refreshVisibility();
  return { element, values: () => ({ ...values }) };
}
