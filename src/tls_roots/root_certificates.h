// The program's own set of trusted root certificates (Debian's public roots, embedded when
// the program is built). Every HTTP client of the program's own services trusts these and
// nothing else: with libcurl, hand them over with CURLOPT_CAINFO_BLOB and clear CURLOPT_CAPATH.
#pragma once

#include <cstddef>
#include <string_view>

namespace velk::tls_roots {

// The PEM text of every built-in root certificate.
std::string_view builtin_root_pem();

// How many certificates the bundle holds.
size_t builtin_root_count();

}  // namespace velk::tls_roots
