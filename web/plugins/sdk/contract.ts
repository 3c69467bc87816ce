// The meeting point of the plugin context and the pieces that give plugins network
// access and external tools. The context (context.ts) calls these through the host
// adapter; network.ts and tools.ts implement them.

/** Answer of a guarded plugin request. */
export interface HttpResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
  bytes?: Uint8Array;
}

export interface HttpRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
  responseType?: 'text' | 'bytes';
  timeoutMs?: number;
  signal?: AbortSignal;
}

/** The host adapter's network member. */
export interface HttpHost {
  request(pluginId: string, patterns: string[], url: string, init?: HttpRequestInit): Promise<HttpResponse>;
}

/** Who is asking, for consent dialogs and stored grants. */
export interface ToolRequester {
  pluginId: string;
  pluginName: string;
  /** The tool ids listed in the plugin's manifest. */
  declared: string[];
  /** Aborted when the plugin stops; running processes are killed then. */
  signal: AbortSignal;
}

/** The host adapter's tools member; absent outside the desktop program. */
export interface ToolsHost {
  /** `ctx.tools` for one plugin: `list()` and `get(id)` as plugins see them. */
  forPlugin(requester: ToolRequester): { list(): Promise<unknown[]>; get(id: string): Promise<unknown> };
}
