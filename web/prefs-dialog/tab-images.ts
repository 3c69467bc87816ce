// The Images tab: image insertion and optimisation; the image host group.
import { pairText } from '../i18n/texts';
import type { PrefsDialogHost } from '../prefs';
import { group, numberRow, selectRow, showWhile, textRow } from '../prefs';
import { el } from '../ui/dom';
import { frontMatterKeyEntry, normalizeExcludedFormats } from '../prefs';
import { imageHostGroup, windowImageHostChannel, type ImageHostChannel } from './image-host-group';

export function buildImagesTab(host: PrefsDialogHost, channel: ImageHostChannel = windowImageHostChannel(host.document.defaultView)): HTMLElement {
  const doc = host.document;
  const { prefs } = host;
  const section = el(doc, 'div');

  const folder = textRow(host, ['自定义文件夹', 'Custom folder'], 'imageFolder', {
    placeholder: './assets/{notename}',
    emptyTakesDefault: true,
    tip: [
      '可用变量：{notename}、{date}、{time}、{date:格式}、${filename}；以 / 开头表示工作区根目录；含 {notename} 或 ${filename} 的文件夹会随笔记改名。',
      'Variables: {notename}, {date}, {time}, {date:FORMAT}, ${filename}; a leading / means the workspace root; folders with {notename} or ${filename} follow renames of the note.',
    ],
  });
  const frontMatter = textRow(host, ['文档图片目录字段', 'Front matter field for image folder'], 'imageFrontMatterKey', {
    placeholder: pairText('例如 my-image-dir', 'e.g. my-image-dir'),
    normalize: frontMatterKeyEntry,
    onRefused: () =>
      host.toast(pairText('字段名只能包含字母、数字、_、-、.，且不能以数字开头。', 'Use letters, digits, _, - and ., and do not start with a digit.'), { kind: 'error' }),
    tip: ['兼容字段 typora-copy-images-to 无需设置即可识别。', 'The compatibility field typora-copy-images-to is recognised without any setting.'],
  });
  const showFolder = showWhile(folder, () => prefs.imageInsert === 'custom');
  const showFrontMatter = showWhile(frontMatter, () => prefs.imageInsert !== 'data-uri');

  const optimiseRows = [
    numberRow(host, 'Image quality (JPEG/WebP, 0–100)', 'imageQuality', { min: 40, max: 98, step: 1 }),
    numberRow(host, 'Longest edge in pixels (0 = no resize)', 'imageMaxEdge', { min: 0, max: 8000, step: 160 }),
    textRow(host, ['排除格式', 'Excluded formats'], 'imageOptimizeExclude', { placeholder: 'tiff, gif', normalize: normalizeExcludedFormats }),
  ];
  const showOptimise = () => optimiseRows.forEach((r) => showWhile(r, () => prefs.imageOptimize !== 'off'));
  const template = textRow(host, ['命名模板', 'Naming template'], 'imageRenameTemplate', { placeholder: '{date}-{name}', emptyTakesDefault: true });
  const showTemplate = showWhile(template, () => prefs.imageRename === 'template');

  section.append(
    group(
      doc,
      null,
      selectRow(
        host,
        'When inserting an image',
        'imageInsert',
        [
          ['assets', 'Copy to ./assets'],
          ['filename-assets', 'Copy to ./${filename}.assets'],
          ['custom', 'Copy to a custom folder'],
          ['data-uri', 'Embed in the document (data URI)'],
        ],
        {
          onChange: () => {
            showFolder();
            showFrontMatter();
          },
        },
      ),
      folder,
      frontMatter,
      selectRow(
        host,
        'Optimize images on insert',
        'imageOptimize',
        [
          ['off', 'Keep the original file'],
          ['auto', 'Auto (WebP when smaller)'],
          ['webp', 'Always convert to WebP'],
          ['jpeg', 'Always convert to JPEG'],
        ],
        { onChange: showOptimise },
      ),
      ...optimiseRows,
      selectRow(
        host,
        'Rename inserted files',
        'imageRename',
        [
          ['keep', 'Keep the original name'],
          ['date', 'Prefix with the date'],
          ['hash', 'Name by content hash'],
          ['template', 'Custom template'],
        ],
        { onChange: showTemplate },
      ),
      template,
    ),
    imageHostGroup(host, channel),
  );
  showOptimise();
  return section;
}
