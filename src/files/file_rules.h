// Rules every part of the file layer shares: which names are ignored, which extensions the
// workspace shows, how file times and system errors become the texts the page sees.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::files {

// Folder names starting with "." and these exact names are hidden everywhere.
inline constexpr std::string_view kIgnoredNames[] = {"__MACOSX", "__pycache__", "node_modules"};

// The one list of extensions (lower case) that the tree, the watchers and the LAN share show.
inline constexpr std::string_view kWorkspaceExtensions[] = {
    // notes
    "md", "markdown", "mdown", "mkd", "mkdn", "mdwn", "txt", "text",
    // images
    "png", "jpg", "jpeg", "gif", "svg", "bmp", "ico", "webp", "avif",
    // PDF
    "pdf",
    // word processing
    "doc", "docx", "docm", "rtf", "odt",
    // spreadsheets
    "xls", "xlsx", "xlsm", "xlsb", "csv", "tsv", "ods",
    // presentations
    "ppt", "pptx", "pptm", "odp",
    // web pages
    "htm", "html",
};

// Documents that may be handed to the desktop's default application.
inline constexpr std::string_view kExternalOpenExtensions[] = {
    "docx", "docm", "doc", "xlsx", "xlsm", "xls", "xlsb", "csv", "tsv", "pptx",
    "pptm", "ppt",  "rtf", "odt",  "ods",  "odp", "pdf", "html", "htm", "xhtml",
};

// The temporary file an atomic save writes beside its target:
// "." + the target's name (at most 64 bytes of it) + ".velk-" + 12 hex digits + ".tmp".
// It is never listed, and one left by an interrupted save is removed once it is this old.
inline constexpr std::string_view kSaveTempMarker = ".velk-";
inline constexpr std::string_view kSaveTempSuffix = ".tmp";
inline constexpr size_t kSaveTempRandomDigits = 12;
inline constexpr int64_t kStaleSaveTempSeconds = 60 * 60;
bool is_save_temp_name(std::string_view name);

// True for a non-empty name that begins with "." or is one of kIgnoredNames.
bool is_ignored_name(std::string_view name);

// True when any "/"-separated component of a relative path is an ignored name
// ("." and ".." count as ignored).
bool has_ignored_component(std::string_view relative_path);

// The extension of the last path component: the text after its last ".", or empty when
// there is none (a name whose only dot is its first character has none).
std::string_view extension_of(std::string_view path);

// ASCII lower-case copy.
std::string ascii_lower(std::string_view text);

// The extension of the last component, lower-cased, is in kWorkspaceExtensions.
bool is_supported_workspace_ext(std::string_view path);

// The extension of the last component, lower-cased, is in kExternalOpenExtensions.
bool is_external_open_ext(std::string_view path);

// Milliseconds since 1970 (seconds * 1000 + nanoseconds / 1e6); 0 before 1970.
uint64_t system_time_to_ms(const timespec& time);

// The text as UTF-8, every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// "No such file or directory (os error 2)"
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// "{path}: {reason}"
std::string path_error(std::string_view path, std::string_view reason);
std::string path_error(std::string_view path, int error_number);

}  // namespace velk::files
