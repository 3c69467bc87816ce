// The first-run welcome note: one for the built-in library and one for a folder on disk,
// which says where the notes live instead of touring images, layout and embeds.
import type { UiLanguage } from '../i18n/texts';

export function welcomeFileName(language: UiLanguage): string {
  return language === 'zh' ? '欢迎使用 Velk.md' : 'Welcome to Velk.md';
}

const LIBRARY_EN = `# Welcome to Velk

Velk edits Markdown as you type: headings, **bold**, *italic*, lists and tables take shape on the line you leave, and the marks come back when you return to it.

## Start here

- [Create a new note](velk-action:file.new)
- [Open the help centre](velk-action:help.manual)
- [See every syntax in one note](velk-action:help.syntaxDemo)
- [Markdown reference](velk-action:help.markdownReference)
- [Keyboard shortcuts](velk-action:help.shortcuts)

## Images and layout

Paste or drop an image into a note to keep it next to the note. Wide tables scroll sideways; long notes get an outline in the right panel.

## Links and embeds

Type \`[[\` to link another note, and \`![[note]]\` to show one note inside another. Backlinks show which notes point here.
`;

const LIBRARY_ZH = `# 欢迎使用 Velk

Velk 边写边渲染 Markdown：标题、**粗体**、*斜体*、列表和表格在你离开这一行时成形，回到这一行时标记重新出现。

## 从这里开始

- [新建笔记](velk-action:file.new)
- [打开帮助中心](velk-action:help.manual)
- [语法全览](velk-action:help.syntaxDemo)
- [Markdown 参考](velk-action:help.markdownReference)
- [快捷键](velk-action:help.shortcuts)

## 图片与排版

把图片粘贴或拖进笔记，它会保存在笔记旁边。宽表格可以横向滚动；长笔记在右侧面板里有大纲。

## 链接与嵌入

输入 \`[[\` 链接另一篇笔记，用 \`![[笔记]]\` 把一篇笔记嵌入另一篇。反链告诉你哪些笔记指向这里。
`;

const FOLDER_EN = `# Welcome to Velk

Velk edits Markdown as you type: headings, **bold**, *italic*, lists and tables take shape on the line you leave, and the marks come back when you return to it.

## Start here

- [Create a new note](velk-action:file.new)
- [Open the help centre](velk-action:help.manual)
- [See every syntax in one note](velk-action:help.syntaxDemo)
- [Markdown reference](velk-action:help.markdownReference)
- [Keyboard shortcuts](velk-action:help.shortcuts)

## Where your notes live

This note and the ones you write next live in this folder as plain \`.md\` files. Cloud drives and version control such as Git work with them directly, and any other editor can open them.
`;

const FOLDER_ZH = `# 欢迎使用 Velk

Velk 边写边渲染 Markdown：标题、**粗体**、*斜体*、列表和表格在你离开这一行时成形，回到这一行时标记重新出现。

## 从这里开始

- [新建笔记](velk-action:file.new)
- [打开帮助中心](velk-action:help.manual)
- [语法全览](velk-action:help.syntaxDemo)
- [Markdown 参考](velk-action:help.markdownReference)
- [快捷键](velk-action:help.shortcuts)

## 笔记存在哪里

这篇笔记和你接下来写的笔记都以普通 \`.md\` 文件保存在这个文件夹里，网盘和 Git 等版本管理都能直接使用，别的编辑器也能打开。
`;

export function welcomeText(language: UiLanguage, variant: 'library' | 'folder'): string {
  if (variant === 'folder') return language === 'zh' ? FOLDER_ZH : FOLDER_EN;
  return language === 'zh' ? LIBRARY_ZH : LIBRARY_EN;
}
