// Shared by the native tests of signed downloads: a throw-away minisign key that signs
// like the minisign tool, archives built in memory, and a temporary folder.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace velk::testing {

namespace fs = std::filesystem;

// The computed size includes the closing NUL that sodium writes, so the string is cut back to the
// text before it is returned.
inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A fresh key pair for each object, so signatures from one object do not verify with the public
// key of another, although both carry the same id.
struct ThrowAwayKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id = "\x11\x22\x33\x44\x55\x66\x77\x88";

  ThrowAwayKey() {
    // `sodium_init` gives 1 when it has already run, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }

  // The encoded part is "Ed", the 8-byte id and the 32-byte key, 42 bytes in all.
  std::string public_file() const {
    return "untrusted comment: minisign public key\n" + base64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32)) + "\n";
  }

  // A minisign signature file; `prehashed` signs the BLAKE2b-512 digest ("ED").
  std::string sign(std::string_view data, bool prehashed, std::string_view comment = "timestamp:1 file:velk.tar.gz",
                   std::string key_id = {}) const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    }
    std::string sig_bytes(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the first one followed by the trusted comment, so changing the
    // comment alone already breaks verification.
    std::string global_message = sig_bytes + std::string(comment);
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk);
    // The first blob is 2 + 8 + 64 = 74 bytes. A given `key_id` changes only the id written here;
    // the signing key stays the same, which lets a test produce a signature that names another
    // key.
    return "untrusted comment: signature\n" + base64(std::string(prehashed ? "ED" : "Ed") + (key_id.empty() ? id : key_id) + sig_bytes) +
           "\ntrusted comment: " + std::string(comment) + "\n" +
           base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
};

// Only a view: the string must outlive the span, so pass a named one and not a temporary.
inline std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The constructor's defaults let a test write just a name and content for an ordinary file and add
// type, mode or link only where needed.
struct TarEntry {
  TarEntry(std::string n, std::string c = {}, mode_t t = AE_IFREG, mode_t p = 0644, std::string l = {}, bool h = false)
      : name(std::move(n)), content(std::move(c)), type(t), perm(p), link(std::move(l)), hard(h) {}
  std::string name;
  std::string content;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string link;  // symlink target, or hard-link target with type AE_IFREG
  bool hard = false;
};

// An archive in memory: a gzip-compressed tar (the default) or a ZIP file.
inline std::string make_archive(const std::vector<TarEntry>& entries, bool zip = false, size_t capacity = 1 << 20) {
  // The finished archive has to fit in this buffer, 1 MiB by default, so large contents that
  // compress badly need a higher `capacity`.
  std::vector<char> buffer(capacity);
  size_t used = 0;
  struct archive* writer = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
  }
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.hard) archive_entry_set_hardlink(entry, e.link.c_str());
    // The size belongs to the header and must be set before it is written. Links and folders carry
    // no data, so theirs is 0.
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hard) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and of the gzip stream, so `used` is final only after
  // this.
  archive_write_close(writer);
  archive_write_free(writer);
  // Built with an explicit length because the archive contains NUL bytes.
  return std::string(buffer.data(), used);
}

inline std::string make_tar_gz(const std::vector<TarEntry>& entries) { return make_archive(entries); }

// A file that cannot be opened reads as an empty string.
inline std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "velk-test-XXXXXX").string();
    // `mkdtemp` fills in the name in place and creates the folder; `path` keeps its own copy of
    // the name.
    path = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

}  // namespace velk::testing
