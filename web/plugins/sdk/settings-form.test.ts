import { describe, expect, it, vi } from 'vitest';
import { renderSettingsForm } from './settings-form';
import type { SettingField } from './types';

const fields: SettingField[] = [
  { key: 'engine', label: 'Engine', type: 'select', options: [['local', 'Local'], ['cloud', 'Cloud']] },
  { key: 'apiKey', label: 'API key', type: 'password', secret: true, showIf: { key: 'engine', equals: 'cloud' } },
  { key: 'size', label: 'Size', type: 'number', min: 1, max: 10, value: 3 },
  { key: 'on', label: 'On', type: 'boolean' },
  { key: 'side', label: 'Side', type: 'radio', options: [{ value: 'l', label: 'Left' }, { value: 'r', label: 'Right' }] },
  { key: 'tags', label: 'Tags', type: 'multiselect', options: [['a', 'A'], ['b', 'B']] },
  { key: 'notes', label: 'Notes', type: 'textarea', rows: 2, advanced: true },
  { key: 'wide', label: 'Wide', type: 'boolean', advanced: true, showIf: { key: 'side', equals: ['r'] } },
];

const row = (form: HTMLElement, key: string) => form.querySelector<HTMLElement>(`[data-key="${key}"]`)!;

describe('settings form', () => {
  it('draws one control per type and puts advanced fields in a collapsed section', () => {
    const { element } = renderSettingsForm(fields, {});
    expect(row(element, 'engine').querySelector('select')!.value).toBe('local');
    expect(row(element, 'apiKey').querySelector('input')!.type).toBe('password');
    expect(row(element, 'size').querySelector('input')!.value).toBe('3');
    expect(row(element, 'side').querySelectorAll('input[type=radio]')).toHaveLength(2);
    expect(row(element, 'tags').querySelectorAll('input[type=checkbox]')).toHaveLength(2);
    const details = element.querySelector('details')!;
    expect(details.open).toBe(false);
    expect(details.querySelector('summary')!.textContent).toMatch(/高级设置|Advanced settings/);
    expect(details.contains(row(element, 'notes'))).toBe(true);
  });

  it('shows a field only while the referenced value is one of equals (defaulting to the first option)', () => {
    const onChange = vi.fn();
    const { element, values } = renderSettingsForm(fields, {}, { onChange });
    expect(row(element, 'apiKey').hidden).toBe(true);
    expect(row(element, 'wide').hidden).toBe(true);
    const select = row(element, 'engine').querySelector('select')!;
    select.value = 'cloud';
    select.dispatchEvent(new Event('change'));
    expect(row(element, 'apiKey').hidden).toBe(false);
    expect(onChange).toHaveBeenLastCalledWith('engine', expect.objectContaining({ engine: 'cloud' }));
    const right = row(element, 'side').querySelectorAll('input')[1]!;
    right.checked = true;
    right.dispatchEvent(new Event('change'));
    expect(row(element, 'wide').hidden).toBe(false);
    expect(values()).toMatchObject({ engine: 'cloud', side: 'r' });
  });

  it('never puts a saved secret back into the page; typing replaces it, emptying it again deletes it', () => {
    const onChange = vi.fn();
    const { element, values } = renderSettingsForm(fields, { engine: 'cloud', apiKey: 'sk-secret' }, { onChange });
    const input = row(element, 'apiKey').querySelector('input')!;
    expect(input.value).toBe('');
    expect(input.placeholder).toMatch(/已保存|Saved/);
    expect(element.innerHTML).not.toContain('sk-secret');
    expect(values()).not.toHaveProperty('apiKey');
    input.value = 'sk-new';
    input.dispatchEvent(new Event('change'));
    expect(onChange).toHaveBeenLastCalledWith('apiKey', expect.objectContaining({ apiKey: 'sk-new' }));
    input.value = '';
    input.dispatchEvent(new Event('change'));
    expect(values()).toMatchObject({ apiKey: '' });
  });

  it('clamps numbers and keeps multiselect in option order', () => {
    const onChange = vi.fn();
    const { element } = renderSettingsForm(fields, { tags: ['b'] }, { onChange });
    const size = row(element, 'size').querySelector('input')!;
    size.value = '99';
    size.dispatchEvent(new Event('change'));
    expect(onChange).toHaveBeenLastCalledWith('size', expect.objectContaining({ size: 10 }));
    const a = row(element, 'tags').querySelector('input')!;
    a.checked = true;
    a.dispatchEvent(new Event('change'));
    expect(onChange).toHaveBeenLastCalledWith('tags', expect.objectContaining({ tags: ['a', 'b'] }));
  });
});
