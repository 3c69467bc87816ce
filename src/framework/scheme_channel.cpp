// The asset scheme: assets served from the embedded table, and the command channel (a POST
// to /__ipc/<name> from our own top frame, answered through a SchemeResponder).
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_server.h"
#include "framework/app_state.h"
#include "framework/operations.h"
#include "framework/start_trace.h"

namespace velk::framework {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";

std::pair<const void*, size_t> contents(const std::string& body) { return {body.data(), body.size()}; }
std::pair<const void*, size_t> contents(const std::vector<uint8_t>& body) { return {body.data(), body.size()}; }
std::pair<const void*, size_t> contents(const std::shared_ptr<const std::vector<uint8_t>>& body) {
  return {body->data(), body->size()};
}

// The body's own storage handed to WebKit without a copy (an answer can be megabytes); it
// stays alive, shared with the asset cache for assets, until WebKit is done with it.
template <class Body>
GBytes* bytes_of(Body body) {
  auto* owner = new Body(std::move(body));
  auto [data, size] = contents(*owner);
  return g_bytes_new_with_free_func(data, size, [](gpointer p) { delete static_cast<Body*>(p); },
                                    owner);
}

// Takes ownership of `bytes`.
void finish_request(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* bytes,
                    const std::string& content_type, const std::string* policy) {
  gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(assets::kAssetOrigin).c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

class SchemeResponder final : public CallResponder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // Dropped without an answer: the page must not wait for ever.
  ~SchemeResponder() override { reject("The command ended without an answer"); }
  void resolve_json(std::string json_text) override {
    finish(200, "OK", std::move(json_text), "application/json");
  }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    finish(200, "OK", std::move(bytes), "application/octet-stream");
  }
  void reject(std::string error) override {
    finish(500, "Internal Server Error", std::move(error), "text/plain; charset=utf-8");
  }

 private:
  template <class Body>
  void finish(int status, const char* reason, Body body, const char* type) {
    if (answered_.exchange(true)) return;
    auto* request = request_;
    GBytes* bytes = bytes_of(std::move(body));
    Application::run_on_main([request, status, reason, bytes, type] {
      finish_request(request, status, reason, bytes, type, nullptr);
      g_object_unref(request);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// Reads the whole body into `body` (a string or a byte vector), straight into its storage in
// steps of 1 MiB, with no second copy of the whole body afterwards.
template <class Body>
void read_body(WebKitURISchemeRequest* request, Body& body) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return;
  constexpr size_t kStep = size_t{1} << 20;
  size_t used = 0;
  for (;;) {
    body.resize(used + kStep);
    gssize n = g_input_stream_read(stream, body.data() + used, kStep, nullptr, nullptr);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  body.resize(used);
  g_object_unref(stream);
}

// A command call must come from our own top frame: it carries the token that only the
// top-frame bridge holds, and any Origin it names is ours. (WebKit sends no Origin with
// same-origin requests of a custom scheme, so the token is what proves the sender.)
bool sender_trusted(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* token = soup_message_headers_get_one(headers, "X-Velk-Token");
  if (origin && std::string_view(origin) != assets::kAssetOrigin) return false;
  return token && app_state().token == token;
}

void handle_ipc(WebKitURISchemeRequest* request, std::string_view path) {
  std::string name = assets::percent_decode_lossy(path.substr(kIpcPrefix.size()));
  auto responder = std::make_shared<SchemeResponder>(request);
  if (!sender_trusted(request)) {
    responder->reject("Command " + name + " not allowed by ACL");
    return;
  }
  CommandCall call;
  call.name = name;
  call.window_label = label_of(webkit_uri_scheme_request_get_web_view(request));
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  if (type && std::string_view(type).starts_with("application/octet-stream")) {
    read_body(request, call.bytes);
    // A large value sent as raw bytes beside its other arguments: those travel in a header
    // (percent-encoded JSON) with the key the body stands for.
    const char* args = soup_message_headers_get_one(headers, "X-Velk-Args");
    const char* key = soup_message_headers_get_one(headers, "X-Velk-Body-Key");
    if (args && key && *key) {
      call.json = assets::percent_decode_lossy(args);
      call.raw_key = key;
    }
  } else {
    read_body(request, call.json.emplace());
  }
  call.responder = responder;
  if (name.starts_with("plugin:")) {
    if (!run_framework_operation(call)) responder->reject("Command " + name + " not found");
    return;
  }
  if (!app_state().hooks.dispatch || !app_state().hooks.dispatch(call))
    responder->reject("Command " + name + " not found");
}

}  // namespace

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  if (method && std::string_view(method) == "POST" && path.starts_with(kIpcPrefix)) {
    handle_ipc(request, path);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  static bool first_asset = true;
  if (first_asset) {
    first_asset = false;
    trace_start_step("first-asset-request");
  }
  auto asset = assets::serve_asset(*app_state().context.assets, uri ? uri : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string* policy = asset->carries_policy ? &app_state().context.manifest.production_policy : nullptr;
#ifdef VELK_DEV_BUILD
  if (policy) policy = &app_state().context.manifest.development_policy;
#endif
  finish_request(request, 200, "OK", bytes_of(std::move(asset->body)), asset->content_type, policy);
}

}  // namespace velk::framework
