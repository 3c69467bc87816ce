/*
 * Turns catalogue JSON into typed entries and keeps one catalogue in force. Text from the network
 * or the disk cache passes verify_catalog, which checks the signature before parse_catalog reads
 * it; the compiled-in snapshot is parsed without one. CatalogStore starts on that snapshot, then
 * ensure_loaded tries the cache and after it fetch_remote, and both end in install, which swaps
 * the whole catalogue under a lock. Readers work on copies from current, and the lookup functions
 * return pointers into such a copy.
 */
#include "tool_runtime/catalog.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <thread>

#include "files/atomic_write.h"
#include "updater/minisign.h"

namespace velk::tool_runtime {

namespace {

using nlohmann::json;

constexpr long kCatalogTimeoutMs = 30000;
constexpr updater::MinisignTerms kCatalogTerms{"catalogue", "catalogue"};

// The built-in catalogue. "@BASE@" stands for the download host. The digests of the
// archives are release data, filled in when a catalogue release is cut; until then the
// download fails its digest check rather than installing an unchecked file.
constexpr std::string_view kSnapshot = R"json({
  "schemaVersion": 1,
  "updatedAt": "2026-12-06T00:00:00Z",
  "revoked": [],
  "tools": [
    {
      "id": "neovim",
      "name": "Neovim",
      "version": "0.12.7",
      "license": "Apache-2.0 AND Vim",
      "risk": "execute",
      "minAppVersion": "0.3.14",
      "resolve": "prefer-system",
      "minVersion": "0.10.0",
      "systemNames": ["nvim"],
      "allowedEnv": ["NVIM_APPNAME"],
      "platforms": {
        "linux-x64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-linux-x86_64.tar.gz",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-linux-x86_64.tar.gz"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 11409691,
          "archive": "tar.gz",
          "entry": "nvim-linux-x86_64/bin/nvim",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        },
        "linux-arm64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-linux-arm64.tar.gz",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-linux-arm64.tar.gz"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 0,
          "archive": "tar.gz",
          "entry": "nvim-linux-arm64/bin/nvim",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        },
        "darwin-arm64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-macos-arm64.tar.gz",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-macos-arm64.tar.gz"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 0,
          "archive": "tar.gz",
          "entry": "nvim-macos-arm64/bin/nvim",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        },
        "darwin-x64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-macos-x86_64.tar.gz",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-macos-x86_64.tar.gz"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 0,
          "archive": "tar.gz",
          "entry": "nvim-macos-x86_64/bin/nvim",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        },
        "windows-x64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-win64.zip",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-win64.zip"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 0,
          "archive": "zip",
          "entry": "nvim-win64/bin/nvim.exe",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        },
        "windows-arm64": {
          "url": "https://mirrors.tuna.tsinghua.edu.cn/github-release/neovim/neovim/v0.12.7/nvim-win-arm64.zip",
          "fallbackUrls": ["@BASE@tools/neovim/0.12.7/nvim-win-arm64.zip"],
          "sha256": "0000000000000000000000000000000000000000000000000000000000000000",
          "size": 0,
          "archive": "zip",
          "entry": "nvim-win-arm64/bin/nvim.exe",
          "baseArgs": ["-N", "--embed", "--cmd", "let g:velk=1"]
        }
      }
    }
  ]
}
)json";

// Field readers: each names the field's path in its error.
struct Reader {
  // A reference, so the JSON object must outlive the Reader and the pointers that find returns.
  const json& object;
  std::string where;

  // An explicit null counts as absent. An absent optional field is a success holding a null
  // pointer, so callers test the expected first and the pointer second.
  std::expected<const json*, std::string> find(const char* key, bool required) const {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
      if (required) return std::unexpected(where + "missing field `" + key + "`");
      return nullptr;
    }
    return &*it;
  }
  std::string mistyped(const char* key, const char* expected) const {
    return where + "invalid type for `" + key + "`, expected " + expected;
  }
  std::expected<std::string, std::string> text(const char* key) const {
    auto value = find(key, true);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(mistyped(key, "a string"));
    return (*value)->get<std::string>();
  }
  std::expected<std::optional<std::string>, std::string> optional_text(const char* key) const {
    auto value = find(key, false);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<std::string>();
    if (!(*value)->is_string()) return std::unexpected(mistyped(key, "a string"));
    return std::optional<std::string>((*value)->get<std::string>());
  }
  // An absent optional list reads as empty, but one item that is not a string fails the whole
  // list.
  std::expected<std::vector<std::string>, std::string> texts(const char* key, bool required = false) const {
    auto value = find(key, required);
    if (!value) return std::unexpected(value.error());
    std::vector<std::string> out;
    if (!*value) return out;
    if (!(*value)->is_array()) return std::unexpected(mistyped(key, "a sequence"));
    for (const auto& item : **value) {
      if (!item.is_string()) return std::unexpected(mistyped(key, "a sequence of strings"));
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  std::expected<int64_t, std::string> integer(const char* key) const {
    auto value = find(key, true);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_number_integer()) return std::unexpected(mistyped(key, "an integer"));
    return (*value)->get<int64_t>();
  }
};

// Stores the value in target or returns the error from the enclosing function, which must itself
// return a std::expected. The expression is evaluated once, and the do-while makes the macro a
// single statement.
#define VELK_TRY(target, expression)                      \
  do {                                                    \
    auto value_ = (expression);                           \
    if (!value_) return std::unexpected(value_.error());  \
    target = std::move(*value_);                          \
  } while (false)

// The first bad field ends the reading, so an error names one problem. The two lists may be
// missing. The digest is taken as plain text here; download_unavailable_reason looks at its form
// later.
std::expected<PlatformEntry, std::string> read_platform(const json& value, const std::string& where) {
  if (!value.is_object()) return std::unexpected(where + "expected an object");
  Reader r{value, where};
  PlatformEntry p;
  VELK_TRY(p.url, r.text("url"));
  VELK_TRY(p.sha256, r.text("sha256"));
  int64_t size = 0;
  VELK_TRY(size, r.integer("size"));
  // Must come before the cast, which would turn -1 into 18446744073709551615.
  if (size < 0) return std::unexpected(where + "invalid value for `size`");
  p.size = static_cast<uint64_t>(size);
  VELK_TRY(p.archive, r.text("archive"));
  VELK_TRY(p.entry, r.text("entry"));
  VELK_TRY(p.fallback_urls, r.texts("fallbackUrls"));
  VELK_TRY(p.base_args, r.texts("baseArgs"));
  return p;
}

std::expected<ToolEntry, std::string> read_tool(const json& value, const std::string& where) {
  if (!value.is_object()) return std::unexpected(where + "expected an object");
  Reader r{value, where};
  ToolEntry t;
  VELK_TRY(t.id, r.text("id"));
  VELK_TRY(t.name, r.text("name"));
  VELK_TRY(t.version, r.text("version"));
  VELK_TRY(t.license, r.text("license"));
  VELK_TRY(t.risk, r.text("risk"));
  std::optional<std::string> resolve;
  VELK_TRY(resolve, r.optional_text("resolve"));
  if (resolve) t.resolve = *resolve;
  VELK_TRY(t.min_version, r.optional_text("minVersion"));
  VELK_TRY(t.min_app_version, r.optional_text("minAppVersion"));
  VELK_TRY(t.allowed_env, r.texts("allowedEnv"));
  VELK_TRY(t.system_names, r.texts("systemNames"));
  const json* platforms = nullptr;
  VELK_TRY(platforms, r.find("platforms", true));
  if (!platforms->is_object()) return std::unexpected(r.mistyped("platforms", "a map"));
  // Entries for other platforms are read too, so a bad one rejects the tool and, through
  // parse_catalog, the whole catalogue.
  for (const auto& [key, entry] : platforms->items()) {
    PlatformEntry p;
    // Prefixes add up, so an error begins like "tools[0]: platforms.linux-x64: ".
    VELK_TRY(p, read_platform(entry, where + "platforms." + key + ": "));
    t.platforms.emplace(key, std::move(p));
  }
  return t;
}

// "invalid utf-8 sequence of 1 bytes from index 5", or nothing for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xe2 gives 3. A stray continuation byte such as 0x80 gives 0
    // and is refused below, before i would be advanced by nothing.
    size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
    bool good = length > 0 && i + length <= text.size();
    // Starts with the lead byte's payload; each continuation byte adds six bits. For e2 82 ac: 2,
    // then 2*64+2 = 130, then 130*64+44 = 8364, which is U+20AC.
    uint32_t point = length == 1 ? c : length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; good && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xc0) == 0x80;
      point = (point << 6) | (next & 0x3f);
    }
    if (good) {
      // Smallest code point for each length, indexed by length, to catch overlong forms: c0 80
      // decodes to 0, below the 0x80 a two-byte form needs.
      static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      good = point >= kSmallest[length] && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff);
    }
    if (!good) return "invalid utf-8 sequence from index " + std::to_string(i);
    i += length;
  }
  return std::nullopt;
}

// Nothing when the file cannot be opened; an empty file gives an empty string. Binary mode keeps
// the bytes as stored, which the signature check depends on.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view text) {
  auto written = files::write_file_atomically(path.string(), std::span<const char>(text.data(), text.size()));
  if (!written) return std::unexpected(path.string() + ": " + written.error().text());
  return {};
}

}  // namespace

// The base is put directly before "tools/", so it has to bring its own trailing slash, as in
// fetch_remote. An empty base leaves a relative path.
std::string snapshot_text(std::string_view tools_base) {
  std::string text(kSnapshot);
  constexpr std::string_view kBase = "@BASE@";
  // The search resumes after the inserted text, so a base containing the marker cannot make the
  // loop expand it forever.
  for (size_t at = text.find(kBase); at != std::string::npos; at = text.find(kBase, at + tools_base.size()))
    text.replace(at, kBase.size(), tools_base);
  return text;
}

// A snapshot that does not parse yields an empty catalogue with schema version 0 instead of an
// error.
Catalog snapshot_catalog(std::string_view tools_base) {
  auto catalog = parse_catalog(snapshot_text(tools_base));
  return catalog ? std::move(*catalog) : Catalog{};
}

// Checks structure only; the signature and the supported schema are left to verify_catalog. Fields
// that no reader asks for, such as updatedAt, are ignored.
std::expected<Catalog, std::string> parse_catalog(std::string_view json_text) {
  json document;
  try {
    document = json::parse(json_text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!document.is_object()) return std::unexpected("expected an object");
  Reader r{document, ""};
  Catalog catalog;
  int64_t schema = 0;
  VELK_TRY(schema, r.integer("schemaVersion"));
  // Checked while still 64 bits wide: a cast first could turn 4294967297 into 1, a supported
  // version.
  if (schema > INT32_MAX || schema < INT32_MIN) return std::unexpected("invalid value for `schemaVersion`");
  catalog.schema_version = static_cast<int>(schema);
  VELK_TRY(catalog.revoked, r.texts("revoked"));
  const json* tools = nullptr;
  VELK_TRY(tools, r.find("tools", true));
  if (!tools->is_array()) return std::unexpected(r.mistyped("tools", "a sequence"));
  for (size_t i = 0; i < tools->size(); ++i) {
    ToolEntry tool;
    VELK_TRY(tool, read_tool((*tools)[i], "tools[" + std::to_string(i) + "]: "));
    catalog.tools.push_back(std::move(tool));
  }
  return catalog;
}

// The order matters: the signature text is decoded and parsed, then checked against the catalogue
// bytes, and only after that is the JSON read. Each failing stage returns its own message.
std::expected<Catalog, std::string> verify_catalog(std::string_view text, std::string_view signature,
                                                   std::string_view public_key) {
  auto key = updater::parse_configured_key(public_key, kCatalogTerms);
  if (!key) return std::unexpected("目录公钥无效: " + key.error());
  auto decoded = updater::decode_base64(signature);
  if (!decoded) return std::unexpected("目录签名 base64 无效: " + decoded.error());
  if (auto bad = utf8_error(*decoded)) return std::unexpected("目录签名不是 UTF-8: " + *bad);
  auto parsed = updater::parse_minisign_signature(*decoded, kCatalogTerms);
  if (!parsed) return std::unexpected("目录签名无效: " + parsed.error());
  // A view of the caller's bytes, not a copy. The text must arrive exactly as signed; trimming or
  // reformatting it beforehand would make the check fail.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (auto checked = updater::check_minisign(bytes, *parsed, *key, kCatalogTerms); !checked)
    return std::unexpected("目录验签失败: " + checked.error());
  auto catalog = parse_catalog(text);
  if (!catalog) return std::unexpected("目录 JSON 无效: " + catalog.error());
  // With kSupportedSchema at 1, version 2 is refused even when correctly signed; lower numbers
  // pass.
  if (catalog->schema_version > kSupportedSchema)
    return std::unexpected("目录 schemaVersion " + std::to_string(catalog->schema_version) + " 高于宿主支持的 " +
                           std::to_string(kSupportedSchema));
  return catalog;
}

// The pointer leads into catalog, so a copy taken from CatalogStore::current must be kept in a
// variable while it is used. The first of duplicate ids wins; an unknown id gives null.
const ToolEntry* find_entry(const Catalog& catalog, std::string_view id) {
  for (const auto& tool : catalog.tools)
    if (tool.id == id) return &tool;
  return nullptr;
}

bool is_revoked(const Catalog& catalog, const ToolEntry& entry) {
  const std::string release = entry.id + "@" + entry.version;
  for (const auto& r : catalog.revoked)
    if (r == release) return true;
  return false;
}

// Null when there is no entry for kPlatformKey; otherwise the pointer is valid as long as entry
// is.
const PlatformEntry* platform_entry(const ToolEntry& entry) {
  auto it = entry.platforms.find(std::string(kPlatformKey));
  return it == entry.platforms.end() ? nullptr : &it->second;
}

std::optional<std::string> download_unavailable_reason(const ToolEntry& entry) {
  const PlatformEntry* platform = platform_entry(entry);
  if (!platform) return entry.id + " 当前平台没有产物";
  const std::string& digest = platform->sha256;
  const bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!hex || digest.find_first_not_of('0') == std::string::npos)
    return entry.name + " " + entry.version + " 的下载版还没有公布校验值，暂不能下载";
  return std::nullopt;
}

// ---- The store ----------------------------------------------------------------------------

CatalogStore::CatalogStore(ToolSettings settings)
    : settings_(std::move(settings)), catalog_(snapshot_catalog(settings_.tools_base)) {}

// Destroying a joinable std::thread ends the program, and the refresh uses this object's members,
// so this waits until a running refresh has finished.
CatalogStore::~CatalogStore() {
  if (refresh_.joinable()) refresh_.join();
}

// Copied under the shared lock: readers do not block each other, and a later install does not
// change what they hold.
Catalog CatalogStore::current() const {
  std::shared_lock lock(lock_);
  return catalog_;
}

// Does no verification of its own; that is up to the caller. The lock is held only for the swap,
// not for parsing or downloads.
void CatalogStore::install(Catalog catalog) {
  std::unique_lock lock(lock_);
  catalog_ = std::move(catalog);
}

bool CatalogStore::loaded() const { return loaded_.load(); }

// The flag is tested again under load_mutex_, so callers that waited for the first loader find the
// work done. The part below therefore runs once, and refresh_ is never assigned while it holds a
// running thread.
void CatalogStore::ensure_loaded() {
  if (loaded_.load()) return;
  std::lock_guard load(load_mutex_);
  if (loaded_.load()) return;
  const auto dir = tools_dir(settings_);
  auto text = read_file(dir / "catalog.remote.json");
  auto signature = read_file(dir / "catalog.remote.sig");
  auto meta_text = read_file(dir / "catalog.remote.meta.json");
  std::optional<int64_t> fetched_at;
  if (meta_text) {
    // The false argument turns exceptions off: broken JSON gives a discarded value, which is not
    // an object, so fetched_at stays empty and the cache is passed over.
    auto meta = json::parse(*meta_text, nullptr, false);
    if (meta.is_object() && meta.contains("fetchedAt") && meta["fetchedAt"].is_number_integer())
      fetched_at = meta["fetchedAt"].get<int64_t>();
  }
  if (text && signature && fetched_at) {
    // The cache is verified like a download, so edited files or a changed catalog_key lead to a
    // fetch.
    if (auto cached = verify_catalog(*text, *signature, settings_.catalog_key)) {
      install(std::move(*cached));
      loaded_.store(true);
      // A clock that was set back would give a negative age, which counts as 0. An age of 21600
      // seconds, six hours, starts a refresh; 21599 does not.
      const int64_t age = std::max<int64_t>(0, static_cast<int64_t>(now_seconds(settings_)) - *fetched_at);
      if (age > kRefreshAfterSeconds) {
        ++refreshes_started_;
        refresh_ = std::thread([this] {
          if (auto refreshed = fetch_remote(); !refreshed)
            std::fprintf(stderr, "[tools] 后台刷新目录失败：%s\n", refreshed.error().c_str());
        });
      }
      return;
    }
  }
  if (auto fetched = fetch_remote(); !fetched)
    std::fprintf(stderr, "[tools] 远程目录不可用，使用内置快照：%s\n", fetched.error().c_str());
  // Set even after a failed fetch, so later calls return at once without trying again.
  loaded_.store(true);
}

// Nothing changes until both downloads and the verification succeed. The catalogue is then
// installed before it is cached, so an error from the disk steps can come back with the new
// catalogue already in force.
std::expected<void, std::string> CatalogStore::fetch_remote() {
  if (settings_.tools_base.empty()) return std::unexpected("没有配置目录下载地址");
  const std::string base = settings_.tools_base + "tools/catalog.json";
  auto text = download(settings_, base, kMaxCatalogBytes, kCatalogTimeoutMs);
  if (!text) {
    const auto& e = text.error();
    if (e.kind == DownloadFailure::Status) return std::unexpected("目录 HTTP " + std::to_string(e.status));
    if (e.kind == DownloadFailure::TooLarge) return std::unexpected("目录超过 1MB");
    return std::unexpected(e.message);
  }
  auto signature = download(settings_, base + ".sig", kMaxCatalogBytes, kCatalogTimeoutMs);
  if (!signature) {
    const auto& e = signature.error();
    if (e.kind == DownloadFailure::Status) return std::unexpected("签名 HTTP " + std::to_string(e.status));
    if (e.kind == DownloadFailure::TooLarge) return std::unexpected("签名超过 1MB");
    return std::unexpected(e.message);
  }
  // These strings are both verified and written to disk, so the cached pair verifies again in a
  // later run.
  const std::string catalog_text(text->begin(), text->end());
  const std::string signature_text(signature->begin(), signature->end());
  auto catalog = verify_catalog(catalog_text, signature_text, settings_.catalog_key);
  if (!catalog) return std::unexpected(catalog.error());
  install(std::move(*catalog));

  const auto dir = tools_dir(settings_);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  if (auto w = write_file(dir / "catalog.remote.json", catalog_text); !w) return w;
  if (auto w = write_file(dir / "catalog.remote.sig", signature_text); !w) return w;
  // Written last. If an earlier write fails, the old time stays and makes a refresh due no later
  // than before; with no time at all, ensure_loaded fetches.
  const json meta = {{"fetchedAt", static_cast<int64_t>(now_seconds(settings_))}};
  return write_file(dir / "catalog.remote.meta.json", meta.dump());
}

// Created on first use and never deleted, so its destructor does not run and program exit does not
// join a refresh.
CatalogStore& catalog_store() {
  static auto* store = new CatalogStore(default_tool_settings());
  return *store;
}

}  // namespace velk::tool_runtime
