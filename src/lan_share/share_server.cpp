/*
 * Binds the listening socket, runs the HTTP server on a detached thread and decides for each
 * request whether it may go on. A request passes the pre-routing handler first, which checks its
 * origin and its body size; then come the API routes, and last a catch-all that answers from the
 * bundled assets. The route helpers share one per-thread flag that tells whether the body was
 * read, because an answer given over an unread body has to close the connection. Binding and
 * installing the routes must be done before launch.
 */
#include "lan_share/share_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <mutex>
#include <thread>

#include "files/text_decoding.h"
#include "lan_share/connection_loop.h"
#include "lan_share/device_store.h"
#include "lan_share/lan_address.h"
#include "lan_share/routes.h"

namespace velk::lan_share {

namespace {

// Connections: see ConnectionLoop. Workers only ever serve requests whose heads are
// complete, so slow or idle peers cannot starve the others.
ConnectionLimits share_limits() {
  // One peer can hold 16 of the 64 workers, so it takes four peers at their cap to occupy them
  // all.
  ConnectionLimits limits;
  limits.workers = 64;
  limits.workers_per_peer = 16;
  limits.connections_per_peer = 16;
  limits.connections = 512;
  return limits;
}

constexpr std::array<std::string_view, 5> kProxyHeaders = {
    "x-forwarded-for", "x-real-ip", "forwarded", "cf-connecting-ip", "true-client-ip"};

// The catch-all answers 405 for these paths, because a request that reaches it on one of them used
// a method with no handler. A new route belongs in this list too, or a wrong method on it would be
// looked up as an asset.
constexpr std::string_view kRoutedPaths[] = {
    "/pair",     "/lan-client.js", "/api/pair",  "/api/pair/status",  "/api/session",
    "/api/tree", "/api/text",      "/api/blob",  "/api/locks",        "/api/locks/renew",
    "/api/locks/release"};

// Whether the request on this worker thread had its body read by a route (each request
// runs on one worker, from the guard to the answer).
thread_local bool t_body_consumed = false;

// The request declares a body that nobody has read yet.
bool body_unread(const Request& request) {
  // A chunked body has no Content-Length, so its Transfer-Encoding alone counts as a body. A
  // missing Content-Length reads as 0, which means none.
  if (t_body_consumed || !request.body.empty()) return false;
  if (request.has_header("Transfer-Encoding")) return true;
  return request.get_header_value<uint64_t>("Content-Length") > 0;
}

}  // namespace

// Matches method and path exactly. The result 0 makes the pre-routing handler refuse any declared
// body, so a new route that takes one needs an entry here before its handler can be reached with
// it.
size_t body_limit(std::string_view method, std::string_view path) {
  if (method == "PUT" && path == "/api/text") return kBodyLimit;
  if (method == "POST" && (path == "/api/pair" || path == "/api/locks" ||
                           path == "/api/locks/renew" || path == "/api/locks/release"))
    return kSmallBodyLimit;
  return 0;
}

// Derives from the library's server to reach its protected process_request and svr_sock_: the
// library parses and routes, while ConnectionLoop owns the accepting and the waiting. The mutex
// covers the creation of the loop and the stop flag, which the serving thread and a stopping
// thread both touch.
class ShareServer : public httplib::Server {
 public:
  ~ShareServer() override {
    // A server that never served still holds its bound socket.
    if (!loop_ && listener_ >= 0) ::close(listener_);
  }

  // A socket with only SO_REUSEADDR (a port another socket holds, even with SO_REUSEPORT, is
  // taken) and TCP_NODELAY, bound to `address` and listening with our backlog.
  bool bind_listener(const std::string& address, uint16_t port) {
    // Close-on-exec keeps a child process from inheriting the listener and holding the port after
    // the share has ended.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    // The steps run in order and the first failure closes the socket. listener_ is set only after
    // all three succeed, so the destructor never closes a descriptor that was closed here.
    if (inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
      ::close(fd);
      return false;
    }
    listener_ = fd;
    port_ = port;
    // The library reads a server without a socket as one shutting down, and then sends no
    // streamed answers: it sees the listener, which only the connection loop uses.
    svr_sock_ = fd;
    return true;
  }

  // Blocks until the loop ends. The callback runs with no lock held, and a failure text matters
  // only when no stop was requested.
  void serve(std::function<void(bool, const std::string&)> ended) {
    std::string failure = loop().run();
    svr_sock_ = INVALID_SOCKET;
    bool requested;
    {
      std::lock_guard lock(mutex_);
      requested = stop_requested_;
    }
    ended(requested, failure);
  }

  // The flag is set before the loop is told to stop, so serve cannot wake up and report a
  // requested stop as a failure. The inner scope releases the mutex first, because loop() locks it
  // again and a std::mutex must not be locked twice by one thread.
  void request_stop() {
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
    }
    loop().stop();
  }

  uint16_t port() const { return port_; }

 private:
  // Whichever of serve and request_stop comes first creates the loop, so a stop that arrives
  // before the new thread has started still acts on the same object that serve will run.
  ConnectionLoop& loop() {
    std::lock_guard lock(mutex_);
    if (!loop_) {
      loop_ = std::make_unique<ConnectionLoop>(
          listener_, share_limits(), [this](RequestStream& stream, bool last) {
            bool closed = false;
            // The handler returns true only when the request was answered and the library did not
            // mark the connection for closing.
            const bool answered = process_request(stream, last, closed, nullptr);
            return answered && !closed;
          });
    }
    return *loop_;
  }

  std::mutex mutex_;
  std::unique_ptr<ConnectionLoop> loop_;
  int listener_ = -1;
  bool stop_requested_ = false;
  uint16_t port_ = 0;
};

common::Result<std::shared_ptr<ShareServer>> bind_share_server(const std::string& lan_ip) {
  // Tries 7777 first and 7786 last (i = 9), with a new server each time. Every failure of
  // bind_listener moves on to the next port, so an address that cannot be bound at all also ends
  // as kNoPort.
  for (int i = 0; i < kPortCount; ++i) {
    auto server = std::make_shared<ShareServer>();
    if (server->bind_listener(lan_ip, static_cast<uint16_t>(kFirstPort + i))) return server;
  }
  return std::unexpected(std::string(kNoPort));
}

uint16_t bound_port(const ShareServer& server) { return server.port(); }

void launch(std::shared_ptr<ShareServer> server,
            std::function<void(bool requested, const std::string& error)> ended) {
  // The thread holds its own shared_ptr, so the server outlives the caller's copy until serve
  // returns. Nobody joins the thread; `ended` is the only sign that it is done.
  std::thread([server, ended = std::move(ended)] { server->serve(ended); }).detach();
}

void request_stop(ShareServer& server) { server.request_stop(); }

void send_json(Response& response, const ordered_json& body, int status) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void send_refusal(const Request& request, Response& response, const Refusal& refusal) {
  send_json(response, ordered_json{{"error", refusal.message}}, refusal.status);
  if (body_unread(request)) response.set_header("Connection", "close");
}

void send_rejection(const Request& request, Response& response, int status,
                    std::string_view reason) {
  response.status = status;
  response.set_content(std::string(reason), "text/plain; charset=utf-8");
  if (body_unread(request)) response.set_header("Connection", "close");
}

std::optional<Refusal> host_lock_refusal(const LanShareContext& context) {
  if (context.host_locked) return Refusal{423, "主机已锁定"};
  return std::nullopt;
}

// Devices are stored by token hash, so the cookie's token is hashed and compared with each record.
// The result is a copy, which the caller can use after the lock is gone, and a later permission
// change shows only at the next call. The new last_seen stays in memory until something else saves
// the devices.
Checked<DeviceRecord> authenticate_device(LanShareContext& context, const Request& request) {
  std::optional<std::string> token;
  if (request.has_header("Cookie")) token = device_cookie(request.get_header_value("Cookie"));
  if (!token) return std::unexpected(Refusal{401, "请重新扫码连接"});
  const std::string hash = token_hash(*token);
  std::lock_guard lock(context.devices_mutex);
  DeviceRecord* found = nullptr;
  for (auto& [id, device] : context.devices)
    if (hashes_equal(device.token_hash, hash)) found = &device;
  if (!found) return std::unexpected(Refusal{401, "设备已失效，请重新扫码"});
  found->last_seen = context.env.unix_ms();
  return *found;
}

std::optional<Refusal> check_csrf(const LanShareContext& context, const Request& request) {
  Refusal refused{403, "跨站请求被拒绝"};
  // A plain form post from another site cannot carry a custom header, and a script there needs a
  // CORS preflight before it may send one.
  if (!request.has_header("x-velk-request") || request.get_header_value("x-velk-request") != "1")
    return refused;
  if (request.has_header("Origin")) {
    std::string origin = request.get_header_value("Origin");
    if (is_header_text(origin) &&
        origin != "http://" + context.lan_ip + ":" + std::to_string(context.port))
      return refused;
  }
  return std::nullopt;
}

std::optional<ordered_json> read_json_body(const Request& request, Response& response,
                                           const ContentReader& reader) {
  std::string type = request.get_header_value("Content-Type");
  std::string body;
  // Set before reading, because from here on the stream is in use. The later rejections can then
  // leave the connection open, while a read that breaks off closes it explicitly below.
  t_body_consumed = true;
  const size_t limit = body_limit(request.method, request.path);
  bool read = reader([&body, limit](const char* data, size_t length) {
    // Checked before appending, so the buffer never grows past the limit. With the 16384 bytes of
    // a lock route, 16000 held plus 384 more pass, while 385 more return false and end the read.
    if (body.size() + length > limit) return false;
    body.append(data, length);
    return true;
  });
  if (!read) {
    response.status = 413;
    response.set_content("Payload Too Large", "text/plain; charset=utf-8");
    response.set_header("Connection", "close");
    return std::nullopt;
  }
  // Only the start is compared, so "application/json; charset=utf-8" passes. The body has been
  // read by now, which leaves the connection ready for its next request.
  if (!type.starts_with("application/json")) {
    response.status = 415;
    response.set_content("Expected request with `Content-Type: application/json`",
                         "text/plain; charset=utf-8");
    return std::nullopt;
  }
  auto parsed = parse_json_strict(body);
  if (!parsed || !parsed->is_object()) {
    response.status = 400;
    response.set_content("Failed to parse the request body as JSON", "text/plain; charset=utf-8");
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::string> body_string(const Request&, Response& response,
                                       const ordered_json& body, const char* key) {
  // An empty result means the response is already filled in, so the caller only has to return.
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    response.status = 422;
    response.set_content(std::string("Failed to deserialize the JSON body: `") + key +
                             "` must be a string",
                         "text/plain; charset=utf-8");
    return std::nullopt;
  }
  return it->get<std::string>();
}

namespace {

// Runs before any route. The peer's own address is looked at first, then signs of a proxy, since
// behind one the peer address would be the proxy's and prove nothing about the client.
std::optional<Refusal> guard(const LanShareContext& context, const Request& request) {
  if (!is_private_lan_ip(request.remote_addr)) return Refusal{403, "仅允许局域网访问"};
  // The library drops a header with an empty value: the head as it came is asked too.
  const RequestStream* stream = current_request_stream();
  if (stream && stream->proxy_header()) return Refusal{403, "不支持反向代理访问"};
  for (auto name : kProxyHeaders)
    if (request.has_header(std::string(name))) return Refusal{403, "不支持反向代理访问"};
  if (!request.has_header("Host")) return Refusal{403, "缺少 Host"};
  std::string host = request.get_header_value("Host");
  if (!is_header_text(host)) return Refusal{403, "缺少 Host"};
  const std::string port = ":" + std::to_string(context.port);
  // The Host must name this server with its port: "localhost" alone fails. A page under a foreign
  // name that resolves to this machine sends that name here and is refused.
  if (host != context.lan_ip + port && host != "localhost" + port && host != "127.0.0.1" + port)
    return Refusal{403, "仅允许局域网地址访问"};
  return std::nullopt;
}

// Browsers offer crypto.randomUUID only in secure contexts, which plain http on a LAN address is
// not. The masks set version 4 and the variant bits: a byte 6 of 0xAB becomes 0x4B, and a byte 8
// of 0xFF becomes 0xBF. The slices give the usual 8-4-4-4-12 form.
constexpr std::string_view kUuidPolyfill =
    "(function(){try{if(typeof crypto!==\"undefined\"&&!crypto.randomUUID&&typeof "
    "Crypto!==\"undefined\"){Object.defineProperty(Crypto.prototype,\"randomUUID\",{"
    "configurable:true,writable:true,value:function(){var b=crypto.getRandomValues(new "
    "Uint8Array(16));b[6]=(b[6]&15)|64;b[8]=(b[8]&63)|128;var h=\"\";for(var "
    "i=0;i<16;i++){h+=(b[i]<16?\"0\":\"\")+b[i].toString(16);}return "
    "h.slice(0,8)+\"-\"+h.slice(8,12)+\"-\"+h.slice(12,16)+\"-\"+h.slice(16,20)+\"-\"+h.slice(20);"
    "}});}}catch(e){}})();\n";

void serve_client_script(LanShareContext& context, const Request& request, Response& response) {
  auto device = authenticate_device(context, request);
  // An unknown device still gets the script, with read permission, instead of an error.
  std::string permission = device ? device->permission : std::string(kRead);
  ordered_json config{{"api", "/api"},
                      {"permission", permission},
                      {"hostLocked", context.host_locked.load()}};
  std::string body = "window.__VELK_LAN_CLIENT__=" + config.dump() + ";\n";
  body += kUuidPolyfill;
  response.status = 200;
  // The script carries the permission and lock state of this moment, so a cached copy would show
  // old ones.
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(body, "application/javascript; charset=utf-8");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. The replacement for "</head>" contains "</head>"
  // itself, so starting again at `at` would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void serve_static(LanShareContext& context, const Request& request, Response& response) {
  for (auto routed : kRoutedPaths) {
    if (request.path == routed) {
      send_rejection(request, response, 405, "Method Not Allowed");
      return;
    }
  }
  std::string_view path = request.path;
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string asset_path = path.empty() ? std::string("index.html") : std::string(path);
  const bool page = asset_path == "index.html";
  if (page || asset_path == "sw.js") {
    if (!authenticate_device(context, request)) {
      // 303 makes the browser fetch the pairing page with GET, whatever method it used here.
      response.status = 303;
      response.set_header("Location", "/pair");
      return;
    }
  }
  auto asset = context.env.asset(asset_path);
  // The asset source may key its entries with or without a leading slash, so both forms are asked.
  if (!asset) asset = context.env.asset("/" + asset_path);
  if (!asset) {
    response.status = 404;
    return;
  }
  // A path that names no asset gets the page itself: never cache that for long.
  const bool fallback_page = !page && asset->key == "/index.html";
  std::string body(asset->body.begin(), asset->body.end());
  if (page && files::is_valid_utf8(asset->body))
    replace_all(body, "</head>", "<script src=\"/lan-client.js\"></script></head>");
  std::string type = asset->content_type;
  // An unusable type becomes the generic binary one, and nosniff below keeps the browser from
  // guessing another.
  if (type.empty() || !is_header_text(type)) type = "application/octet-stream";
  const bool no_store = page || asset_path == "sw.js" || asset_path == "manifest.webmanifest" ||
                        fallback_page;
  response.status = 200;
  // 31536000 seconds are 365 days. With "immutable" a browser may not ask again in that time, so a
  // changed asset needs a new name to be seen.
  response.set_header("Cache-Control", no_store ? "no-store" : "public, max-age=31536000, immutable");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_content(std::move(body), type);
}

}  // namespace

void install_routes(ShareServer& server, std::shared_ptr<LanShareContext> context) {
  // This is the library's cap for the whole server, so it has to be the largest limit of any
  // route; the smaller ones are applied per request below.
  server.set_payload_max_length(kBodyLimit);
  server.set_keep_alive_max_count(share_limits().requests_per_connection);
  server.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(share_limits().idle).count());

  server.set_pre_routing_handler([context](const Request& request, Response& response) {
    // Workers are reused, so a value left by the thread's last request would make body_unread miss
    // an unread body.
    t_body_consumed = false;
    if (auto refusal = guard(*context, request)) {
      send_refusal(request, response, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Each route reads no more body than it needs; a longer one is refused before any of it
    // is read, and the stream never hands a route more than its limit.
    const size_t limit = body_limit(request.method, request.path);
    const bool chunked = request.has_header("Transfer-Encoding");
    // A PUT to /api/text may declare 33554432 bytes but not one more, and a route with limit 0 may
    // declare none. A chunked body gives no size in advance, so it passes where a body is allowed
    // at all and is bounded while it is read.
    if (request.get_header_value<uint64_t>("Content-Length") > limit || (chunked && limit == 0)) {
      response.status = 413;
      response.set_content("Payload Too Large", "text/plain; charset=utf-8");
      response.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (RequestStream* stream = current_request_stream()) stream->allow_body(limit);
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/lan-client.js", [context](const Request& request, Response& response) {
    serve_client_script(*context, request, response);
  });
  install_pair_routes(server, context);
  install_file_routes(server, context);

  auto fallback = [context](const Request& request, Response& response) {
    serve_static(*context, request, response);
  };
  // The library tries handlers in the order they were added, so these patterns, which match every
  // path, must come after all the others.
  server.Get(".*", fallback);
  server.Post(".*", fallback);
  server.Put(".*", fallback);
  server.Patch(".*", fallback);
  server.Delete(".*", fallback);
  server.Options(".*", fallback);
}

}  // namespace velk::lan_share
