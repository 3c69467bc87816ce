// `context.i18n`: the interface language and a plugin's own translations.
import type { SdkHost } from '../types';

/** `t`'s lookup: the language, its primary subtag, then English; else the key. */
export function translate(language: string, key: string, translations: Record<string, unknown> | undefined): string {
  const normal = language.toLowerCase().replace(/_/g, '-');
  for (const code of [normal, normal.split('-')[0]!, 'en']) {
    const text = translations?.[code];
    if (typeof text === 'string' && text.trim()) return text;
  }
  return key;
}

export function i18nMembers(host: SdkHost) {
  return {
    language: () => (host.language() === 'zh' ? 'zh' : 'en'),
    t: (key: string, translations?: Record<string, unknown>) => translate(host.language(), key, translations),
  };
}
