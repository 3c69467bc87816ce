// `context.services`: named APIs plugins offer each other through the page's registry.
import type { ContextScope } from './scope';

export function servicesMembers({ page, pluginId, own, isolated, callable }: ContextScope) {
  return {
    get: (id: string) => page.services.get(id),
    list: () => page.services.list(),
    provide: (id: string, api: unknown, opts?: { version?: number; title?: string }) => own(page.services.provide(pluginId, id, api, opts)),
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(page.services.onChange(isolated('services', (id: string, on: boolean) => fn(id, on))));
    },
  };
}
