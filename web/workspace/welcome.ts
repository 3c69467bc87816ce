// The first-run welcome note: one for the built-in library and one for a folder on disk,
// which says where the notes live instead of touring images, layout and embeds. The texts
// are content files of the built-in guides.
import type { UiLanguage } from '../i18n/texts';
import folderEn from '../content/en/_guides/welcome-folder.md?raw';
import folderZh from '../content/zh/_guides/welcome-folder.md?raw';
import libraryEn from '../content/en/_guides/welcome-library.md?raw';
import libraryZh from '../content/zh/_guides/welcome-library.md?raw';

export function welcomeFileName(language: UiLanguage): string {
  return language === 'zh' ? '欢迎使用 Velk.md' : 'Welcome to Velk.md';
}

export function welcomeText(language: UiLanguage, variant: 'library' | 'folder'): string {
  if (variant === 'folder') return language === 'zh' ? folderZh : folderEn;
  return language === 'zh' ? libraryZh : libraryEn;
}
