// A temporary application data home for the diagnostics tests: XDG_DATA_HOME points into a
// fresh folder for the test's lifetime.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace velk::testing {

// The variable belongs to the whole process, so objects that overlap must be destroyed in reverse
// order of creation.
class TempDataHome {
 public:
  TempDataHome() {
    // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-diag-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // previous_ stays empty when the variable was unset, which lets the destructor tell unset from
    // set but empty.
    if (const char* old = getenv("XDG_DATA_HOME")) previous_ = old;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    if (previous_) {
      setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    // The error_code form does not throw on a file system error, which a destructor must not let
    // out.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }
  // The constructor does not create this folder; write() does, or the test itself.
  std::filesystem::path app_dir() const { return root_ / "com.velk.editor"; }
  std::filesystem::path file(const std::string& name) const { return app_dir() / name; }

  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(app_dir());
    // Replaces old content. The temporary stream closes at the end of the statement, so the file
    // is complete on return.
    std::ofstream(file(name), std::ios::binary) << content;
  }
  // nullopt means the file could not be opened; an empty file gives an empty string.
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

}  // namespace velk::testing
