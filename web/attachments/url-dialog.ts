// The "insert image" dialog: an address or relative path and the alt text, with a button that
// stores a chosen file and fills its reference in.
import { pairText } from '../i18n/texts';
import { modal } from '../ui/modal';

export interface UrlDialogHost {
  /** Stores a file the user picks; its reference, or null when nothing was picked. */
  chooseFile(): Promise<string | null>;
}

function field(doc: Document, label: string, placeholder: string): { row: HTMLElement; input: HTMLInputElement } {
  const row = doc.createElement('label');
  row.className = 'insert-dialog-row';
  const caption = doc.createElement('span');
  caption.className = 'insert-dialog-label';
  caption.textContent = label;
  const input = doc.createElement('input');
  input.type = 'text';
  input.className = 'modal-input insert-dialog-input';
  input.placeholder = placeholder;
  row.append(caption, input);
  return { row, input };
}

export async function imageUrlDialog(doc: Document, host: UrlDialogHost): Promise<{ url: string; alt: string } | null> {
  const body = doc.createElement('div');
  body.className = 'insert-dialog-body';
  const url = field(doc, pairText('图片地址或路径', 'Image URL or path'), pairText('https://… 或相对路径', 'https://… or a relative path'));
  const alt = field(doc, pairText('替代文字（alt）', 'Alt text'), pairText('图片描述（替代文字）', 'Description (alt text)'));
  body.append(url.row, alt.row);
  const answer = await modal<'file' | 'insert' | null>(
    {
      title: pairText('插入图片', 'Insert Image'),
      body,
      className: 'image-url-dialog',
      dismissValue: null,
      buttons: [
        { label: pairText('选择文件…', 'Choose File…'), value: 'file' },
        { label: pairText('取消', 'Cancel'), value: null },
        { label: pairText('插入', 'Insert'), value: 'insert', primary: true },
      ],
      onOpen: () => url.input.focus(),
      resolveButton: async (value) => {
        if (value === 'insert') return url.input.value.trim() !== '';
        if (value !== 'file') return true;
        const reference = await host.chooseFile().catch(() => null);
        if (reference) url.input.value = reference;
        return false;
      },
    },
    doc,
  );
  if (answer !== 'insert') return null;
  return { url: url.input.value.trim(), alt: alt.input.value.trim() };
}
