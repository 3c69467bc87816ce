/*
 * Turns the JSON arguments of the PDF commands into typed values and, for the one command that
 * does work here, into a closure that reads, rewrites and replaces the file. An array argument
 * goes through records, which calls a reader for each item; the reader pulls its fields through a
 * Record and checks its error at the end. The first problem found becomes the command's error and
 * stops the decoding. The other commands end in a fixed platform message, reached only once the
 * arguments they read have passed.
 */
#include "pdf/pdf_commands.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <string_view>

#include "files/atomic_write.h"
#include "files/file_io.h"
#include "files/file_rules.h"
#include "pdf/pdf_outline.h"

namespace velk::pdf {

namespace {

using common::CommandArgs;
using common::CommandOutcome;
using common::Result;
using nlohmann::json;

std::string invalid_type(const json& found, std::string_view wanted) {
  return "invalid type: " + common::describe_json_value(found) + ", expected " + std::string(wanted);
}

// The fields of one record of an argument array, checked in the order they are read.
class Record {
 public:
  // A value that is not an object sets the error here, so the field readers called afterwards find
  // nothing and return their defaults. The record keeps references to the arguments and the value
  // and must not outlive them.
  Record(const CommandArgs& args, std::string_view key, const json& value, std::string_view name)
      : args_(args), key_(key), value_(value) {
    if (!value.is_object()) error_ = args.error(key, invalid_type(value, "struct " + std::string(name)));
  }

  // Integers pass as well as fractions. A 0 may also stand for a failure, so callers must look at
  // error() before using the result.
  double number(const char* field) {
    const json* v = find(field);
    if (!v) return 0;
    if (!v->is_number()) fail(invalid_type(*v, "f64"));
    return v->is_number() ? v->get<double>() : 0;
  }

  // A non-negative integer up to `max` (`name` is the type the texts call it).
  int64_t integer(const char* field, int64_t max, std::string_view name) {
    const json* v = find(field);
    if (!v) return 0;
    // A number stored as floating point, such as 3.0, is refused as a wrong type, while an integer
    // outside the range is refused as a wrong value.
    if (!v->is_number_integer()) {
      fail(invalid_type(*v, name));
      return 0;
    }
    // The signed read happens only for values not stored as unsigned, so a huge unsigned number is
    // not mistaken for a negative one. With max 255, 255 passes, while 256 and -1 fail.
    bool negative = !v->is_number_unsigned() && v->get<int64_t>() < 0;
    if (negative || v->get<uint64_t>() > static_cast<uint64_t>(max)) {
      fail("invalid value: " + common::describe_json_value(*v) + ", expected " + std::string(name));
      return 0;
    }
    return v->get<int64_t>();
  }

  std::string string(const char* field) {
    const json* v = find(field);
    if (!v) return {};
    if (!v->is_string()) fail(invalid_type(*v, "a string"));
    return v->is_string() ? v->get<std::string>() : std::string();
  }

  bool boolean(const char* field) {
    const json* v = find(field);
    if (!v) return false;
    if (!v->is_boolean()) fail(invalid_type(*v, "a boolean"));
    return v->is_boolean() && v->get<bool>();
  }

  // Checks the shape only and discards the numbers. The length is tested before the items, and the
  // first item that is not a number is the one reported.
  void four_numbers(const char* field) {
    const json* v = find(field);
    if (!v) return;
    if (!v->is_array()) return fail(invalid_type(*v, "an array of length 4"));
    if (v->size() != 4) return fail("invalid length " + std::to_string(v->size()) + ", expected an array of length 4");
    for (const auto& item : *v)
      if (!item.is_number()) return fail(invalid_type(item, "f64"));
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Returns null once an error is recorded, including the missing-field error it records itself,
  // so the readers need no error handling of their own. A field that is present but null is still
  // found, and the reader then reports its type.
  const json* find(const char* field) {
    if (error_) return nullptr;
    auto it = value_.find(field);
    if (it == value_.end()) {
      fail("missing field `" + std::string(field) + "`");
      return nullptr;
    }
    return &*it;
  }
  // Only the first error is kept, so the order in which a reader asks for its fields decides which
  // problem is reported.
  void fail(std::string reason) {
    if (!error_) error_ = args_.error(key_, reason);
  }

  const CommandArgs& args_;
  std::string_view key_;
  const json& value_;
  std::optional<std::string> error_;
};

// An array argument whose every item is a record read by `read`.
template <typename T, typename Read>
Result<std::vector<T>> records(const CommandArgs& args, std::string_view key, Read read) {
  // An empty array gives an empty vector. The first item that fails ends the loop, and the records
  // read before it are dropped.
  auto value = args.value(key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected(args.error(key, invalid_type(*value, "a sequence")));
  std::vector<T> out;
  for (const auto& item : *value) {
    auto record = read(args, key, item);
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

// The casts cannot lose anything because integer() has already bounded the values. Level 0 or 9
// and page 0 are accepted here; plan_outline later clamps the level and leaves out a page that
// does not exist.
Result<Bookmark> read_bookmark(const CommandArgs& args, std::string_view key, const json& item) {
  Record record(args, key, item, "PdfBookmark");
  Bookmark bookmark;
  bookmark.title = record.string("title");
  bookmark.level = static_cast<int>(record.integer("level", 255, "u8"));
  bookmark.page = static_cast<uint32_t>(record.integer("page", UINT32_MAX, "u32"));
  if (record.error()) return std::unexpected(*record.error());
  return bookmark;
}

// Carries no data: a reader returns it to say that the record passed, for commands that need the
// check but not the values.
struct Checked {};

Result<Checked> read_placement(const CommandArgs& args, std::string_view key, const json& item) {
  Record record(args, key, item, "PagePlacement");
  for (const char* field : {"x", "y", "width", "pageHeight"}) record.number(field);
  record.boolean("expectsContent");
  if (record.error()) return std::unexpected(*record.error());
  return Checked{};
}

Result<Checked> read_link(const CommandArgs& args, std::string_view key, const json& item) {
  Record record(args, key, item, "InternalLink");
  record.integer("page", UINT32_MAX, "u32");
  record.four_numbers("rect");
  record.integer("targetPage", UINT32_MAX, "u32");
  record.number("targetTop");
  if (record.error()) return std::unexpected(*record.error());
  return Checked{};
}

// The file is replaced only after the whole new PDF exists in memory, so a failed read or rewrite
// leaves it as it was. Success answers with JSON null.
CommandOutcome add_bookmarks_at(const std::string& path, const std::vector<Bookmark>& bookmarks) {
  auto bytes = files::read_whole_file(path);
  if (!bytes) return std::unexpected(files::path_error(path, bytes.error().text()));
  // The path serves as the description of the PDF library's input, and this error is passed on
  // without path_error.
  auto rewritten = add_bookmarks(*bytes, path, bookmarks);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  auto written = files::write_file_atomically(path, std::span<const char>(rewritten->data(), rewritten->size()));
  if (!written) return std::unexpected(files::path_error(path, written.error().text()));
  return json(nullptr);
}

}  // namespace

Result<files::FileWork> pdf_add_bookmarks_work(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return std::unexpected(path.error());
  auto bookmarks = records<Bookmark>(args, "bookmarks", read_bookmark);
  if (!bookmarks) return std::unexpected(bookmarks.error());
  // The closure owns copies of the path and the bookmarks, so it does not depend on args when it
  // runs later on another thread.
  return files::FileWork{*path, [path = *path, bookmarks = std::move(*bookmarks)] {
                           return add_bookmarks_at(path, bookmarks);
                         }};
}

// The order of the checks is visible to the caller: with both a bad width and bad bookmarks, the
// width is reported.
CommandOutcome print_pdf(const CommandArgs& args) {
  if (auto path = args.string("path"); !path) return std::unexpected(path.error());
  if (auto width = args.number("width"); !width) return std::unexpected(width.error());
  if (auto height = args.number("height"); !height) return std::unexpected(height.error());
  if (auto b = records<Bookmark>(args, "bookmarks", read_bookmark); !b) return std::unexpected(b.error());
  return std::unexpected("direct PDF export is only available on Windows");
}

CommandOutcome pdf_probe(const CommandArgs& args) {
  if (auto p = records<Checked>(args, "placements", read_placement); !p) return std::unexpected(p.error());
  if (auto title = args.string("title"); !title) return std::unexpected(title.error());
  return std::unexpected("pdf_probe is macOS-only");
}

// Six kinds of check run before the platform message; the decoded links, placements and bookmarks
// are released as soon as each check ends.
CommandOutcome pdf_export_macos(const CommandArgs& args) {
  if (auto path = args.string("path"); !path) return std::unexpected(path.error());
  if (auto p = records<Checked>(args, "placements", read_placement); !p) return std::unexpected(p.error());
  if (auto l = records<Checked>(args, "links", read_link); !l) return std::unexpected(l.error());
  if (auto b = records<Bookmark>(args, "bookmarks", read_bookmark); !b) return std::unexpected(b.error());
  if (auto title = args.string("title"); !title) return std::unexpected(title.error());
  if (auto x = args.optional_number("originX"); !x) return std::unexpected(x.error());
  if (auto y = args.optional_number("originY"); !y) return std::unexpected(y.error());
  return std::unexpected("direct PDF export is only available on macOS");
}

CommandOutcome print_document(const CommandArgs&) {
  return std::unexpected("printing is only available on macOS");
}

}  // namespace velk::pdf
