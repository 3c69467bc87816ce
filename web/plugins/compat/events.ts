// The named-event emitter plugins subclass and listen to.

type Handler = (...args: unknown[]) => unknown;

export interface EventRef {
  e: Events;
  name: string;
  fn: Handler;
  ctx?: unknown;
}

export class Events {
  private readonly handlers = new Map<string, EventRef[]>();

  on(name: string, fn: Handler, ctx?: unknown): EventRef {
    const ref: EventRef = { e: this, name, fn, ctx };
    const list = this.handlers.get(name) ?? [];
    list.push(ref);
    this.handlers.set(name, list);
    return ref;
  }

  off(name: string, fn: Handler): void {
    const list = this.handlers.get(name);
    if (!list) return;
    this.handlers.set(name, list.filter((ref) => ref.fn !== fn));
  }

  offref(ref: EventRef): void {
    const list = this.handlers.get(ref.name);
    if (list) this.handlers.set(ref.name, list.filter((r) => r !== ref));
  }

  trigger(name: string, ...args: unknown[]): void {
    for (const ref of [...(this.handlers.get(name) ?? [])]) this.tryTrigger(ref, args);
  }

  tryTrigger(ref: EventRef, args: unknown[]): void {
    try {
      ref.fn.apply(ref.ctx, args);
    } catch (error) {
      console.error('[obsidian]', error);
    }
  }
}
