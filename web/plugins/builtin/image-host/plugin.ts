// The built-in plugin `image-host` (always on): uploading images to a remote image store.
import type { BuiltinPluginDefinition } from '../definition';

export const IMAGE_HOST_MANIFEST = {
  id: 'image-host',
  name: 'Image host',
  nameI18n: { zh: '图床', en: 'Image host' },
  version: '1.0.0',
  category: 'files',
  permissions: ['vault:read', 'vault:write', 'workspace', 'settings', 'editor:insert'],
  defaultEnabled: true,
} as const;

export const imageHostPlugin: BuiltinPluginDefinition = {
  manifest: IMAGE_HOST_MANIFEST,
  activate() {
    // The uploaders, commands and gallery arrive with the image host's own module.
  },
};
