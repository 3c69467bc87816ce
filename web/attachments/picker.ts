// The image picker: the workspace's images in a searchable grid with thumbnails loaded near
// the visible area, single or multiple choice, and optional other sources.
import { pairText } from '../i18n/texts';
import { modal } from '../ui/modal';
import './attachments.css';
import { baseName } from '../workspace';
import type { TreeNode } from '../workspace';

export const PREVIEW_LIMIT = 300;
const IMAGE = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico|tiff?|heic)$/i;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export interface WorkspaceImage {
  path: string;
  name: string;
  /** What a link to it says: the name when it alone finds the file, else the path. */
  reference: string;
}

/** The images of a tree in natural name order, each with its reference. */
export function workspaceImages(tree: TreeNode): WorkspaceImage[] {
  const files: TreeNode[] = [];
  const walk = (node: TreeNode) => {
    if (node.kind === 'file') files.push(node);
    for (const child of node.children ?? []) walk(child);
  };
  walk(tree);
  const count = new Map<string, number>();
  for (const file of files) count.set(file.name, (count.get(file.name) ?? 0) + 1);
  return files
    .filter((file) => IMAGE.test(file.name))
    .map((file) => ({ path: file.path, name: file.name, reference: count.get(file.name) === 1 && !/[\s()[\]]/.test(file.name) ? file.name : file.path }))
    .sort((a, b) => collator.compare(a.name, b.name) || collator.compare(a.path, b.path));
}

export function matchImages(images: readonly WorkspaceImage[], query: string): WorkspaceImage[] {
  const q = query.trim().toLowerCase();
  return q ? images.filter((image) => image.name.toLowerCase().includes(q) || image.path.toLowerCase().includes(q)) : [...images];
}

export type PickSource = 'computer' | 'clipboard' | 'url';

export interface PickerHost {
  document: Document;
  thumbnail(path: string): Promise<string | null>;
}

export type PickResult = { images: WorkspaceImage[] } | { source: PickSource } | null;

export async function pickImageDialog(host: PickerHost, images: readonly WorkspaceImage[], options: { initial?: string; multiple?: boolean; withSources?: boolean }): Promise<PickResult> {
  const doc = host.document;
  const body = doc.createElement('div');
  body.className = 'image-picker';
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'modal-input image-picker-search';
  search.placeholder = pairText('搜索图片文件名…', 'Search image names…');
  search.value = options.initial ?? '';
  const grid = doc.createElement('div');
  grid.className = 'image-picker-grid';
  const note = doc.createElement('p');
  note.className = 'image-picker-note';
  const chosen = new Set<string>();
  let finish: (value: PickResult) => void = () => {};
  const confirm = doc.createElement('button');
  confirm.type = 'button';
  confirm.className = 'modal-button is-primary image-picker-confirm';
  const updateConfirm = () => {
    confirm.textContent = pairText(`插入所选 (${chosen.size})`, `Insert selected (${chosen.size})`);
    confirm.disabled = chosen.size === 0;
  };
  confirm.addEventListener('click', () => finish({ images: images.filter((image) => chosen.has(image.path)) }));
  const urls: string[] = [];
  const observer = typeof IntersectionObserver === 'function'
    ? new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const img = entry.target as HTMLImageElement;
        observer?.unobserve(img);
        void host.thumbnail(img.dataset.path!).then((url) => {
          if (!url) return;
          urls.push(url);
          img.src = url;
        });
      }
    }, { root: grid, rootMargin: '300px' })
    : null;
  const render = () => {
    const shown = matchImages(images, search.value);
    const previews = shown.length <= PREVIEW_LIMIT;
    note.textContent = !shown.length ? pairText('没有匹配的图片。', 'No matching images.') : previews ? '' : pairText('图片较多，已只列文件名', 'Many images: names only');
    observer?.disconnect();
    grid.replaceChildren(
      ...shown.map((image) => {
        const button = doc.createElement('button');
        button.type = 'button';
        button.className = 'image-picker-item';
        button.title = image.path;
        button.classList.toggle('is-chosen', chosen.has(image.path));
        if (previews) {
          const img = doc.createElement('img');
          img.dataset.path = image.path;
          img.alt = '';
          img.loading = 'lazy';
          button.append(img);
          if (observer) observer.observe(img);
          else void host.thumbnail(image.path).then((url) => url && (urls.push(url), (img.src = url)));
        }
        const label = doc.createElement('span');
        label.textContent = image.name;
        button.append(label);
        button.addEventListener('click', () => {
          if (!options.multiple) return finish({ images: [image] });
          if (chosen.has(image.path)) chosen.delete(image.path);
          else chosen.add(image.path);
          button.classList.toggle('is-chosen', chosen.has(image.path));
          updateConfirm();
        });
        return button;
      }),
    );
  };
  search.addEventListener('input', render);
  body.append(search, note, grid);
  if (options.withSources || options.multiple) {
    const row = doc.createElement('div');
    row.className = 'image-picker-sources';
    const source = (label: string, value: PickSource) => {
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'modal-button';
      button.textContent = label;
      button.addEventListener('click', () => finish({ source: value }));
      return button;
    };
    if (options.withSources) {
      row.append(source(pairText('从电脑选择…', 'From Computer…'), 'computer'), source(pairText('粘贴图片', 'Paste Image'), 'clipboard'), source(pairText('网络图片…', 'Web Image…'), 'url'));
    }
    if (options.multiple) {
      updateConfirm();
      row.append(confirm);
    }
    body.append(row);
  }
  render();
  const result = await modal<PickResult>(
    {
      title: pairText('选择图片', 'Choose an image'),
      body,
      className: 'modal-wide image-picker-dialog',
      dismissValue: null,
      onOpen: (_dialog, close) => {
        finish = close;
        search.focus();
      },
    },
    doc,
  );
  observer?.disconnect();
  for (const url of urls) URL.revokeObjectURL(url);
  return result ?? null;
}

export const imageStemOf = (path: string) => baseName(path).replace(/\.[^.]*$/, '');
