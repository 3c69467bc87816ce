// The life-cycle base every plugin object extends: children, registered clean-ups, DOM
// listeners, intervals and event references undone on unload.
import type { EventRef } from './events';

export class Component {
  protected loaded = false;
  protected readonly children: Component[] = [];
  protected readonly teardowns: (() => unknown)[] = [];
  protected readonly intervals: number[] = [];
  protected readonly domListeners: { el: EventTarget; type: string; fn: EventListener; options: unknown }[] = [];

  load(): void {
    if (this.loaded) return;
    this.loaded = true;
    void this.onload();
    for (const child of this.children) child.load();
  }

  onload(): unknown {
    return undefined;
  }

  unload(): void {
    this.loaded = false;
    for (const child of this.children.splice(0)) child.unload();
    this.runTeardowns();
    this.onunload();
  }

  onunload(): unknown {
    return undefined;
  }

  addChild<T extends Component>(child: T): T {
    this.children.push(child);
    if (this.loaded && child instanceof Component) child.load();
    return child;
  }

  removeChild<T extends Component>(child: T): T {
    const at = this.children.indexOf(child);
    if (at >= 0) {
      this.children.splice(at, 1);
      child.unload();
    }
    return child;
  }

  register(fn: () => unknown): void {
    this.teardowns.push(fn);
  }

  registerEvent(ref: EventRef): void {
    this.register(() => ref.e.offref(ref));
  }

  registerDomEvent(el: EventTarget, type: string, fn: EventListener, options?: boolean | AddEventListenerOptions): void {
    el.addEventListener(type, fn, options);
    this.domListeners.push({ el, type, fn, options });
  }

  registerInterval(id: number): number {
    this.intervals.push(id);
    return id;
  }

  protected clearIntervals(): void {
    for (const id of this.intervals.splice(0)) clearInterval(id);
  }

  protected removeDomListeners(): void {
    for (const l of this.domListeners.splice(0)) l.el.removeEventListener(l.type, l.fn, l.options as boolean | EventListenerOptions);
  }

  protected runTeardowns(): void {
    this.clearIntervals();
    this.removeDomListeners();
    for (const fn of this.teardowns.splice(0)) {
      try {
        fn();
      } catch (error) {
        console.error('[obsidian]', error);
      }
    }
  }
}
