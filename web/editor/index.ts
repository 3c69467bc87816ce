// The editor folder's public surface: what other folders use of it.
export {
  browserClipboard,
  copyHtmlCommand,
  copyLineCommand,
  copyMarkdownCommand,
  pasteCommand,
} from './clipboard/commands';
export { createTurndown } from './clipboard/html-to-markdown';
export { installClipboard } from './clipboard/install';
export { escapeHtml, preloadCodeLanguages } from './code-highlight';
export { blockKindAt, cursorOnTask, inOrderedList } from './commands/command-state';
export { installEditingCommands, installEditingSlots } from './commands/install';
export { insertCallout } from './commands/quotes';
export { EDITOR_COMMANDS } from './commands/registry-actions';
export { bindEditorContextMenus } from './context-menu/index';
export { exposeEditorToDebugHook } from './core/debug-hook';
export { type EditorCallbacks, type EditorHost, sidenoteRenderFacet } from './core/editor-host';
export { type EditorSettings, editorSettingsFromPreferences } from './core/editor-settings';
export { experimentalFlags, type ExperimentalFlags, storeExperimentalFlags } from './core/experimental-flags';
export { EditorSlotSet } from './core/extension-slots';
export { type EditorConfig, MarkdownEditor } from './core/markdown-editor';
export { type ReadingModePane } from './core/reading-mode';
export { renderAllDiagrams } from './diagrams/render';
export { inlineCurrentDiagramTheme, setDiagramAppearance } from './diagrams/theme';
export { diagramControls } from './diagrams/toolbar';
export { insertEmoji } from './emoji/picker';
export { installFindPanel } from './find/index';
export { downloadRemoteImagesCommand, hasRemoteImages, httpFetchImage } from './images/download-command';
export { groupImagesIntoGallery, insertEmptyGallery, pasteFilesIntoGallery } from './images/galleries';
export { insertImageReference } from './images/insert-image';
export {
  bareNameFallbacks,
  directImageUrl,
  imageCandidates,
  type ImageOwner,
  typedImage,
} from './images/resolve-image';
export { dateFormatPattern, formatDate } from './insert/date-format';
export { measureNaturalWidth } from './insert/image-dialogs';
export { installHighlightTrigger, installInsertCommands } from './insert/install';
export { AppLinks } from './links/app-host';
export { inOrder } from './links/completion';
export { installLinkExtensions } from './links/install';
export { installLiveBlocks } from './live-blocks';
export {
  type PluginCodeBlockHandler,
  renderMarkdownToHtml,
  renderMarkdownToHtmlPieces,
  type RenderOptions,
  renderPluginCodeBlocks,
  type SidenoteMode,
} from './markdown-renderer';
export { texToMathml } from './math/engine';
export { typesetAll } from './math/render';
export { installOutlineCommands, OutlineStatus } from './outline/commands';
export { outlineExtension } from './outline/extension';
export { linesOffOutline } from './outline/upkeep';
export { installPalette, type PaletteApi } from './palette/install';
export { PropertyHost } from './properties/app-host';
export { TYPE_ICONS, TYPE_NAMES } from './properties/card';
export { type PropertyType, setListProperty, setProperty } from './properties/frontmatter-edit';
export { parseInert, sanitizeHtml } from './sanitize';
export { ScrollScrubber } from './scroll-scrubber/scrubber';
export { BUILTIN_SLASH } from './slash/entries';
export { installSlashMenu, SLASH_PLUGIN_ID } from './slash/install';
export { installTableCommands } from './tables/app-commands';
export { EDITING_TOOLBAR_PLUGIN } from './toolbar/host';
export { toolbarCommands, ToolbarHost } from './toolbar/index';
export { printDiagramSvg } from './diagrams/theme';
export { type ImageFile, referencePath } from './images/resolve-image';
export { embedMarkdown } from './links/embeds';
