// The native command table as the page sees it: every command's name, its arguments and the
// decoder of its answer, declared once. `callNative` is the one way to call a named command;
// framework operations (`plugin:…`) go through the typed wrappers of window.ts and
// facilities.ts.
import {
  decodeAnything,
  decodeAuthStatus,
  decodeBoolean,
  decodeBytes,
  decodeDefaultVaultDir,
  decodeDeviceProfile,
  decodeDiskStat,
  decodeDocumentText,
  decodeListing,
  decodeNothing,
  decodeOptionalText,
  decodePresence,
  decodeScanRows,
  decodeStartupFlags,
  decodeSystemCaret,
  decodeSystemTheme,
  decodeText,
  decodeTextScan,
  decodeTextsOrNull,
  type Decoder,
} from './decode';
import {
  decodeHandleId,
  decodePluginHttpAnswer,
  decodeToolList,
  decodeToolPolicy,
  decodeToolProbe,
  decodeToolRelease,
  type PluginHttpAnswer,
  type ToolInfo,
  type ToolPolicy,
  type ToolProbe,
  type ToolRelease,
  type ToolSource,
} from './decode-plugins';

/** A framework operation: `plugin:<plugin>|<operation>`. */
export type FrameworkOperation = `plugin:${string}|${string}`;

/** Calls a native command or framework operation; rejects with the error text (a string). */
export type Invoke = (cmd: NativeCommand | FrameworkOperation, args?: Record<string, unknown>) => Promise<unknown>;

interface CommandRow<Args, Answer> {
  decode: Decoder<Answer>;
  /** Never set: carries the argument type. */
  args?: Args;
}

type NoArgs = Record<string, never>;
type Path = { path: string };
type SafTree = { treeUri: string };
type Plugin = { pluginId: string };
type PluginPatterns = Plugin & { patterns: string[] };
type PluginTool = Plugin & { toolId: string };

const row = <Args, Answer>(decode: Decoder<Answer>): CommandRow<Args, Answer> => ({ decode });
const noAnswer = <Args = NoArgs>() => row<Args, void>(decodeNothing);
// A command whose feature the page has not built yet: arguments and answer still open.
const later = row<Record<string, unknown>, unknown>(decodeAnything);

export const NATIVE_COMMANDS = {
  // Native shell
  startup_flags: row<NoArgs, ReturnType<typeof decodeStartupFlags>>(decodeStartupFlags),
  take_pending_path: row<NoArgs, string | null>(decodeOptionalText),
  take_pending_uri: row<NoArgs, string | null>(decodeOptionalText),
  show_main_window: noAnswer(),
  reveal_main_window: noAnswer(),
  save_window_state_now: noAnswer(),
  set_background_mode: noAnswer<{ enabled: boolean }>(),
  hold_close: noAnswer<{ hold: boolean }>(),
  open_capture_window: later,
  take_capture_source: later,
  read_capture_source: later,
  set_capture_shortcut: noAnswer<{ shortcut: string | null }>(),
  set_summon_shortcut: noAnswer<{ shortcut: string | null }>(),
  read_clipboard: later,
  read_native_diagnostics: later,
  read_native_perf: later,
  heartbeat: noAnswer<{ context: string }>(),
  take_plugin_freeze: row<NoArgs, string | null>((answer) => {
    const id = (answer as { pluginId?: unknown } | null)?.pluginId;
    return typeof id === 'string' && id !== '' ? id : null;
  }),
  diagnostics_dir: later,
  set_diagnostics_enabled: later,
  clear_native_diagnostics: later,
  process_started_ms: later,
  set_folder_context_menu: noAnswer<{ enabled: boolean }>(),
  uri_scheme_status: later,
  set_uri_scheme_registered: later,
  is_default_md_reader: row<NoArgs, boolean>(decodeBoolean),
  open_default_apps: later,
  open_devtools: noAnswer(),
  // Workspace and file access
  read_text_file: row<Path, string>(decodeText),
  /** A long text may travel as its UTF-8 bytes (a raw body, never JSON). */
  write_text_file: noAnswer<Path & { text: string | Uint8Array }>(),
  read_file_bytes: row<Path, Uint8Array<ArrayBuffer>>(decodeBytes),
  /** The bytes travel as the raw body of the call. */
  write_file_bytes: noAnswer<Path & { bytes: Uint8Array }>(),
  read_text_many: row<{ paths: string[] }, (string | null)[]>(decodeTextsOrNull),
  read_document: row<Path, ReturnType<typeof decodeDocumentText>>(decodeDocumentText),
  file_identity: row<Path, string | null>(decodeOptionalText),
  temp_file_dir: row<NoArgs, string>(decodeText),
  list_dir: row<Path & { all?: boolean }, ReturnType<typeof decodeListing>>(decodeListing),
  scan_tree: row<{ root: string; maxDepth: number }, ReturnType<typeof decodeScanRows>>(decodeScanRows),
  make_dir: noAnswer<Path>(),
  rename_path: noAnswer<{ from: string; to: string }>(),
  remove_path: noAnswer<Path & { root?: string }>(),
  /** Path to path on the native side; `onProgress` (a Channel) hears {copied, total}. */
  copy_file: noAnswer<{ from: string; to: string; onProgress?: { toJSON(): string } }>(),
  stat_file: row<Path, ReturnType<typeof decodeDiskStat>>(decodeDiskStat),
  canonicalize_path: row<Path, string | null>(decodeOptionalText),
  path_presence: row<Path, ReturnType<typeof decodePresence>>(decodePresence),
  default_vault_dir: row<NoArgs, ReturnType<typeof decodeDefaultVaultDir>>(decodeDefaultVaultDir),
  mobile_notes_dir: row<NoArgs, string>(decodeText),
  open_folder: later,
  open_external_file: noAnswer<Path>(),
  watch_workspace: noAnswer<{ root: string; recursive: boolean }>(),
  unwatch_workspace: later,
  watch_aux_dir: noAnswer<{ kind: string; path: string }>(),
  saf_available: row<NoArgs, boolean>(decodeBoolean),
  saf_device_profile: row<NoArgs, ReturnType<typeof decodeDeviceProfile>>(decodeDeviceProfile),
  saf_scan_tree: row<SafTree, ReturnType<typeof decodeScanRows>>(decodeScanRows),
  saf_read_text_many: row<SafTree & { paths: string[] }, Uint8Array<ArrayBuffer>>(decodeBytes),
  saf_read_text_slice: row<SafTree & Path & { maxChars: number }, string | null>(decodeOptionalText),
  saf_read_bytes: row<SafTree & Path, Uint8Array<ArrayBuffer>>(decodeBytes),
  saf_stat: row<SafTree & Path, ReturnType<typeof decodeDiskStat>>(decodeDiskStat),
  saf_write_text: noAnswer<SafTree & Path & { text: string }>(),
  saf_create_folder: noAnswer<SafTree & Path>(),
  saf_rename: noAnswer<SafTree & { from: string; to: string }>(),
  saf_remove: noAnswer<SafTree & Path>(),
  // Editor, search, preferences and export
  fetch_remote_image: row<{ url: string }, Uint8Array<ArrayBuffer>>(decodeBytes),
  scan_workspace_text: row<{ root: string; paths: string[]; source: string }, ReturnType<typeof decodeTextScan>>(decodeTextScan),
  set_window_background: noAnswer<{ color: string }>(),
  system_theme: row<NoArgs, ReturnType<typeof decodeSystemTheme>>(decodeSystemTheme),
  system_caret: row<NoArgs, ReturnType<typeof decodeSystemCaret>>(decodeSystemCaret),
  set_menu_shortcuts: noAnswer<{ shortcuts: Record<string, string> }>(),
  print_pdf: later,
  pdf_add_bookmarks: later,
  pdf_probe: later,
  pdf_export_macos: later,
  print_document: later,
  // Plugin platform and external tools
  secret_get: row<{ service: string; account: string }, string | null>(decodeOptionalText),
  secret_set: noAnswer<{ service: string; account: string; value: string }>(),
  secret_delete: noAnswer<{ service: string; account: string }>(),
  plugin_net_declare: noAnswer<PluginPatterns>(),
  plugin_net_grant: noAnswer<PluginPatterns>(),
  plugin_net_revoke: noAnswer<Plugin>(),
  plugin_http_request: row<
    Plugin & { url: string; method: string; headers?: Record<string, string>; body?: string; binary: boolean },
    PluginHttpAnswer
  >(decodePluginHttpAnswer),
  tool_declare: noAnswer<Plugin & { tools: string[] }>(),
  tool_grant: noAnswer<Plugin & { tools: string[] }>(),
  tool_revoke: noAnswer<Plugin>(),
  tool_policy: row<Plugin, ToolPolicy>(decodeToolPolicy),
  tool_set_source: noAnswer<PluginTool & { source: ToolSource }>(),
  tool_list: row<Plugin, ToolInfo[]>(decodeToolList),
  tool_probe: row<PluginTool, ToolProbe>(decodeToolProbe),
  tool_get: row<PluginTool, ToolRelease>(decodeToolRelease),
  tool_spawn: row<PluginTool & { args: string[]; cwd?: string; env: Record<string, string>; onEvent: unknown }, number>(decodeHandleId),
  tool_write: noAnswer<Plugin & { handleId: number; data: string }>(),
  tool_end: noAnswer<Plugin & { handleId: number }>(),
  tool_kill: noAnswer<Plugin & { handleId: number; reason?: string }>(),
  // LAN share and account sign-in
  lan_share_start: later,
  lan_share_stop: later,
  lan_share_status: later,
  lan_share_regenerate_token: later,
  lan_share_set_host_locked: later,
  lan_share_pair_decision: later,
  lan_share_revoke_device: later,
  lan_share_revoke_all: later,
  lan_share_set_device_permission: later,
  dilmo_oauth_exchange: row<{ code: string; verifier: string }, ReturnType<typeof decodeAuthStatus>>(decodeAuthStatus),
  dilmo_auth_status: row<NoArgs, ReturnType<typeof decodeAuthStatus>>(decodeAuthStatus),
  dilmo_auth_refresh: row<NoArgs, ReturnType<typeof decodeAuthStatus>>(decodeAuthStatus),
  dilmo_logout: noAnswer(),
} satisfies Record<string, CommandRow<unknown, unknown>>;

type Table = typeof NATIVE_COMMANDS;
export type NativeCommand = keyof Table;
export type ArgsOf<K extends NativeCommand> = Table[K] extends CommandRow<infer A, unknown> ? A : never;
export type AnswerOf<K extends NativeCommand> = Table[K] extends CommandRow<unknown, infer R> ? R : never;

/** Calls a named command and decodes its answer; rejects with the command's error text. */
export async function callNative<K extends NativeCommand>(invoke: Invoke, cmd: K, args: ArgsOf<K>): Promise<AnswerOf<K>> {
  const row: CommandRow<unknown, unknown> = NATIVE_COMMANDS[cmd];
  return row.decode(await invoke(cmd, args as Record<string, unknown>)) as AnswerOf<K>;
}
