/*
 * Exposes the PEM bundle that lies between two linked symbols as a view, without copying it, and
 * counts its certificates by their BEGIN lines.
 */
#include "tls_roots/root_certificates.h"

extern "C" const char velk_root_pem_begin[];
extern "C" const char velk_root_pem_end[];

namespace velk::tls_roots {

std::string_view builtin_root_pem() {
  return {velk_root_pem_begin, static_cast<size_t>(velk_root_pem_end - velk_root_pem_begin)};
}

size_t builtin_root_count() {
  // Counted on the first call, then kept.
  static const size_t count = [] {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    std::string_view pem = builtin_root_pem();
    size_t n = 0;
    for (size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at + kBegin.size())) ++n;
    return n;
  }();
  return count;
}

}  // namespace velk::tls_roots
