/*
 * Sends single HTTPS requests to the account service through libcurl and returns the status and
 * body, or an error text. AccountClient::build checks the configuration before a client can exist;
 * post_form and get_with_bearer then fill a Request and hand it to perform, which sets up and
 * frees its own curl handle for each call. An HTTP error status is not a failure here: it arrives
 * in the HttpReply, and status_error_text can word it.
 */
#include "dilmo_auth/account_client.h"

#include <curl/curl.h>

#include <mutex>

namespace velk::dilmo_auth {

namespace {

// An answer larger than this is not an account service's answer.
constexpr size_t kMaxBodyBytes = 1u << 20;

// Gathers the answer over several callback calls. `too_large` tells the size stop apart from other
// failures, since curl reports it only as a write error.
struct Body {
  std::string bytes;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t length = size * count;
  // Tested before appending, so the buffer never exceeds the limit; exactly 1048576 bytes still
  // pass. Returning 0 for a non-empty block makes curl abort the transfer.
  if (body->bytes.size() + length > kMaxBodyBytes) {
    body->too_large = true;
    return 0;
  }
  body->bytes.append(data, length);
  return length;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

// `form` is borrowed, so the string must outlive the call to perform.
struct Request {
  std::string url;
  std::vector<std::string> headers;
  const std::string* form = nullptr;  // POST body; nullptr: GET
};

std::expected<HttpReply, std::string> perform(const ClientConfig& config, const Request& request) {
  // A header line with a control character would end the line early and add lines of its own.
  for (const auto& header : request.headers)
    for (char c : header)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return std::unexpected("error sending request for url (" + request.url + "): invalid header value");
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("error sending request for url (" + request.url + "): cannot start a request");
  curl_slist* headers = nullptr;
  // curl_slist_append copies the text of each line, but curl uses the list itself during the
  // transfer, so it is freed only after the handle.
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  // A header name without a value removes the header curl would add itself, so a larger POST does
  // not wait for a "100 Continue".
  headers = curl_slist_append(headers, "Expect:");
  Body body;
  char error_text[CURL_ERROR_SIZE] = {};
  // With CURL_BLOB_COPY curl takes its own copy of the PEM text; the cast only satisfies the
  // struct's non-const pointer.
  curl_blob roots{const_cast<char*>(config.trusted_pem.data()), config.trusted_pem.size(), CURL_BLOB_COPY};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // A 3xx answer comes back as an ordinary reply, so the bearer token is not carried on to a
  // redirect target.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, config.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, config.timeout_ms);
  // Only the given roots: no bundle file, no certificate folder of the system.
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name; the option above checks its chain
  // to the given roots.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (request.form) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size keeps curl from measuring the body with strlen. The body itself is not
    // copied by CURLOPT_POSTFIELDS and must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.form->c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  // Stays 0 when no response line was received.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  // Comes before the test of `code`, because the size stop also makes the transfer fail and would
  // otherwise be reported as a write error.
  if (body.too_large)
    return std::unexpected("error decoding response body: the answer is larger than " + std::to_string(kMaxBodyBytes) +
                           " bytes");
  if (code != CURLE_OK) {
    // curl does not fill the error buffer for every failure; the general text of the code stands
    // in then.
    std::string reason = error_text[0] ? error_text : curl_easy_strerror(code);
    return std::unexpected("error sending request for url (" + request.url + "): " + reason);
  }
  return HttpReply{status, std::move(body.bytes)};
}

}  // namespace

std::expected<AccountClient, std::string> AccountClient::build(ClientConfig config) {
  static std::once_flag once;
  // curl's global set-up must run before any handle is created; call_once runs it once and makes
  // concurrent builds wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!config.origin.starts_with("https://")) return std::unexpected("URL scheme is not allowed: " + config.origin);
  if (config.trusted_pem.empty()) return std::unexpected(std::string("no trusted root certificates"));
  // Asks the libcurl in use at run time whether it has TLS, so a missing backend shows up here and
  // not at the first request.
  auto* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return std::unexpected(std::string("TLS is not available"));
  return AccountClient(std::move(config));
}

std::expected<HttpReply, std::string> AccountClient::post_form(std::string_view path, const FormPairs& pairs) const {
  // A named local because the Request only points to it; it lives until perform has returned.
  std::string form = encode_form(pairs);
  return perform(config_, {url(path),
                           {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                           &form});
}

std::expected<HttpReply, std::string> AccountClient::get_with_bearer(std::string_view path,
                                                                     const std::string& token) const {
  // The null form selects GET. A token with a control character other than tab is refused in
  // perform before anything is sent.
  return perform(config_, {url(path), {"Authorization: Bearer " + token, "Accept: application/json"}, nullptr});
}

std::string status_error_text(long status, const std::string& url) {
  // Every status below 500 is called a client error, so the text fits only 400-599. For 404 it
  // reads "HTTP status client error (404 Not Found) for url (…)".
  const char* kind = status >= 500 ? "server" : "client";
  return std::string("HTTP status ") + kind + " error (" + std::to_string(status) + " " + reason_phrase(status) +
         ") for url (" + url + ")";
}

}  // namespace velk::dilmo_auth
