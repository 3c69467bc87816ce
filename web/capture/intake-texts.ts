// The capture intake's messages.
import { pairText } from '../i18n/texts';

export const SUCCESS = { kind: 'success', timeout: 1800 } as const;
export const INTAKE_TEXTS = {
  savedCurrent: () => '已加入当前文档',
  savedNew: () => '已新建笔记',
  saved: () => '已加入今天的每日笔记',
  imageSaved: () => '图片已加入今天的每日笔记',
  savedTo: (workspace: string, file: string) => pairText(`已记入 ${workspace} · ${file}`, `Saved to ${workspace} · ${file}`),
  unavailable: () => pairText('默认工作区不可用，请重新选择。', 'The default workspace is unavailable; choose it again.'),
  imageUnavailable: () => pairText('默认工作区不可用，图片没有保存。', "The default workspace is unavailable; the image wasn't saved."),
  imagesStored: () => pairText('图片已加入默认工作区', 'Image added to the default workspace'),
  defaultSet: (name: string) => pairText(`已设为默认工作区；收集的内容会进入 「${name}」`, `Default workspace set; captures will go to 「${name}」`),
  library: () => pairText('使用指南', 'Guides'),
  current: () => pairText('当前工作区', 'Current workspace'),
};

