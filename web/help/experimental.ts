// The experimental features dialog: one check box per flag, stored on the device at once and
// applied after a reload.
import { storeExperimentalFlags, type ExperimentalFlags } from '../editor';
import { pairText } from '../i18n/texts';
import type { KeyValueStorage } from '../prefs';
import type { ModalOptions } from '../ui/modal';
import { button } from './about';

interface FlagRow {
  key: keyof ExperimentalFlags;
  title: () => string;
  description: () => string;
}

const FLAGS: readonly FlagRow[] = [
  {
    key: 'wysiwyg',
    title: () => pairText('WYSIWYG · 隐藏标记', 'WYSIWYG · Hide marks'),
    description: () =>
      pairText(
        '行内与块级源码都不再随光标露出；删空格式后继续输入保持格式；链接、公式、任务、注释、HTML 走显式编辑入口。',
        'Inline and block source stay hidden; formatting continues after deleting text; links, math, tasks, comments and HTML get explicit edit entries.',
      ),
  },
];

export interface ExperimentalHost {
  document: Document;
  /** The flags in force on this page load. */
  active(): Readonly<ExperimentalFlags>;
  storage: KeyValueStorage | undefined;
  reload(): void;
  modal<T>(options: ModalOptions<T>): Promise<T | undefined>;
}

export function buildExperimentalPanel(host: ExperimentalHost): HTMLElement {
  const doc = host.document;
  const panel = doc.createElement('div');
  panel.className = 'experimental-panel';
  const intro = doc.createElement('p');
  intro.textContent = pairText('这些功能还在试验阶段，可能变化或移除。普通用户不需要打开。', "These features are experimental and may change or be removed. Most users don't need them.");
  const note = doc.createElement('p');
  note.className = 'experimental-note';
  note.textContent = pairText('开关立即保存到本机，刷新页面后生效；不会写入设置文件，也不联网。', 'Toggles are stored on this device and apply after a reload. Nothing is written to settings files or sent anywhere.');
  const saved = () => (note.textContent = pairText('改动已保存在本机，刷新后生效。', 'Saved on this device. Reload to apply.'));
  panel.append(intro);
  const boxes: HTMLInputElement[] = [];
  for (const flag of FLAGS) {
    const row = doc.createElement('label');
    row.className = 'experimental-flag';
    const text = doc.createElement('span');
    const title = doc.createElement('strong');
    title.textContent = flag.title();
    const description = doc.createElement('small');
    description.textContent = flag.description();
    text.append(title, description);
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.dataset.flag = flag.key;
    box.checked = host.active()[flag.key] === true;
    box.addEventListener('change', () => {
      storeExperimentalFlags({ [flag.key]: box.checked }, host.storage);
      saved();
    });
    boxes.push(box);
    row.append(text, box);
    panel.append(row);
  }
  const actions = doc.createElement('div');
  actions.className = 'experimental-actions';
  const off = button(doc, pairText('全部关闭', 'Turn all off'), () => {
    storeExperimentalFlags(Object.fromEntries(FLAGS.map((f) => [f.key, false])), host.storage);
    for (const box of boxes) box.checked = false;
    saved();
  });
  const reload = button(doc, pairText('立即刷新', 'Reload now'), () => host.reload());
  actions.append(off, reload);
  panel.append(note, actions);
  return panel;
}

export function openExperimentalFeatures(host: ExperimentalHost): Promise<unknown> {
  return host.modal({
    title: pairText('实验特性', 'Experimental features'),
    className: 'modal-wide',
    body: buildExperimentalPanel(host),
    buttons: [{ label: pairText('关闭', 'Close'), value: true, primary: true }],
  });
}
