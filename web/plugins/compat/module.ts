// The module compatibility plugins `require`: built per plugin from the shared application
// object, every class callable with or without `new`.
import type { PluginRegistry } from '../manager/registry';
import { callableClasses } from './callable';
import { Component } from './component';
import type { CompatContext } from './context';
import * as dialogs from './dialogs';
import { Editor } from './editor';
import { Events } from './events';
import * as icons from './icons';
import { defineRequests, platformFor, SecretComponent, SecretStorage, Tasks } from './misc';
import { definePlugin } from './plugin';
import { defineRenderer } from './render';
import * as settings from './settings';
import * as text from './text';
import * as values from './values';
import * as files from './vault';
import * as views from './workspace';
import { MetadataCache, type CompatApp, type CompatHost } from './app';
import { editorStateFields } from './state-fields';

const inertAsync = async (): Promise<void> => {};

/** The parts of the module that are the same for every plugin. */
export function sharedExports(app: CompatApp, host: CompatHost): Record<string, unknown> {
  const nav = host.document.defaultView?.navigator ?? { userAgent: '' };
  return {
    Component,
    Events,
    Editor,
    MetadataCache,
    Tasks,
    SecretStorage,
    SecretComponent: class extends SecretComponent {
      constructor(containerEl: HTMLElement, name = '') {
        super(containerEl, app.secretStorage, name);
      }
    },
    ...dialogs,
    ...settings,
    ...files,
    App: class App {},
    ...views,
    ...values,
    ...editorStateFields(app),
    Platform: platformFor(host.flags, host.document, nav),
    getLinkpath: text.getLinkpath,
    parseLinktext: text.parseLinktext,
    stripHeading: text.stripHeading,
    stripHeadingForLink: text.stripHeadingForLink,
    resolveSubpath: text.resolveSubpath,
    getFrontMatterInfo: text.getFrontMatterInfo,
    parseFrontMatterEntry: text.parseFrontMatterEntry,
    parseFrontMatterAliases: text.parseFrontMatterAliases,
    parseFrontMatterTags: text.parseFrontMatterTags,
    parseFrontMatterStringArray: text.parseFrontMatterStringArray,
    getAllTags: text.getAllTags,
    iterateCacheRefs: text.iterateCacheRefs,
    iterateRefs: text.iterateRefs,
    parsePropertyId: text.parsePropertyId,
    parseYaml: text.parseYaml,
    stringifyYaml: text.stringifyYaml,
    prepareFuzzySearch: text.prepareFuzzySearch,
    prepareSimpleSearch: text.prepareSimpleSearch,
    sortSearchResults: text.sortSearchResults,
    renderMatches: text.renderMatches,
    renderResults: text.renderResults,
    htmlToMarkdown: text.htmlToMarkdown,
    sanitizeHTMLToDom: text.sanitizeHTMLToDom,
    normalizePath: text.normalizePath,
    debounce: text.debounce,
    throttle: text.throttle,
    sortBy: text.sortBy,
    apiVersion: text.API_VERSION,
    requireApiVersion: text.requireApiVersion,
    arrayBufferToBase64: text.arrayBufferToBase64,
    base64ToArrayBuffer: text.base64ToArrayBuffer,
    arrayBufferToHex: text.arrayBufferToHex,
    hexToArrayBuffer: text.hexToArrayBuffer,
    getBlobArrayBuffer: text.getBlobArrayBuffer,
    getLanguage: () => (host.document.documentElement.lang || 'en').split('-')[0],
    addIcon: icons.addIcon,
    removeIcon: icons.removeIcon,
    iconRegistry: icons.iconRegistry,
    getIcon: icons.getIcon,
    setIcon: icons.setIcon,
    getIconIds: icons.getIconIds,
    setTooltip: settings.setTooltip,
    displayTooltip: icons.displayTooltip,
    setNoticeHost: dialogs.setNoticeHost,
    renderMath: (source: string, display: boolean) => {
      const el = host.document.createElement(display ? 'div' : 'span');
      el.className = 'math';
      el.dataset.math = source;
      el.textContent = source;
      return el;
    },
    finishRenderMath: inertAsync,
    loadMathJax: inertAsync,
    loadMermaid: inertAsync,
    loadPrism: inertAsync,
    loadPdfJs: inertAsync,
  };
}

/** Builds the per-plugin module over the shared parts. */
export function buildModule(shared: Record<string, unknown>, ctx: CompatContext): Record<string, unknown> {
  const { MarkdownRenderer, MarkdownPreviewRenderer } = defineRenderer({ renderer: ctx.registry.markdownRenderer, renderHtml: ctx.renderHtml });
  const table = callableClasses({ Plugin: definePlugin(ctx), MarkdownRenderer, MarkdownPreviewRenderer });
  const { requestUrl, request } = defineRequests((url, init) => ctx.request(url, init));
  const module: Record<string, unknown> = { ...shared, ...table, requestUrl, request };
  Object.defineProperty(module, '__esModule', { value: true, enumerable: false });
  return module;
}

export function wrapShared(table: Record<string, unknown>): Record<string, unknown> {
  return callableClasses(table);
}

export type { PluginRegistry };
