// Answers of the plugin network and external tool commands.
import { asPlainObject, type Decoder } from './decode';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const finite = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

function unexpected(shape: string): Error {
  return new Error(`unexpected native answer (expected ${shape})`);
}

/** The answer of a guarded plugin request; `body` is Base64 for binary requests. */
export interface PluginHttpAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}

export const decodePluginHttpAnswer: Decoder<PluginHttpAnswer> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.status !== 'number') throw unexpected('a response');
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(asPlainObject(record.headers) ?? {})) {
    if (typeof value === 'string') headers[name.toLowerCase()] = value;
  }
  return { status: record.status, headers, body: text(record.body) };
};

export type ToolSource = 'system' | 'bundled';

const source = (value: unknown): ToolSource => (value === 'system' ? 'system' : 'bundled');

/** A catalogue tool as a plugin sees it. */
export interface ToolInfo {
  id: string;
  name: string;
  version: string;
  risk: string;
  /** False when the catalogue copy cannot be downloaded here; `reason` says why. */
  available: boolean;
  reason?: string;
  downloaded: boolean;
  source: ToolSource;
}

export const decodeToolList: Decoder<ToolInfo[]> = (answer) => {
  if (!Array.isArray(answer)) throw unexpected('a tool list');
  const tools: ToolInfo[] = [];
  for (const row of answer) {
    const item = asPlainObject(row);
    if (!item || typeof item.id !== 'string') continue;
    tools.push({
      id: item.id,
      name: text(item.name) || item.id,
      version: text(item.version),
      risk: text(item.risk),
      available: item.available === true,
      ...(typeof item.reason === 'string' && item.reason ? { reason: item.reason } : {}),
      downloaded: item.downloaded === true,
      source: source(item.source),
    });
  }
  return tools;
};

/** What consent shows: the catalogue release, its download size and a usable system copy. */
export interface ToolProbe {
  id: string;
  name: string;
  version: string;
  risk: string;
  size: number;
  system: { path: string; version: string } | null;
  selected: ToolSource;
  /** False when the catalogue copy cannot be downloaded (no release here, or its digest is unknown). */
  downloadable: boolean;
  /** Why not, when it cannot. */
  reason: string;
}

export const decodeToolProbe: Decoder<ToolProbe> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.id !== 'string') throw unexpected('a tool probe');
  const system = asPlainObject(record.system);
  return {
    id: record.id,
    name: text(record.name) || record.id,
    version: text(record.version),
    risk: text(record.risk),
    size: finite(record.size),
    system: system && typeof system.path === 'string' ? { path: system.path, version: text(system.version) } : null,
    selected: source(record.selected),
    downloadable: record.downloadable !== false,
    reason: text(record.reason),
  };
};

/** The copy of a tool the plugin will run. */
export interface ToolRelease {
  id: string;
  version: string;
  source: ToolSource;
}

export const decodeToolRelease: Decoder<ToolRelease> = (answer) => {
  const record = asPlainObject(answer);
  if (!record || typeof record.id !== 'string') throw unexpected('a tool release');
  return { id: record.id, version: text(record.version), source: source(record.source) };
};

export interface ToolPolicy {
  declared: string[];
  granted: string[];
  /** Keyed `<pluginId>::<toolId>`. */
  choices: Record<string, ToolSource>;
}

export const decodeToolPolicy: Decoder<ToolPolicy> = (answer) => {
  const record = asPlainObject(answer) ?? {};
  const choices: Record<string, ToolSource> = {};
  for (const [key, value] of Object.entries(asPlainObject(record.choices) ?? {})) {
    if (value === 'system' || value === 'bundled') choices[key] = value;
  }
  return { declared: texts(record.declared), granted: texts(record.granted), choices };
};

export const decodeHandleId: Decoder<number> = (answer) => {
  if (typeof answer !== 'number' || !Number.isSafeInteger(answer) || answer < 1) throw unexpected('a process handle');
  return answer;
};
