// The image host's view of the program: the page's fetch for S3 buckets, the native shell's
// guarded fetch for the image cloud and PicGo, and the native temporary folder for PicGo's file.
import { callNative } from '../../../platform/commands';
import { desktopFetch } from '../../../platform/http';
import { invoke, isNativeShell } from '../../../platform/ipc';
import type { Fetcher, ProviderEnv } from './providers';

declare const __VELK_IMAGE_CLOUD__: string | undefined;

/** The image cloud of the account service: a build setting shared with the native address scopes. */
export const IMAGE_CLOUD_ORIGIN =
  typeof __VELK_IMAGE_CLOUD__ === 'string' && __VELK_IMAGE_CLOUD__ ? __VELK_IMAGE_CLOUD__ : 'https://cloud.dilmo.app';

const uuid = () => (typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join(''));

export function appProviderEnv(win: Window & typeof globalThis = window): ProviderEnv {
  const desktop = isNativeShell();
  const pageFetch: Fetcher = (url, init) => win.fetch(url, { method: init.method, ...(init.headers ? { headers: init.headers } : {}), ...(init.body !== undefined ? { body: init.body as BodyInit } : {}) });
  const nativeFetch: Fetcher = (url, init) => desktopFetch(url, { method: init.method, ...(init.headers ? { headers: init.headers } : {}), ...(init.body !== undefined ? { body: init.body } : {}) });
  return {
    pageFetch,
    nativeFetch,
    desktop,
    imageCloud: IMAGE_CLOUD_ORIGIN,
    ...(desktop
      ? {
          tempDir: () => callNative(invoke, 'temp_file_dir', {}),
          writeFile: (path: string, bytes: Uint8Array) => callNative(invoke, 'write_file_bytes', { path, bytes }),
          removeFile: (path: string) => callNative(invoke, 'remove_path', { path }),
        }
      : {}),
    now: () => new Date(),
    random: Math.random,
    uuid,
  };
}
