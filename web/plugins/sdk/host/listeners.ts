import type { Unsubscribe } from '../types';

/** A set of listeners called in the order they were added; a listener may remove itself. */
export class Listeners<T extends unknown[]> {
  private readonly set = new Set<(...args: T) => void>();
  get size(): number {
    return this.set.size;
  }
  add(listener: (...args: T) => void): Unsubscribe {
    this.set.add(listener);
    return () => this.set.delete(listener);
  }
  emit(...args: T): void {
    for (const listener of [...this.set]) listener(...args);
  }
}
