// Setting rows and their controls: plain DOM with chaining setters.
import { el } from '../../ui/dom';
import { Component } from './component';

/** An element with a class, appended to `parent` when given. */
function child<K extends keyof HTMLElementTagNameMap>(tag: K, className = '', parent?: HTMLElement): HTMLElementTagNameMap[K] {
  const node = el(document, tag, className);
  parent?.append(node);
  return node;
}

export class BaseComponent {
  disabled = false;
  then(fn: (self: this) => unknown): this {
    fn(this);
    return this;
  }
  setDisabled(disabled: boolean): this {
    this.disabled = disabled;
    return this;
  }
}

export class ValueComponent<T> extends BaseComponent {
  registerOptionListener(listeners: Record<string, (value?: T) => T>, key: string): this {
    listeners[key] = (value?: T) => {
      if (value !== undefined) this.setValue(value);
      return this.getValue();
    };
    return this;
  }
  getValue(): T {
    return undefined as T;
  }
  setValue(_value: T): this {
    return this;
  }
}

type ChangeFn<T> = (value: T) => unknown;

export class AbstractTextComponent<E extends HTMLInputElement | HTMLTextAreaElement> extends ValueComponent<string> {
  readonly inputEl: E;
  private change: ChangeFn<string> | null = null;
  constructor(inputEl: E) {
    super();
    this.inputEl = inputEl;
    inputEl.addEventListener('input', () => this.onChanged());
  }
  override setDisabled(disabled: boolean): this {
    super.setDisabled(disabled);
    this.inputEl.disabled = disabled;
    return this;
  }
  override getValue(): string {
    return this.inputEl.value;
  }
  override setValue(value: string): this {
    this.inputEl.value = value;
    return this;
  }
  getPlaceholder(): string {
    return this.inputEl.placeholder;
  }
  setPlaceholder(text: string): this {
    this.inputEl.placeholder = text;
    return this;
  }
  onChanged(): void {
    this.change?.(this.getValue());
  }
  onChange(fn: ChangeFn<string>): this {
    this.change = fn;
    return this;
  }
}

export class TextComponent extends AbstractTextComponent<HTMLInputElement> {
  constructor(containerEl: HTMLElement) {
    const input = child('input', '', containerEl);
    input.type = 'text';
    super(input);
  }
}

export class SearchComponent extends AbstractTextComponent<HTMLInputElement> {
  readonly clearButtonEl: HTMLElement;
  constructor(containerEl: HTMLElement) {
    const wrap = child('div', 'search-input-container', containerEl);
    const input = child('input', '', wrap);
    input.type = 'search';
    super(input);
    this.clearButtonEl = child('div', 'search-input-clear-button', wrap);
    this.clearButtonEl.addEventListener('click', () => {
      this.setValue('');
      this.onChanged();
    });
  }
  setClass(cls: string): this {
    this.inputEl.parentElement?.classList.add(cls);
    return this;
  }
}

export class TextAreaComponent extends AbstractTextComponent<HTMLTextAreaElement> {
  constructor(containerEl: HTMLElement) {
    super(child('textarea', '', containerEl));
  }
}

export class MomentFormatComponent extends TextComponent {
  defaultFormat = 'YYYY-MM-DD';
  sampleEl: HTMLElement | null = null;
  constructor(containerEl: HTMLElement) {
    super(containerEl);
    this.setPlaceholder(this.defaultFormat);
  }
  setDefaultFormat(format: string): this {
    this.defaultFormat = format;
    this.setPlaceholder(format);
    return this;
  }
  setSampleEl(sample: HTMLElement): this {
    this.sampleEl = sample;
    this.updateSample();
    return this;
  }
  updateSample(): void {
    const moment = (globalThis as { moment?: (d?: unknown) => { format(f: string): string } }).moment;
    if (this.sampleEl && moment) this.sampleEl.textContent = moment().format(this.getValue() || this.defaultFormat);
  }
  override onChanged(): void {
    this.updateSample();
    super.onChanged();
  }
}

export class ToggleComponent extends ValueComponent<boolean> {
  readonly toggleEl: HTMLElement;
  private on = false;
  private change: ChangeFn<boolean> | null = null;
  constructor(containerEl: HTMLElement) {
    super();
    this.toggleEl = child('div', 'checkbox-container', containerEl);
    this.toggleEl.setAttribute('role', 'switch');
    this.toggleEl.tabIndex = 0;
    this.toggleEl.addEventListener('click', () => this.onClick());
  }
  override getValue(): boolean {
    return this.on;
  }
  override setValue(on: boolean): this {
    this.on = on === true;
    this.toggleEl.classList.toggle('is-enabled', this.on);
    this.toggleEl.setAttribute('aria-checked', String(this.on));
    return this;
  }
  override setDisabled(disabled: boolean): this {
    super.setDisabled(disabled);
    this.toggleEl.classList.toggle('is-disabled', disabled);
    return this;
  }
  setTooltip(text: string): this {
    setTooltip(this.toggleEl, text);
    return this;
  }
  onClick(): void {
    if (this.disabled) return;
    this.setValue(!this.on);
    this.change?.(this.on);
  }
  onChange(fn: ChangeFn<boolean>): this {
    this.change = fn;
    return this;
  }
}

export class DropdownComponent extends ValueComponent<string> {
  readonly selectEl: HTMLSelectElement;
  private change: ChangeFn<string> | null = null;
  constructor(containerEl: HTMLElement) {
    super();
    this.selectEl = child('select', 'dropdown', containerEl);
    this.selectEl.addEventListener('change', () => this.change?.(this.selectEl.value));
  }
  addOption(value: string, display: string): this {
    const option = child('option');
    option.value = value;
    option.textContent = display;
    this.selectEl.append(option);
    return this;
  }
  addOptions(options: Record<string, string>): this {
    for (const [value, display] of Object.entries(options)) this.addOption(value, display);
    return this;
  }
  override getValue(): string {
    return this.selectEl.value;
  }
  override setValue(value: string): this {
    this.selectEl.value = value;
    return this;
  }
  override setDisabled(disabled: boolean): this {
    super.setDisabled(disabled);
    this.selectEl.disabled = disabled;
    return this;
  }
  onChange(fn: ChangeFn<string>): this {
    this.change = fn;
    return this;
  }
}

export class SliderComponent extends ValueComponent<number> {
  readonly sliderEl: HTMLInputElement;
  private change: ChangeFn<number> | null = null;
  private dynamicTooltip = false;
  constructor(containerEl: HTMLElement) {
    super();
    this.sliderEl = child('input', 'slider', containerEl);
    this.sliderEl.type = 'range';
    this.sliderEl.addEventListener('input', () => {
      if (this.dynamicTooltip) this.sliderEl.title = this.sliderEl.value;
      this.change?.(this.getValue());
    });
  }
  setLimits(min: number | null, max: number | null, step: number | 'any'): this {
    if (min !== null) this.sliderEl.min = String(min);
    if (max !== null) this.sliderEl.max = String(max);
    this.sliderEl.step = String(step);
    return this;
  }
  setDynamicTooltip(): this {
    this.dynamicTooltip = true;
    return this;
  }
  showTooltip(): void {}
  setInstant(): this {
    return this;
  }
  override getValue(): number {
    return Number(this.sliderEl.value);
  }
  override setValue(value: number): this {
    this.sliderEl.value = String(value);
    return this;
  }
  getValuePretty(): string {
    return this.sliderEl.value;
  }
  override setDisabled(disabled: boolean): this {
    super.setDisabled(disabled);
    this.sliderEl.disabled = disabled;
    return this;
  }
  onChange(fn: ChangeFn<number>): this {
    this.change = fn;
    return this;
  }
}

export class ButtonComponent extends BaseComponent {
  readonly buttonEl: HTMLButtonElement;
  private click: ((evt: MouseEvent) => unknown) | null = null;
  constructor(containerEl: HTMLElement) {
    super();
    this.buttonEl = child('button', '', containerEl);
    this.buttonEl.addEventListener('click', (event) => this.click?.(event));
  }
  setButtonText(text: string): this {
    this.buttonEl.textContent = text;
    return this;
  }
  setCta(): this {
    this.buttonEl.classList.add('mod-cta');
    return this;
  }
  removeCta(): this {
    this.buttonEl.classList.remove('mod-cta');
    return this;
  }
  setWarning(): this {
    this.buttonEl.classList.add('mod-warning');
    return this;
  }
  setTooltip(text: string): this {
    setTooltip(this.buttonEl, text);
    return this;
  }
  setIcon(name: string): this {
    this.buttonEl.dataset.icon = name;
    return this;
  }
  setClass(cls: string): this {
    this.buttonEl.classList.add(cls);
    return this;
  }
  override setDisabled(disabled: boolean): this {
    super.setDisabled(disabled);
    this.buttonEl.disabled = disabled;
    return this;
  }
  onClick(fn: (evt: MouseEvent) => unknown): this {
    this.click = fn;
    return this;
  }
}

export class ExtraButtonComponent extends BaseComponent {
  readonly extraSettingsEl: HTMLElement;
  private click: (() => unknown) | null = null;
  constructor(containerEl: HTMLElement) {
    super();
    this.extraSettingsEl = child('div', 'clickable-icon extra-setting-button', containerEl);
    this.extraSettingsEl.addEventListener('click', () => {
      if (!this.disabled) this.click?.();
    });
  }
  setTooltip(text: string): this {
    setTooltip(this.extraSettingsEl, text);
    return this;
  }
  setIcon(name: string): this {
    this.extraSettingsEl.dataset.icon = name;
    return this;
  }
  onClick(fn: () => unknown): this {
    this.click = fn;
    return this;
  }
}

export class ColorComponent extends ValueComponent<string> {
  readonly colorPickerEl: HTMLInputElement;
  private change: ChangeFn<string> | null = null;
  constructor(containerEl: HTMLElement) {
    super();
    this.colorPickerEl = child('input', '', containerEl);
    this.colorPickerEl.type = 'color';
    this.colorPickerEl.addEventListener('input', () => this.change?.(this.colorPickerEl.value));
  }
  override getValue(): string {
    return this.colorPickerEl.value;
  }
  override setValue(value: string): this {
    this.colorPickerEl.value = value;
    return this;
  }
  onChange(fn: ChangeFn<string>): this {
    this.change = fn;
    return this;
  }
}

export class ProgressBarComponent extends ValueComponent<number> {
  readonly progressBar: HTMLElement;
  private readonly lineEl: HTMLElement;
  private value = 0;
  constructor(containerEl: HTMLElement) {
    super();
    this.progressBar = child('div', 'progress-bar', containerEl);
    this.lineEl = child('div', 'progress-bar-line', this.progressBar);
  }
  override getValue(): number {
    return this.value;
  }
  override setValue(value: number): this {
    this.value = Math.max(0, Math.min(100, value));
    this.lineEl.style.width = `${this.value}%`;
    return this;
  }
}

export class DisplayValueComponent<T> extends ValueComponent<T> {
  readonly displayEl: HTMLElement;
  private value: T | undefined;
  constructor(containerEl: HTMLElement) {
    super();
    this.displayEl = child('div', 'display-value', containerEl);
  }
  override getValue(): T {
    return this.value as T;
  }
  override setValue(value: T): this {
    this.value = value;
    this.displayEl.textContent = String(value);
    return this;
  }
}

export function setTooltip(node: HTMLElement, text: string): void {
  node.classList.add('has-tooltip');
  node.setAttribute('aria-label', text);
  node.title = text;
}

export class Setting {
  readonly settingEl: HTMLElement;
  readonly infoEl: HTMLElement;
  readonly nameEl: HTMLElement;
  readonly descEl: HTMLElement;
  readonly controlEl: HTMLElement;
  readonly components: BaseComponent[] = [];

  constructor(containerEl: HTMLElement) {
    this.settingEl = child('div', 'setting-item', containerEl);
    this.infoEl = child('div', 'setting-item-info', this.settingEl);
    this.nameEl = child('div', 'setting-item-name', this.infoEl);
    this.descEl = child('div', 'setting-item-description', this.infoEl);
    this.controlEl = child('div', 'setting-item-control', this.settingEl);
  }

  setName(name: string | DocumentFragment): this {
    if (typeof name === 'string') this.nameEl.textContent = name;
    else this.nameEl.replaceChildren(name);
    return this;
  }

  setDesc(desc: string | DocumentFragment): this {
    if (typeof desc === 'string') this.descEl.textContent = desc;
    else this.descEl.replaceChildren(desc);
    return this;
  }

  setClass(cls: string): this {
    this.settingEl.classList.add(cls);
    return this;
  }

  setHeading(): this {
    this.settingEl.classList.add('setting-item-heading');
    return this;
  }

  setTooltip(text: string): this {
    setTooltip(this.nameEl, text);
    return this;
  }

  setDisabled(disabled: boolean): this {
    this.settingEl.classList.toggle('is-disabled', disabled);
    for (const c of this.components) c.setDisabled(disabled);
    return this;
  }

  then(fn: (self: this) => unknown): this {
    fn(this);
    return this;
  }

  clear(): this {
    this.controlEl.replaceChildren();
    this.components.splice(0);
    return this;
  }

  private add<C extends BaseComponent>(component: C, fn?: (c: C) => unknown): this {
    this.components.push(component);
    fn?.(component);
    return this;
  }

  addText(fn?: (c: TextComponent) => unknown): this { return this.add(new TextComponent(this.controlEl), fn); }
  addSearch(fn?: (c: SearchComponent) => unknown): this { return this.add(new SearchComponent(this.controlEl), fn); }
  addTextArea(fn?: (c: TextAreaComponent) => unknown): this { return this.add(new TextAreaComponent(this.controlEl), fn); }
  addMomentFormat(fn?: (c: MomentFormatComponent) => unknown): this { return this.add(new MomentFormatComponent(this.controlEl), fn); }
  addToggle(fn?: (c: ToggleComponent) => unknown): this { return this.add(new ToggleComponent(this.controlEl), fn); }
  addDropdown(fn?: (c: DropdownComponent) => unknown): this { return this.add(new DropdownComponent(this.controlEl), fn); }
  addSlider(fn?: (c: SliderComponent) => unknown): this { return this.add(new SliderComponent(this.controlEl), fn); }
  addButton(fn?: (c: ButtonComponent) => unknown): this { return this.add(new ButtonComponent(this.controlEl), fn); }
  addExtraButton(fn?: (c: ExtraButtonComponent) => unknown): this { return this.add(new ExtraButtonComponent(this.controlEl), fn); }
  addColorPicker(fn?: (c: ColorComponent) => unknown): this { return this.add(new ColorComponent(this.controlEl), fn); }
  addProgressBar(fn?: (c: ProgressBarComponent) => unknown): this { return this.add(new ProgressBarComponent(this.controlEl), fn); }
  addComponent<C extends BaseComponent>(make: (el: HTMLElement) => C): this { return this.add(make(this.controlEl)); }
}

export class SettingGroup {
  readonly groupEl: HTMLElement;
  readonly headerEl: HTMLElement;
  constructor(containerEl: HTMLElement) {
    this.groupEl = child('div', 'setting-group', containerEl);
    this.headerEl = child('div', 'setting-item setting-item-heading', this.groupEl);
  }
  setHeading(text: string): this {
    this.headerEl.textContent = text;
    return this;
  }
  addSetting(fn: (setting: Setting) => unknown): this {
    fn(new Setting(this.groupEl));
    return this;
  }
}

export class SettingTab {
  app: unknown;
  readonly containerEl: HTMLElement;
  constructor(app?: unknown) {
    this.app = app;
    this.containerEl = child('div', 'vertical-tab-content');
  }
  display(): unknown {
    return undefined;
  }
  hide(): unknown {
    return undefined;
  }
}

export class PluginSettingTab extends SettingTab {
  plugin: unknown;
  constructor(app: unknown, plugin: unknown) {
    super(app);
    this.plugin = plugin;
  }
}

export class SettingPage extends SettingTab {}

export class SettingComponent extends Component {}
