// Icons of the toolbar's common commands; other commands show the first two
// characters of their title.

import {
  Bold, Code, Eye, Heading, Highlighter, Image, Indent, Italic, Link, List, ListOrdered, ListTodo, Maximize, Outdent,
  Quote, Redo2, Heading1, Heading2, Heading3, Heading4, Heading5, Heading6, Pilcrow, ListTree, Smile, Braces, RemoveFormatting, Sigma, SquareCode, Strikethrough, Table, Underline, Undo2, Ellipsis, Focus, MessageSquareQuote,
  Type, Plus, Sparkles, Baseline, Superscript, Subscript, Radical, MessageSquare, Minus, CornerDownLeft, Eraser, Search, FileCode,
  Command, ListPlus, IndentIncrease, ChevronsDownUp, ChevronsUpDown, ZoomIn, Keyboard, Asterisk, WandSparkles,
} from 'lucide';
import { registerIcons } from '../../ui/icons';

registerIcons({
  bold: Bold, code: Code, eye: Eye, heading: Heading, highlighter: Highlighter, image: Image, indent: Indent, italic: Italic,
  link: Link, list: List, 'list-ordered': ListOrdered, 'list-todo': ListTodo, maximize: Maximize, outdent: Outdent, quote: Quote,
  'redo-2': Redo2, 'remove-formatting': RemoveFormatting, sigma: Sigma, 'square-code': SquareCode, strikethrough: Strikethrough,
  'heading-1': Heading1, 'heading-2': Heading2, 'heading-3': Heading3, 'heading-4': Heading4, 'heading-5': Heading5,
  'heading-6': Heading6, pilcrow: Pilcrow, 'list-tree': ListTree, smile: Smile, braces: Braces,
  table: Table, underline: Underline, 'undo-2': Undo2, ellipsis: Ellipsis, focus: Focus, 'message-square-quote': MessageSquareQuote,
  type: Type, plus: Plus, sparkles: Sparkles, baseline: Baseline, superscript: Superscript, subscript: Subscript, radical: Radical,
  'message-square': MessageSquare, minus: Minus, 'corner-down-left': CornerDownLeft, eraser: Eraser, search: Search,
  'file-code': FileCode, command: Command, 'list-plus': ListPlus, 'indent-increase': IndentIncrease,
  'chevrons-down-up': ChevronsDownUp, 'chevrons-up-down': ChevronsUpDown, 'zoom-in': ZoomIn, keyboard: Keyboard,
  asterisk: Asterisk, 'wand-sparkles': WandSparkles,
});

const COMMAND_ICONS: Readonly<Record<string, string>> = {
  'edit.undo': 'undo-2', 'edit.redo': 'redo-2', 'fmt.clear': 'remove-formatting', 'fmt.strong': 'bold', 'fmt.emphasis': 'italic',
  'fmt.strike': 'strikethrough', 'fmt.highlight': 'highlighter', 'fmt.code': 'code', 'fmt.link': 'link', 'fmt.underline': 'underline',
  'fmt.imageLocal': 'image', 'fmt.image': 'image', 'para.table': 'table', 'para.bulletList': 'list', 'para.orderedList': 'list-ordered',
  'para.taskList': 'list-todo', 'para.quote': 'quote', 'para.callout': 'message-square-quote', 'para.code': 'square-code',
  'para.math': 'sigma', 'para.indent': 'indent', 'para.outdent': 'outdent', 'view.focus': 'focus', 'view.fullscreen': 'maximize',
  'view.readingMode': 'eye', 'para.paragraph': 'pilcrow', 'para.toc': 'list-tree', 'edit.emoji': 'smile', 'para.yaml': 'braces',
  'fmt.comment': 'message-square', 'fmt.superscript': 'superscript', 'fmt.subscript': 'subscript', 'fmt.inlineMath': 'radical',
  'fmt.kbd': 'keyboard', 'fmt.plain': 'eraser', 'para.footnote': 'asterisk', 'para.hr': 'minus', 'edit.softBreak': 'corner-down-left',
  'edit.find': 'search', 'view.mode': 'file-code', 'view.commandPalette': 'command', 'list.newSibling': 'list-plus',
  'list.newChild': 'indent-increase', 'list.fold': 'chevrons-down-up', 'list.unfold': 'chevrons-up-down', 'outline.zoomIn': 'zoom-in',
  ...Object.fromEntries(['typography', 'trimLineEnds', 'collapseBlankLines', 'removeBlankLines', 'padTables'].map((n) => [`format.${n}`, 'wand-sparkles'])),
  ...Object.fromEntries([1, 2, 3, 4, 5, 6].map((n) => [`para.h${n}`, `heading-${n}`])),
};

export function commandIcon(id: string): string | undefined {
  return COMMAND_ICONS[id];
}
