// The question a plugin's first use of an external tool asks: which copy to run, if any.
import { pairText, type TextPair } from '../../i18n/texts';
import type { ToolProbe, ToolSource } from '../../platform/decode-plugins';
import { modal, type ModalButton } from '../../ui/modal';

export const TOOL_TEXTS = {
  title: { zh: '运行外部工具', en: 'Run external tool' },
  noSystem: { zh: '没有检测到可用的系统版本', en: 'No usable system version found' },
  executeRisk: {
    zh: '该工具可执行任意命令并读写你的文件，权限等同于你的账户。',
    en: 'This tool can run arbitrary commands and read/write your files with your account privileges.',
  },
  cancel: { zh: '取消', en: 'Cancel' },
  noDownload: {
    zh: '下载版暂不可用：目录还没有公布它的校验值，下载无法核验。',
    en: 'No download available: the catalogue has not published its checksum, so a download could not be verified.',
  },
} satisfies Record<string, TextPair>;

/** Bytes as MB with one decimal. */
export const megabytes = (size: number): string => (size / 1_048_576).toFixed(1);

export function toolConsentParagraphs(probe: ToolProbe): string[] {
  const size = megabytes(probe.size);
  const lines = [`${probe.name} ${probe.version}`];
  if (probe.system) {
    lines.push(pairText(`系统已安装：${probe.system.version}`, `Installed: ${probe.system.version}`), probe.system.path);
  } else {
    lines.push(pairText(TOOL_TEXTS.noSystem));
  }
  if (probe.downloadable) lines.push(pairText(`下载大小：${size} MB`, `Download size: ${size} MB`));
  else lines.push(pairText(TOOL_TEXTS.noDownload));
  if (probe.risk === 'execute') lines.push(pairText(TOOL_TEXTS.executeRisk));
  return lines;
}

export function toolConsentButtons(probe: ToolProbe): ModalButton<ToolSource | null>[] {
  const size = megabytes(probe.size);
  const buttons: ModalButton<ToolSource | null>[] = [];
  if (probe.system) {
    const version = probe.system.version;
    buttons.push({ label: pairText(`使用系统版 ${version}`, `Use system ${version}`), value: 'system', primary: probe.selected === 'system' });
  }
  if (probe.downloadable) {
    buttons.push({
      label: pairText(`下载宿主版 ${probe.version}（${size} MB）`, `Download bundled ${probe.version} (${size} MB)`),
      value: 'bundled',
      primary: probe.selected === 'bundled' || !probe.system,
    });
  } else if (probe.system) {
    buttons[0].primary = true;
  }
  buttons.push({ label: pairText(TOOL_TEXTS.cancel), value: null });
  return buttons;
}

/** The toast shown while a first download may take a while. */
export function firstDownloadText(probe: ToolProbe): string {
  const size = megabytes(probe.size);
  return pairText(
    `首次使用需下载 ${probe.name}（约 ${size} MB），可能需要几分钟，取决于网络…`,
    `First use downloads ${probe.name} (~${size} MB); this can take a few minutes depending on your network…`,
  );
}

/** The chosen copy, or null when cancelled or dismissed. */
export async function askToolConsent(probe: ToolProbe, doc: Document = document): Promise<ToolSource | null> {
  const body = doc.createElement('div');
  body.className = 'plugin-tool-consent';
  toolConsentParagraphs(probe).forEach((text, index) => {
    const paragraph = doc.createElement('p');
    // The first line names the tool and its version.
    if (index === 0) paragraph.append(Object.assign(doc.createElement('strong'), { textContent: text }));
    else paragraph.textContent = text;
    body.append(paragraph);
  });
  const answer = await modal<ToolSource | null>(
    { title: pairText(TOOL_TEXTS.title), body, buttons: toolConsentButtons(probe), dismissValue: null, className: 'modal-choice plugin-tool-consent-modal' },
    doc,
  );
  return answer ?? null;
}
