// What plugins add to the Markdown view: code-block renderers, diagram controls and image
// uploaders.
import { unsupported, type ContextScope } from './scope';

export function markdownMembers({ host, page, own, callable }: ContextScope) {
  return {
    codeBlock: (tag: string, handler: unknown) => {
      const fn = callable(handler, 'handler');
      const key = String(tag).toLowerCase();
      page.codeBlocks.set(key, fn);
      const offHost = host.markdown?.registerCodeBlock?.(key, fn);
      return own(() => {
        if (page.codeBlocks.get(key) === fn) page.codeBlocks.delete(key);
        offHost?.();
      });
    },
    diagramControls: (element: HTMLElement) => {
      if (!host.markdown?.diagramControls) throw unsupported('图表控制');
      return own(host.markdown.diagramControls(element));
    },
  };
}

export function imagesMembers({ host, pluginId, own }: ContextScope) {
  return {
    registerUploader: (spec: { id: string } & Record<string, unknown>) => {
      if (!host.images) throw unsupported('图片上传');
      return own(host.images.register(`${pluginId}:${spec.id}`, { ...spec, id: `${pluginId}:${spec.id}`, pluginId }));
    },
    listUploaders: () => host.images?.list() ?? [],
  };
}
