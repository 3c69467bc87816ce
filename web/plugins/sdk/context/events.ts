// `context.events`, the plugin's own event bus, and `context.lifecycle`, its disposers.
import type { AnyFn, ContextScope } from './scope';

export function eventsMembers({ own, isolated, callable }: ContextScope) {
  const bus = new Map<string, Set<AnyFn>>();
  const events = {
    on: (name: string, handler: unknown) => {
      const fn = callable(handler, 'handler');
      let set = bus.get(name);
      if (!set) bus.set(name, (set = new Set()));
      set.add(fn);
      return own(() => bus.get(name)?.delete(fn));
    },
    once: (name: string, handler: unknown) => {
      const fn = callable(handler, 'handler');
      const off = events.on(name, (...args: unknown[]) => {
        off();
        return fn(...args);
      });
      return off;
    },
    off: (name: string, handler?: AnyFn) => {
      if (handler) bus.get(name)?.delete(handler);
      else bus.delete(name);
    },
    trigger: (name: string, ...args: unknown[]) => {
      for (const fn of [...(bus.get(name) ?? [])]) isolated(`event:${name}`, fn, '[sdk] event')(...args);
    },
  };
  return { events, clear: () => bus.clear() };
}

export function lifecycleMembers({ signal, own, callable }: ContextScope) {
  return {
    add: (fn: unknown) => own(callable(fn, 'disposer')),
    onUnload: (fn: unknown) => own(callable(fn, 'disposer')),
    signal,
  };
}
