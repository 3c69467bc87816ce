// The question a plugin's first request to an address asks the user.
import { pairText, type TextPair } from '../../i18n/texts';
import { confirm } from '../../ui/modal';

export const NET_TEXTS = {
  title: { zh: '插件网络访问', en: 'Plugin network access' },
  explain: { zh: '允许后，该插件可向此地址发送请求。', en: 'Allowing lets it send requests to this address.' },
  wildcard: {
    zh: '（该插件的声明包含通配域名，允许后可能访问同一模式下的其他地址。）',
    en: '(Its declaration contains a wildcard, so other addresses matching the same pattern may also be allowed.)',
  },
  allow: { zh: '允许', en: 'Allow' },
} satisfies Record<string, TextPair>;

export interface NetConsentRequest {
  pluginId: string;
  /** "host" or "host:port". */
  label: string;
  /** A matching declared pattern contains `*`. */
  wildcard: boolean;
}

/** The dialog's paragraphs in the current language. */
export function netConsentParagraphs(request: NetConsentRequest): string[] {
  const asks = pairText(`插件「${request.pluginId}」想访问 ${request.label}。`, `The plugin “${request.pluginId}” wants to access ${request.label}.`);
  const paragraphs = [asks, pairText(NET_TEXTS.explain)];
  if (request.wildcard) paragraphs.push(pairText(NET_TEXTS.wildcard));
  return paragraphs;
}

/** True when the user allowed the access. */
export function askNetworkConsent(request: NetConsentRequest, doc: Document = document): Promise<boolean> {
  const body = doc.createElement('div');
  body.className = 'plugin-net-consent';
  for (const text of netConsentParagraphs(request)) {
    const paragraph = doc.createElement('p');
    paragraph.textContent = text;
    body.append(paragraph);
  }
  return confirm(pairText(NET_TEXTS.title), body, pairText(NET_TEXTS.allow));
}
