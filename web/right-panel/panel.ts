// The right panel: panels as tabs in one or two stacked regions, resizable, with closing,
// undo, an "Add panel…" menu and tab dragging within and between regions.
import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';
import {
  BUILTIN_PANELS, clampRatio, clampWidth, closePanel, defaultLayout, findPanel, layoutPanels, moveTab, readLayout, showPanel,
  storedPlaces, undoClose, type ClosedPanel, type DropTarget, type PanelLayout,
} from './layout';

export interface PanelSpec {
  name: string;
  icon?: string;
  order?: number;
  defaultVisible?: boolean;
  defaultActive?: boolean;
  /** Fills the container (or answers a node to put there). */
  render?(container: HTMLElement): void | Node | Promise<void | Node>;
  /** An element the plugin renders itself. */
  container?: HTMLElement;
}

export interface RightPanelState { visible: boolean; tab: string; width: number; layout: PanelLayout }

export interface RightPanelOptions {
  document: Document;
  width: number;
  tab: string;
  visible: boolean;
  /** The stored layout (checked here), or null. */
  layout: unknown;
  /** Fills a built-in panel's container when it shows. */
  renderBuiltin(id: string, container: HTMLElement): void;
  openMenu(items: MenuItem[], at: { x: number; y: number }): void;
  moveToSidebar?(id: 'outline' | 'recent'): void;
  clearRecent?(): void;
  onPanelsChanged?(panels: { id: string; name: string }[]): void;
  onStateChange?(state: RightPanelState): void;
}

const DRAG_START = 6;
const REGION_HEAD = 41;

export function builtinName(id: string): string {
  switch (id) {
    case 'outline': return uiText('view.outline', 'Outline');
    case 'links': return pairText('反向链接与出链', 'Backlinks & outgoing');
    case 'recent': return uiText('view.recent', 'Recent files');
    default: return id;
  }
}

export class RightPanel {
  readonly element: HTMLElement;
  private readonly body: HTMLElement;
  private readonly plugins = new Map<string, PanelSpec>();
  private readonly containers = new Map<string, HTMLElement>();
  private layoutValue: PanelLayout;
  private readonly stored: ReturnType<typeof storedPlaces>;
  private readonly hadLayout: boolean;
  private widthValue: number;
  private tabValue: string;
  private closed: ClosedPanel | null = null;
  private suppressClick = false;

  constructor(private readonly options: RightPanelOptions) {
    const doc = options.document;
    this.element = doc.createElement('aside');
    this.element.className = 'right-panel';
    this.element.setAttribute('data-right-panel', '');
    this.body = doc.createElement('div');
    this.body.className = 'rp-body';
    const resizer = doc.createElement('div');
    resizer.className = 'rp-resizer';
    this.bindResizer(resizer);
    this.element.append(resizer, this.body);
    this.stored = storedPlaces(options.layout);
    const read = readLayout(options.layout, (id) => this.known(id));
    this.hadLayout = read !== null;
    this.layoutValue = read ?? defaultLayout();
    this.widthValue = clampWidth(options.width);
    this.tabValue = options.tab;
    this.element.hidden = !options.visible;
    if (!options.visible) this.element.setAttribute('data-closed', '');
    this.applyWidth();
    this.render();
  }

  // ---- state ----

  visible(): boolean { return !this.element.hidden; }
  width(): number { return this.widthValue; }
  tab(): string { return this.tabValue; }
  layout(): PanelLayout { return { ratio: this.layoutValue.ratio, regions: this.layoutValue.regions.map((r) => ({ tabs: [...r.tabs], active: r.active })) }; }
  has(id: string): boolean { return findPanel(this.layoutValue, id) !== null; }

  listPanels(): { id: string; name: string; icon?: string }[] {
    const plugins = [...this.plugins].sort(([, a], [, b]) => (a.order ?? 100) - (b.order ?? 100) || a.name.localeCompare(b.name));
    return [...BUILTIN_PANELS.map((id) => ({ id, name: builtinName(id) })), ...plugins.map(([id, spec]) => ({ id, name: spec.name, icon: spec.icon }))];
  }

  private known(id: string): boolean {
    return (BUILTIN_PANELS as readonly string[]).includes(id) || this.plugins.has(id);
  }

  private nameOf(id: string): string {
    return this.plugins.get(id)?.name ?? builtinName(id);
  }

  // ---- showing ----

  show(id?: string): void {
    this.setVisible(true);
    if (id) {
      this.layoutValue = showPanel(this.layoutValue, id);
      this.tabValue = id;
    }
    this.changed();
  }

  hide(): void {
    this.setVisible(false);
    this.changed();
  }

  toggle(id?: string): void {
    if (!this.visible()) return this.show(id);
    if (id && (!this.has(id) || this.activeOf(id) !== id)) return this.show(id);
    this.hide();
  }

  setTab(id: string): void { this.show(id); }
  openPanel(id: string): void { this.show(id); }

  private activeOf(id: string): string | null {
    const place = findPanel(this.layoutValue, id);
    return place ? this.layoutValue.regions[place.region].active : null;
  }

  private setVisible(visible: boolean): void {
    this.element.hidden = !visible;
    this.element.toggleAttribute('data-closed', !visible);
  }

  close(id: string): void {
    const { layout, closed } = closePanel(this.layoutValue, id);
    if (!closed) return;
    this.layoutValue = layout;
    this.closed = closed;
    this.changed(true);
  }

  undoClose(): void {
    if (!this.closed || !this.known(this.closed.id)) return;
    this.layoutValue = undoClose(this.layoutValue, this.closed);
    this.tabValue = this.closed.id;
    this.closed = null;
    this.changed(true);
  }

  applyLayout(layout: unknown): void {
    this.layoutValue = readLayout(layout, (id) => this.known(id)) ?? defaultLayout();
    this.changed(true);
  }

  /** A workspace's remembered panel: visibility, tab, regions, ratio and width. */
  applyScene(scene: { open: boolean; tab?: string; regions?: unknown; ratio: number; width?: number }): void {
    const layout = readLayout({ ratio: scene.ratio, regions: scene.regions }, (id) => this.known(id));
    if (layout) this.layoutValue = layout;
    else this.layoutValue.ratio = clampRatio(scene.ratio);
    if (typeof scene.width === 'number') {
      this.widthValue = clampWidth(scene.width);
      this.applyWidth();
    }
    if (typeof scene.tab === 'string') this.tabValue = scene.tab;
    this.setVisible(scene.open);
    this.changed(true);
  }

  /** Re-draws the contents of the active tabs (the built-in panels fetch their data again). */
  refresh(): void {
    if (!this.visible()) return;
    for (const region of this.layoutValue.regions) {
      if (region.active && !this.plugins.has(region.active)) {
        const container = this.containers.get(region.active);
        if (container) this.options.renderBuiltin(region.active, container);
      }
    }
  }

  // ---- plugin panels ----

  addPanel(id: string, spec: PanelSpec): void {
    this.plugins.set(id, spec);
    this.containers.delete(id);
    if (!this.has(id)) {
      const place = this.stored.get(id);
      if (place || (!this.hadLayout && spec.defaultVisible)) {
        const region = this.layoutValue.regions[Math.min(place?.region ?? 0, this.layoutValue.regions.length - 1)];
        const index = place ? place.index : spec.order ?? region.tabs.length;
        region.tabs.splice(Math.min(index, region.tabs.length), 0, id);
        const calendar = this.tabValue === 'calendar' && id.endsWith(':calendar');
        if (place?.active || calendar || this.tabValue === id || (!this.hadLayout && spec.defaultActive)) region.active = id;
        if (!region.active) region.active = id;
      }
    }
    this.changed(true);
  }

  mountPanel(id: string, mount: { name: string; icon?: string; container: HTMLElement }): void {
    this.addPanel(id, { name: mount.name, icon: mount.icon, container: mount.container });
  }

  removePanel(id: string): void {
    if (!this.plugins.delete(id)) return;
    this.containers.delete(id);
    this.layoutValue = closePanel(this.layoutValue, id).layout;
    this.changed(true);
  }

  // ---- drawing ----

  private changed(panelsChanged = false): void {
    this.render();
    if (panelsChanged) this.options.onPanelsChanged?.(this.listPanels());
    this.options.onStateChange?.({ visible: this.visible(), tab: this.tabValue, width: this.widthValue, layout: this.layout() });
  }

  private applyWidth(): void {
    this.element.style.width = `${this.widthValue}px`;
    this.element.dataset.width = String(this.widthValue);
  }

  private render(): void {
    const doc = this.options.document;
    const regions = this.layoutValue.regions;
    const nodes: HTMLElement[] = [];
    regions.forEach((region, index) => {
      if (index > 0) nodes.push(this.splitter());
      const box = doc.createElement('section');
      box.className = 'rp-region';
      box.dataset.region = String(index);
      if (regions.length > 1) box.style.flex = `${index === 0 ? this.layoutValue.ratio : 1 - this.layoutValue.ratio} 1 0`;
      const head = doc.createElement('div');
      head.className = 'rp-tabs';
      head.setAttribute('role', 'tablist');
      // The strip shows no scrollbar: a vertical wheel scrolls it sideways.
      head.addEventListener('wheel', (event) => {
        if (head.scrollWidth <= head.clientWidth || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
        event.preventDefault();
        head.scrollLeft += event.deltaY;
      }, { passive: false });
      region.tabs.forEach((id, tabIndex) => head.append(this.tabButton(id, index, tabIndex, id === region.active)));
      const content = doc.createElement('div');
      content.className = 'rp-content';
      if (!region.tabs.length) {
        const hint = doc.createElement('div');
        hint.className = 'rp-empty-hint';
        hint.textContent = uiText('rp.emptyHint', 'Right-click here to add a panel');
        content.append(hint);
      } else if (region.active) content.append(this.contentOf(region.active));
      box.addEventListener('contextmenu', (event) => {
        if ((event.target as Element).closest('.rp-tab')) return;
        event.preventDefault();
        this.options.openMenu(this.addMenu(index), { x: event.clientX, y: event.clientY });
      });
      box.append(head, content);
      nodes.push(box);
    });
    this.body.replaceChildren(...nodes);
  }

  private contentOf(id: string): HTMLElement {
    let container = this.containers.get(id);
    const spec = this.plugins.get(id);
    if (!container) {
      container = spec?.container ?? this.options.document.createElement('div');
      container.classList.add('rp-panel');
      container.dataset.panel = id;
      this.containers.set(id, container);
    }
    if (this.visible()) {
      if (!spec) this.options.renderBuiltin(id, container);
      else if (spec.render && !spec.container) void this.renderPlugin(spec, container);
    }
    return container;
  }

  private async renderPlugin(spec: PanelSpec, container: HTMLElement): Promise<void> {
    try {
      const node = await spec.render!(container);
      if (node) container.replaceChildren(node);
    } catch (error) {
      const message = this.options.document.createElement('div');
      message.className = 'rp-error';
      message.textContent = error instanceof Error ? error.message : String(error);
      container.replaceChildren(message);
    }
  }

  private tabButton(id: string, region: number, index: number, active: boolean): HTMLElement {
    const tab = this.options.document.createElement('button');
    tab.type = 'button';
    tab.className = 'rp-tab';
    tab.dataset.panel = id;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(active));
    tab.classList.toggle('is-active', active);
    tab.textContent = this.nameOf(id);
    tab.title = this.nameOf(id);
    tab.addEventListener('click', () => {
      if (this.suppressClick) return;
      const last = region === this.layoutValue.regions.length - 1;
      if (active && last) return this.hide();
      this.layoutValue.regions[region].active = id;
      this.tabValue = id;
      this.changed();
    });
    tab.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.options.openMenu(this.tabMenu(id, region), { x: event.clientX, y: event.clientY });
    });
    this.bindTabDrag(tab, id, region, index);
    return tab;
  }

  private undoItem(): MenuItem[] {
    const closed = this.closed;
    if (!closed || !this.known(closed.id)) return [];
    return [{ label: pairText(`撤销关闭：${this.nameOf(closed.id)}`, `Undo close: ${this.nameOf(closed.id)}`), run: () => this.undoClose() }];
  }

  tabMenu(id: string, region: number): MenuItem[] {
    const items: MenuItem[] = [];
    if ((id === 'outline' || id === 'recent') && this.options.moveToSidebar) {
      const move = this.options.moveToSidebar;
      items.push({ label: pairText('移到左侧栏', 'Move to left sidebar'), run: () => move(id) });
    }
    items.push({ label: uiText('rp.closeTab', 'Close'), run: () => this.close(id) });
    if (id === 'recent' && this.options.clearRecent) items.push({ label: pairText('清空最近文件', 'Clear Recent Files'), run: () => this.options.clearRecent?.() });
    items.push({ label: uiText('rp.addPanel', 'Add panel…'), submenu: this.addMenu(region) });
    return [...items, ...this.undoItem()];
  }

  addMenu(region: number): MenuItem[] {
    const items: MenuItem[] = this.listPanels().map(({ id, name }) => ({
      label: name,
      checked: this.has(id),
      run: () => {
        if (this.has(id)) return this.close(id);
        this.layoutValue = showPanel(this.layoutValue, id, region);
        this.tabValue = id;
        this.changed(true);
      },
    }));
    return [...items, ...this.undoItem()];
  }

  // ---- sizes and dragging ----

  private splitter(): HTMLElement {
    const bar = this.options.document.createElement('div');
    bar.className = 'rp-splitter';
    bar.addEventListener('pointerdown', (down) => {
      down.preventDefault();
      const start = this.layoutValue.ratio;
      const height = Math.max(1, this.body.getBoundingClientRect().height - REGION_HEAD * this.layoutValue.regions.length);
      const move = (event: PointerEvent) => {
        this.layoutValue.ratio = clampRatio(start + (event.clientY - down.clientY) / height);
        const boxes = this.body.querySelectorAll<HTMLElement>('.rp-region');
        boxes[0]?.style.setProperty('flex', `${this.layoutValue.ratio} 1 0`);
        boxes[1]?.style.setProperty('flex', `${1 - this.layoutValue.ratio} 1 0`);
      };
      const up = () => {
        this.element.ownerDocument.removeEventListener('pointermove', move);
        this.element.ownerDocument.removeEventListener('pointerup', up);
        this.changed();
      };
      this.element.ownerDocument.addEventListener('pointermove', move);
      this.element.ownerDocument.addEventListener('pointerup', up);
    });
    return bar;
  }

  private bindResizer(resizer: HTMLElement): void {
    resizer.addEventListener('pointerdown', (down) => {
      down.preventDefault();
      const start = this.widthValue;
      const doc = this.element.ownerDocument;
      const move = (event: PointerEvent) => {
        this.widthValue = clampWidth(start + (down.clientX - event.clientX));
        this.applyWidth();
      };
      const up = () => {
        doc.removeEventListener('pointermove', move);
        doc.removeEventListener('pointerup', up);
        this.changed();
      };
      doc.addEventListener('pointermove', move);
      doc.addEventListener('pointerup', up);
    });
  }

  /** Where a drop at the point lands: a tab (before or after by its middle) or a region's half. */
  dropTargetAt(x: number, y: number): DropTarget | null {
    const hit = this.element.ownerDocument.elementFromPoint(x, y);
    const tab = hit?.closest<HTMLElement>('.rp-tab');
    const box = hit?.closest<HTMLElement>('.rp-region');
    if (!box || !this.element.contains(box)) return null;
    const region = Number(box.dataset.region);
    if (tab) {
      const index = [...box.querySelectorAll('.rp-tab')].indexOf(tab);
      const rect = tab.getBoundingClientRect();
      return { kind: 'tab', region, index, after: x > rect.left + rect.width / 2 };
    }
    const rect = box.getBoundingClientRect();
    return { kind: 'region', region, lower: y > rect.top + rect.height / 2 };
  }

  /** Moves a tab as a drop would. */
  moveTab(id: string, target: DropTarget): void {
    const before = findPanel(this.layoutValue, id);
    this.layoutValue = moveTab(this.layoutValue, id, target);
    const after = findPanel(this.layoutValue, id);
    if (before && after && before.region !== after.region) this.tabValue = id;
    this.changed(true);
  }

  private bindTabDrag(tab: HTMLElement, id: string, _region: number, _index: number): void {
    tab.addEventListener('pointerdown', (down) => {
      if (down.button !== 0) return;
      const doc = this.element.ownerDocument;
      let ghost: HTMLElement | null = null;
      const move = (event: PointerEvent) => {
        if (!ghost && Math.hypot(event.clientX - down.clientX, event.clientY - down.clientY) < DRAG_START) return;
        if (!ghost) {
          ghost = doc.createElement('div');
          ghost.className = 'rp-drag-ghost';
          ghost.textContent = this.nameOf(id);
          doc.body.append(ghost);
        }
        ghost.style.left = `${event.clientX + 12}px`;
        ghost.style.top = `${event.clientY + 10}px`;
      };
      const up = (event: PointerEvent) => {
        doc.removeEventListener('pointermove', move);
        doc.removeEventListener('pointerup', up);
        if (!ghost) return;
        ghost.remove();
        this.suppressClick = true;
        setTimeout(() => (this.suppressClick = false), 0);
        const target = this.dropTargetAt(event.clientX, event.clientY);
        if (target) this.moveTab(id, target);
      };
      doc.addEventListener('pointermove', move);
      doc.addEventListener('pointerup', up);
    });
  }

  /** Panel ids in the layout, in order. */
  panels(): string[] {
    return layoutPanels(this.layoutValue);
  }
}
