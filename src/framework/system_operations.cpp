// Notifications, process exit and restart, opening addresses and revealing files, and
// the path queries.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/paths.h"
#include "common/shutdown.h"
#include "framework/operation_table.h"

namespace velk::framework {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// notify, open_url and reveal_item_in_dir ask this only after checking their arguments, so a test
// run still meets the refusals; a printed line then stands in for the outside effect.
bool outside_programs_allowed() {
  // Tests never start other programs or show desktop notifications.
  return !Application::instance().options().run_tests;
}

// ---- Notifications ----------------------------------------------------------------------

OperationResult notify(OperationCall& op) {
  auto options = op.args.value("options");
  if (!options) return std::unexpected(options.error());
  // The object test must come first, because indexing another JSON type by key throws. A missing
  // title reads as null, which is not a string, and is refused as well.
  if (!options->is_object() || !(*options)["title"].is_string())
    return std::unexpected(op.args.error("options", "expected an object with a `title` text"));
  std::string title = (*options)["title"].get<std::string>();
  std::string body = options->value("body", std::string());
  if (!outside_programs_allowed()) {
    std::printf("[velk] notification: %s\n", title.c_str());
    // Output to a pipe is buffered in blocks; the flush lets a test reading it see the line at
    // once.
    std::fflush(stdout);
    return json(nullptr);
  }
  GNotification* notification = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  if (GtkApplication* app = Application::instance().gtk_application())
    g_application_send_notification(G_APPLICATION(app), nullptr, notification);
  // Sending does not take over our reference, so it is dropped here whether or not there was an
  // application to send through.
  g_object_unref(notification);
  return json(nullptr);
}

// Fixed answers shared by several rows of the notification table. The question
// is_permission_granted gets a boolean, while the permission-state calls get the text "granted".
OperationResult granted(OperationCall&) { return json(true); }
OperationResult granted_state(OperationCall&) { return json("granted"); }
OperationResult nothing(OperationCall&) { return json(nullptr); }
OperationResult empty_list(OperationCall&) { return json::array(); }

// ---- Process ----------------------------------------------------------------------------

OperationResult process_exit(OperationCall& op) {
  auto code = op.args.optional_integer("code", INT32_MIN, INT32_MAX);
  if (!code) return std::unexpected(code.error());
  // The range given above makes this cast lossless; a call without a code exits with 0.
  int status = static_cast<int>(code->value_or(0));
  Application::run_on_main([status] { Application::instance().quit(status); });
  return json(nullptr);
}

// Replaces this process with a fresh start of the same program and arguments.
OperationResult process_restart(OperationCall&) {
  // The kernel lists the arguments here with a NUL after each. For "velk", NUL, "--flag", NUL (12
  // bytes) the loop cuts at 4 and 11, then start becomes 12 and it ends. Two NULs in a row give an
  // empty argument, which is kept.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    // A last argument without its NUL runs to the end of the text.
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (arguments.empty()) return std::unexpected("cannot read this program's arguments");
  std::error_code ec;
  // A path from restart_program wins over the link to the running executable. The link is read in
  // either case, as the argument of value_or, so ec may be set although it is not needed; the next
  // line therefore asks for restart_program again.
  fs::path program = restart_program().value_or(fs::read_symlink("/proc/self/exe", ec));
  if (ec && !restart_program()) return std::unexpected("cannot find this program: " + ec.message());
  // Program and arguments are copied into the closure, because it may run after this function has
  // returned. The pointers in argv refer to these copies, which stay alive up to execv.
  Application::run_on_main([program, arguments] {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The new process starts from what this one leaves behind (the cookie jar among it).
    common::run_shutdown_hooks();
    // execv drops whatever still sits in the stdio buffers, so all output streams are written out
    // first.
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return.
    std::fprintf(stderr, "[velk] restart failed: %s\n", std::strerror(errno));
  });
  return json(nullptr);
}

// ---- Opener -----------------------------------------------------------------------------

// Executables and launcher files are never handed to the desktop from a link: opening
// them would run them.
bool runs_when_opened(const std::string& path) {
  // stat follows symbolic links, so type and permission bits are those of the target, while the
  // extension below is that of the path as given.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Must stand before the permission test: folders carry execute bits too, and opening one would
  // otherwise be refused.
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  // Only this copy is lower-cased, so "Setup.EXE" matches ".exe" while the original path is still
  // used for the type guess.
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // These count even without an execute bit, because the program that opens them by default may
  // run or install them.
  for (const char* extension : {".desktop", ".appimage", ".sh", ".run", ".bin", ".jar", ".exe", ".msi", ".bat",
                                ".cmd", ".com", ".ps1", ".py", ".pl", ".rb", ".flatpakref", ".deb", ".rpm"})
    if (lower.ends_with(extension)) return true;
  gboolean uncertain = FALSE;
  // Without data the guess rests on the file name alone; it covers executable types whose
  // extensions are not listed above.
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  bool executable = type && (g_content_type_can_be_executable(type) || g_content_type_is_a(type, "application/x-desktop"));
  g_free(type);
  return executable;
}

OperationResult open_url(OperationCall& op) {
  auto url = op.args.string("url");
  if (!url) return std::unexpected(url.error());
  // Naming a program to open the address with is refused whatever the program; only the desktop's
  // default handler is used.
  if (auto with = op.args.optional_string("with"); with && *with)
    return std::unexpected("Not allowed to open url " + *url + " with " + **with);
  // The scope decides first; a file address that passes it must still get through runs_when_opened
  // below.
  if (auto allowed = config::check_open_url(op.scope, *url); !allowed) return std::unexpected(allowed.error());
  if (url->starts_with("file:")) {
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(url->c_str(), nullptr, &error);
    if (!path) {
      std::string reason = error ? error->message : "not a local file";
      g_clear_error(&error);
      return std::unexpected("Not allowed to open url " + *url + ": " + reason);
    }
    // The result is kept so that the path can be freed before either way out.
    bool refused = runs_when_opened(path);
    g_free(path);
    if (refused) return std::unexpected("Not allowed to open url " + *url + ": programs and launchers are not opened from links");
  }
  if (!outside_programs_allowed()) {
    std::printf("[velk] opened outside: %s\n", url->c_str());
    std::fflush(stdout);
    return json(nullptr);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &error)) {
    std::string reason = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(reason);
  }
  return json(nullptr);
}

OperationResult reveal_item_in_dir(OperationCall& op) {
  auto path = op.args.path("path");
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // g_filename_to_uri accepts only absolute paths, so a relative one is completed from the current
  // directory.
  fs::path absolute = fs::absolute(*path, ec);
  if (ec || !fs::exists(absolute, ec)) return std::unexpected(*path + ": No such file or directory (os error 2)");
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  std::string item = uri ? uri : "";
  g_free(uri);
  if (!outside_programs_allowed()) {
    std::printf("[velk] revealed: %s\n", item.c_str());
    std::fflush(stdout);
    return json(nullptr);
  }
  // The file manager's ShowItems selects the file; without one, open its folder.
  GError* error = nullptr;
  // A null bus is no error here: the folder is then opened through its default handler.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", item.c_str());
    // Waits for the answer, at most 3000 ms. The signature "(ass)" is a list of addresses followed
    // by one string, and g_variant_new uses up the builder.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return json(nullptr);
    }
    // The same variable goes to the launch call below, and GLib requires it to be null at that
    // point.
    g_clear_error(&error);
  }
  gchar* folder_uri = g_filename_to_uri(absolute.parent_path().c_str(), nullptr, nullptr);
  // If no address could be made, the launch is skipped and error stays null; the fixed text below
  // then serves as the reason.
  bool opened = folder_uri && g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
  g_free(folder_uri);
  if (!opened) {
    std::string reason = error ? error->message : "cannot open the folder";
    g_clear_error(&error);
    return std::unexpected(reason);
  }
  return json(nullptr);
}

// ---- Paths ------------------------------------------------------------------------------

common::Result<fs::path> user_dir(GUserDirectory which) {
  // Null when the desktop has no such folder configured. The text belongs to GLib, so it is copied
  // into a path and not freed.
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::unexpected("unknown path");
  return fs::path(dir);
}

// The names beginning with "app" lead to this program's own folders through common, the others to
// the user's general ones, mostly through GLib. A known name without a folder gives "unknown
// path", an unknown name an error that quotes it.
common::Result<fs::path> resolve_directory_named(std::string_view name) {
  if (name == "appData" || name == "appLocalData") return common::app_data_dir();
  if (name == "appConfig") return common::app_config_dir();
  if (name == "appCache") return common::app_cache_dir();
  if (name == "appLog") {
    // Logs have no home of their own: they live in "logs" below the data folder and share its
    // failure.
    auto data = common::app_data_dir();
    if (!data) return data;
    return *data / "logs";
  }
  if (name == "home") {
    auto home = common::home_dir();
    if (!home) return std::unexpected("unknown path");
    return *home;
  }
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "data" || name == "localData") return fs::path(g_get_user_data_dir());
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "document") return user_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "desktop") return user_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "picture") return user_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "audio") return user_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "video") return user_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user_dir(G_USER_DIRECTORY_TEMPLATES);
  return std::unexpected("unknown directory " + std::string(name));
}

OperationResult resolve_directory(OperationCall& op) {
  auto directory = op.args.string("directory");
  if (!directory) return std::unexpected(directory.error());
  auto base = resolve_directory_named(*directory);
  if (!base) return std::unexpected(base.error());
  auto relative = op.args.optional_string("path");
  if (!relative) return std::unexpected(relative.error());
  fs::path result = *base;
  // Appending an absolute path would replace the base, so the root is taken off first:
  // "/notes/a.txt" under "/home/u/data" gives "/home/u/data/notes/a.txt".
  if (*relative && !(*relative)->empty()) result /= fs::path(**relative).relative_path();
  return json(result.lexically_normal().string());
}

// Needed because lexically_normal keeps a final slash: "/a/b/" becomes "/a/b". The size test
// leaves the root "/" as it is.
std::string strip_trailing_separator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Works on the text alone, without looking at the disk: "a", "b", "../c" give "a/c". An absolute
// part discards what came before it. Empty parts are skipped, since appending one would add a
// slash, and a result with nothing in it is ".".
OperationResult join(OperationCall& op) {
  auto parts = op.args.string_array("paths");
  if (!parts) return std::unexpected(parts.error());
  fs::path joined;
  for (const auto& part : *parts)
    if (!part.empty()) joined /= part;
  std::string text = joined.lexically_normal().string();
  return json(text.empty() ? "." : strip_trailing_separator(text));
}

// Like join, but starting from the current directory, so relative parts end up absolute. With "x",
// "/srv", "y" the second part starts over and the answer is "/srv/y".
OperationResult resolve(OperationCall& op) {
  auto parts = op.args.string_array("paths");
  if (!parts) return std::unexpected(parts.error());
  std::error_code ec;
  fs::path resolved = fs::current_path(ec);
  for (const auto& part : *parts)
    if (!part.empty()) resolved /= part;
  return json(strip_trailing_separator(resolved.lexically_normal().string()));
}

OperationResult normalize(OperationCall& op) {
  auto path = op.args.string("path");
  if (!path) return std::unexpected(path.error());
  // An empty path stays empty when normalized, so the "." is given by hand.
  if (path->empty()) return json(".");
  return json(strip_trailing_separator(fs::path(*path).lexically_normal().string()));
}

OperationResult dirname(OperationCall& op) {
  auto path = op.args.string("path");
  if (!path) return std::unexpected(path.error());
  // The slash must go first: the parent of "/a/b/" would be "/a/b", that of "/a/b" is "/a". A bare
  // name has an empty parent and is an error, while "/" is its own parent.
  fs::path parent = fs::path(strip_trailing_separator(*path)).parent_path();
  if (parent.empty()) return std::unexpected("Couldn't get the parent directory");
  return json(parent.string());
}

// Answers the last extension without its dot: "archive.tar.gz" gives "gz". A name such as
// ".profile", whose only dot comes first, has no extension and is an error.
OperationResult extname(OperationCall& op) {
  auto path = op.args.string("path");
  if (!path) return std::unexpected(path.error());
  std::string extension = fs::path(*path).filename().extension().string();
  if (extension.empty()) return std::unexpected("Couldn't get the extension of the file");
  return json(extension.substr(1));
}

OperationResult basename(OperationCall& op) {
  auto path = op.args.string("path");
  if (!path) return std::unexpected(path.error());
  std::string name = fs::path(strip_trailing_separator(*path)).filename().string();
  auto ext = op.args.optional_string("ext");
  // The ending is compared as plain text, dot included: "report.txt" with ".txt" gives "report",
  // but with "txt" it gives "report.". A name that does not end in it stays whole.
  if (ext && *ext && name.ends_with(**ext)) name.erase(name.size() - (*ext)->size());
  return json(name);
}

// Judged by the text alone; the path need not exist.
OperationResult is_absolute(OperationCall& op) {
  auto path = op.args.string("path");
  if (!path) return std::unexpected(path.error());
  return json(fs::path(*path).is_absolute());
}

// The names keep their "plugin:" prefix, because handle_ipc hands only names starting with it to
// run_framework_operation. notify and show share one handler, and calls with no work to do here
// get a fixed answer.
const OperationRow kNotificationRows[] = {
    {"plugin:notification|notify", notify},
    {"plugin:notification|show", notify},
    {"plugin:notification|is_permission_granted", granted},
    {"plugin:notification|request_permission", granted_state},
    {"plugin:notification|permission_state", granted_state},
    {"plugin:notification|check_permissions", granted_state},
    {"plugin:notification|register_action_types", nothing},
    {"plugin:notification|register_listener", nothing},
    {"plugin:notification|remove_listener", nothing},
    {"plugin:notification|cancel", nothing},
    {"plugin:notification|remove_active", nothing},
    {"plugin:notification|batch", nothing},
    {"plugin:notification|delete_channel", nothing},
    {"plugin:notification|create_channel", nothing},
    {"plugin:notification|get_pending", empty_list},
    {"plugin:notification|get_active", empty_list},
    {"plugin:notification|list_channels", empty_list},
};

// Both rows answer the page and leave the actual exit or restart to a closure given to
// run_on_main.
const OperationRow kProcessRows[] = {
    {"plugin:process|exit", process_exit},
    {"plugin:process|restart", process_restart},
};

const OperationRow kOpenerRows[] = {
    {"plugin:opener|open_url", open_url},
    {"plugin:opener|reveal_item_in_dir", reveal_item_in_dir},
};

const OperationRow kPathRows[] = {
    {"plugin:path|resolve_directory", resolve_directory},
    {"plugin:path|resolve", resolve},
    {"plugin:path|normalize", normalize},
    {"plugin:path|join", join},
    {"plugin:path|dirname", dirname},
    {"plugin:path|extname", extname},
    {"plugin:path|basename", basename},
    {"plugin:path|is_absolute", is_absolute},
};

}  // namespace

// The spans only point at the tables, which have static storage and so stay valid for the whole
// run.
std::span<const OperationRow> notification_operations() { return kNotificationRows; }
std::span<const OperationRow> process_operations() { return kProcessRows; }
std::span<const OperationRow> opener_operations() { return kOpenerRows; }
std::span<const OperationRow> path_operations() { return kPathRows; }

}  // namespace velk::framework
