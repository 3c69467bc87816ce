// HTTP requests that the page makes through the native side: created within the allow
// list (`fetch`), sent (`fetch_send`), read (`fetch_read_body`) or cancelled, by id.
// Plain values in and out, so it is tested without a display.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/url_scopes.h"
#include "net/guarded_fetch.h"

namespace velk::framework {

struct PageRequest {
  std::string method = "GET";
  std::string url;
  std::vector<net::Header> headers;
  std::vector<uint8_t> body;
  std::optional<int> max_redirections;  // the page never sets one: 10
  std::optional<long> connect_timeout_ms;
};

struct PageResponse {
  int status = 0;
  std::string status_text;
  std::string url;
  std::vector<net::Header> headers;
};

class PageHttp {
 public:
  static constexpr size_t kMaxBodyBytes = size_t(128) << 20;

  // `cookie_file` empty: cookies live for the process only.
  explicit PageHttp(std::string cookie_file);

  // Checks the address against the scope and keeps the request; answers its id.
  std::expected<uint64_t, std::string> create(const config::UrlScope& scope, PageRequest request);
  // Makes the request (blocking: call it off the main thread).
  std::expected<PageResponse, std::string> send(uint64_t id);
  // The whole body (capped); the response is forgotten afterwards.
  std::expected<std::vector<uint8_t>, std::string> read_body(uint64_t id);
  void cancel(uint64_t id);
  void cancel_body(uint64_t id);

  // Test seams: name resolution and the address rule of the requests made afterwards.
  void set_resolver(net::Resolver resolver) { resolver_ = std::move(resolver); }
  void set_address_rule(net::AddressRule rule) { address_rule_ = std::move(rule); }

 private:
  struct Entry {
    net::FetchRequest request;
    std::optional<net::FetchResponse> response;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    bool sent = false;
  };
  net::CookieJar& jar();

  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::shared_ptr<Entry>> entries_;
  std::string cookie_file_;
  std::unique_ptr<net::CookieJar> jar_;
  net::Resolver resolver_;
  net::AddressRule address_rule_ = net::default_address_rule;
};

}  // namespace velk::framework
