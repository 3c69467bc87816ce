// `context.theme`: the theme's CSS variables and whether it is dark, and its changes.
import { unsupported, type ContextScope } from './scope';

export function themeMembers({ doc, own, isolated, callable }: ContextScope) {
  const root = () => doc?.documentElement ?? null;
  const theme = {
    variable: (name: string) => {
      const element = root();
      return element && doc?.defaultView ? doc.defaultView.getComputedStyle(element).getPropertyValue(name).trim() : '';
    },
    isDark: () => root()?.getAttribute('data-appearance') === 'dark',
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const element = root();
      const Observer = doc?.defaultView?.MutationObserver;
      if (!element || !Observer) throw unsupported('主题事件');
      const handler = isolated('themeChange', () => fn({ dark: theme.isDark() }));
      const observer = new Observer(() => handler());
      observer.observe(element, { attributes: true, attributeFilter: ['data-appearance', 'data-theme', 'class', 'style'] });
      return own(() => observer.disconnect());
    },
  };
  return theme;
}
