// The open-source notices dialog: the notices document written at build time, reflowed so
// that wrapped paragraphs read as one line while tables, lists and headings stay as written.
import { pairText, uiText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';

/** Where the build puts the notices among the page's files. */
export const NOTICES_ASSET = './legal/THIRD-PARTY-NOTICES.md';

function isStructural(line: string): boolean {
  if (/^\s{2,}/.test(line)) return true;
  return /^\s*(#|[-*+]\s|\d+[.)]\s|>|\|)/.test(line);
}

/** Joins the lines of each plain paragraph; blank runs become one empty line. */
export function reflowNotices(text: string): string {
  const out: string[] = [];
  let paragraph: string[] = [];
  const flush = () => {
    if (paragraph.length) out.push(paragraph.join(' '));
    paragraph = [];
  };
  for (const line of text.split('\n').map((l) => l.replace(/\r$/, ''))) {
    if (line.trim() === '') {
      flush();
      out.push('');
    } else if (isStructural(line)) {
      flush();
      out.push(line);
    } else {
      paragraph.push(line.trim());
    }
  }
  flush();
  return out.filter((line, i) => !(line === '' && out[i - 1] === '')).join('\n');
}

export interface NoticesHost {
  document: Document;
  /** The notices document's text. */
  load(): Promise<string>;
  modal<T>(options: ModalOptions<T>): Promise<T | undefined>;
}

export async function fetchNotices(): Promise<string> {
  const response = await fetch(NOTICES_ASSET);
  if (!response.ok) throw new Error(`${NOTICES_ASSET}: ${response.status}`);
  return response.text();
}

export async function openNotices(host: NoticesHost): Promise<unknown> {
  const doc = host.document;
  const body = doc.createElement('div');
  body.className = 'legal-notices';
  const lead = doc.createElement('p');
  lead.className = 'muted';
  lead.textContent = pairText('Velk 使用以下开源组件，各组件仍受其各自许可约束。', 'Velk includes the following open-source components. Each remains under its own license.');
  const pre = doc.createElement('pre');
  pre.className = 'legal-notices-text';
  pre.textContent = reflowNotices(await host.load());
  body.append(lead, pre);
  return host.modal({ title: pairText('开源许可', 'Open source licenses'), body, className: 'modal-notices', buttons: [{ label: uiText('ui.ok', 'OK'), value: true, primary: true }] });
}
