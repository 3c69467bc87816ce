// The editor-host members of the properties card as the application provides
// them: display modes from the preferences, declared property types per
// workspace in the page database, the note's name and notices.

import type { EditorView } from '@codemirror/view';
import type { EditorHost } from '../core/editor-host';
import { refreshEffect } from '../live-preview/reveal';
import { PROPERTY_TYPES, type PropertyType } from './frontmatter-edit';
import { isPlainObject } from '../../platform/decode';

export interface PropertyTypeStorage {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

export const propertyTypesKey = (workspaceId: string) => `velk.property-types:${workspaceId}`;

/** Declared types read from storage: anything but an object of known types counts as empty. */
export function cleanPropertyTypes(value: unknown): Record<string, PropertyType> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, PropertyType> = {};
  for (const [key, type] of Object.entries(value as Record<string, unknown>)) {
    if (typeof type === 'string' && (PROPERTY_TYPES as string[]).includes(type)) out[key] = type as PropertyType;
  }
  return out;
}

export interface PropertyHostParts {
  prefs(): { propertiesHidden: boolean; propertiesCollapsed: boolean };
  savePrefs(): void;
  workspaceId(): string | null;
  noteName(): string;
  notify(message: string, kind: 'info' | 'success' | 'error'): void;
  /** Every open editor view, to refresh their cards. */
  views(): EditorView[];
  storage: PropertyTypeStorage | null;
}

export class PropertyHost {
  private readonly types = new Map<string, Record<string, PropertyType>>();
  private readonly loading = new Set<string>();

  constructor(private readonly parts: PropertyHostParts) {}

  refreshAll(): void {
    for (const view of this.parts.views()) view.dispatch({ effects: refreshEffect.of(null) });
  }

  setPropertiesDisplay(mode: string): void {
    const prefs = this.parts.prefs();
    prefs.propertiesHidden = mode === 'hidden';
    if (mode !== 'hidden') prefs.propertiesCollapsed = mode === 'collapsed';
    this.parts.savePrefs();
    this.refreshAll();
  }

  togglePropertiesCollapsed(): void {
    const prefs = this.parts.prefs();
    prefs.propertiesCollapsed = !prefs.propertiesCollapsed;
    this.parts.savePrefs();
    this.refreshAll();
  }

  propertyTypes(): Record<string, PropertyType> {
    const id = this.parts.workspaceId() ?? '';
    const known = this.types.get(id);
    if (known) return known;
    this.load(id);
    return {};
  }

  private load(id: string): void {
    const storage = this.parts.storage;
    if (!storage || this.loading.has(id)) return;
    this.loading.add(id);
    storage
      .get(propertyTypesKey(id))
      .then((value) => {
        if (!this.types.has(id)) this.types.set(id, cleanPropertyTypes(value));
        this.refreshAll();
      })
      .catch((error) => {
        console.warn('[properties] types', error);
        if (!this.types.has(id)) this.types.set(id, {});
      });
  }

  setPropertyType(key: string, type: string): void {
    if (!(PROPERTY_TYPES as string[]).includes(type)) return;
    const id = this.parts.workspaceId() ?? '';
    const next = { ...(this.types.get(id) ?? {}), [key]: type as PropertyType };
    this.types.set(id, next);
    this.parts.storage?.set(propertyTypesKey(id), next).catch((error) => console.warn('[properties] save types', error));
    this.refreshAll();
  }

  /** The members of the editor host that the card calls. */
  editorHost(): EditorHost {
    return {
      propertiesDisplay: () => {
        const prefs = this.parts.prefs();
        return prefs.propertiesHidden ? 'hidden' : prefs.propertiesCollapsed ? 'collapsed' : 'expanded';
      },
      propertiesCollapsed: () => this.parts.prefs().propertiesCollapsed,
      togglePropertiesCollapsed: () => this.togglePropertiesCollapsed(),
      setPropertiesDisplay: (mode) => this.setPropertiesDisplay(mode),
      propertyTypes: () => this.propertyTypes(),
      setPropertyType: (key, type) => this.setPropertyType(key, type),
      noteName: () => this.parts.noteName(),
      notify: (message, kind) => this.parts.notify(message, kind),
    };
  }
}
