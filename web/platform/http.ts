// HTTP requests that must pass the main window's allow list. In the desktop program they
// go through the native side; elsewhere the browser's own fetch answers.
import { invoke, isNativeShell, operation } from './ipc';

export interface DesktopFetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | ArrayBuffer | Uint8Array | Blob | null;
  signal?: AbortSignal;
  cache?: RequestCache;
}

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function bodyArgs(body: DesktopFetchInit['body']): Promise<Record<string, unknown>> {
  if (body === undefined || body === null) return {};
  if (typeof body === 'string') return { body };
  if (body instanceof Uint8Array) return { bodyBase64: toBase64(body) };
  if (body instanceof ArrayBuffer) return { bodyBase64: toBase64(new Uint8Array(body)) };
  return { bodyBase64: toBase64(new Uint8Array(await body.arrayBuffer())) };
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function abortError(): Error {
  const error = new Error('The operation was aborted.');
  error.name = 'AbortError';
  return error;
}

/** A fetch whose address must be on the allow list; a refusal rejects like a network failure. */
export async function desktopFetch(input: string | URL, init: DesktopFetchInit = {}): Promise<Response> {
  const url = String(input);
  if (!isNativeShell()) return fetch(url, init as RequestInit);
  const signal = init.signal;
  if (signal?.aborted) throw abortError();
  const headers = [...new Headers(init.headers ?? {}).entries()];
  let rid: number;
  try {
    rid = await operation<number>('plugin:http|fetch', {
      method: (init.method ?? 'GET').toUpperCase(), url, headers, ...(await bodyArgs(init.body)),
    });
  } catch (error) {
    throw new TypeError(typeof error === 'string' ? error : String(error));
  }
  const onAbort = () => { void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {}); };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const answer = await operation<SendAnswer>('plugin:http|fetch_send', { rid });
    if (signal?.aborted) throw abortError();
    const bytes = NULL_BODY_STATUS.has(answer.status) || (init.method ?? 'GET').toUpperCase() === 'HEAD'
      ? null
      : await operation<ArrayBuffer>('plugin:http|fetch_read_body', { rid });
    if (bytes === null) void invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
    const response = new Response(bytes, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
    Object.defineProperty(response, 'url', { value: answer.url });
    return response;
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw new TypeError(typeof error === 'string' ? error : String(error));
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
