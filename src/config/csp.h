// The content-security policies of the program's pages.
#pragma once

#include <string_view>

namespace velk::config {

// Sent as a response header with every HTML page of the asset table.
inline constexpr std::string_view kProductionPolicy =
    "default-src 'self' data: blob:; script-src 'self' 'unsafe-eval' 'unsafe-inline' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https: http:; font-src 'self' "
    "data: https:; media-src 'self' data: blob: https:; connect-src * blob:; frame-src 'self' "
    "blob: data: https:; child-src 'self' blob: https:; worker-src 'self' blob:; object-src "
    "'none'; base-uri 'self'";

// The production policy with the loopback development server added; development builds only.
inline constexpr std::string_view kDevelopmentPolicy =
    "default-src 'self' http://127.0.0.1:* ws://127.0.0.1:* data: blob:; script-src 'self' "
    "'unsafe-eval' 'unsafe-inline' blob: http://127.0.0.1:*; style-src 'self' 'unsafe-inline' "
    "http://127.0.0.1:*; img-src 'self' data: blob: https: http:; font-src 'self' data: https:; "
    "media-src 'self' data: blob: https:; connect-src * blob: ws://127.0.0.1:* "
    "http://127.0.0.1:*; frame-src 'self' blob: data: https: http://127.0.0.1:*; child-src "
    "'self' blob: https:; worker-src 'self' blob:; object-src 'none'; base-uri 'self'";

// Carried in the first meta element of index.html and capture.html.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval' blob:; style-src 'self' "
    "'unsafe-inline'; img-src 'self' data: blob: https: http:; media-src 'self' data: blob: "
    "https:; font-src 'self' data:; connect-src 'self' https: http: data: blob:; frame-src "
    "https: blob:; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action "
    "'none'";

}  // namespace velk::config
