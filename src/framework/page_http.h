// HTTP requests that the page makes through the native side: created within the allow
// list (`fetch`), sent (`fetch_send`), read (`fetch_read_body`) or cancelled, by id.
// Plain values in and out, so it is tested without a display.
#pragma once

#include <chrono>
#include <condition_variable>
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
  static constexpr std::chrono::milliseconds kTotalTimeout{120000};

  // `cookie_file` empty: cookies live for the process only.
  explicit PageHttp(std::string cookie_file);

  // Checks the address against the scope and keeps the request; answers its id.
  std::expected<uint64_t, std::string> create(const config::UrlScope& scope, PageRequest request);
  // Makes the request (blocking: call it off the main thread).
  std::expected<PageResponse, std::string> send(uint64_t id);
  // The whole body (capped); the response is forgotten afterwards.
  std::expected<std::vector<uint8_t>, std::string> read_body(uint64_t id);
  void cancel(uint64_t id);
  // The origin a kept request goes to ("" when unknown or answered locally).
  std::string origin_of(uint64_t id);
  void cancel_body(uint64_t id);

  // Quitting: refuses new sends, cancels those in flight, waits for them (at most `grace`)
  // and saves the cookie jar a last time. The jar is never written afterwards.
  void shutdown(std::chrono::milliseconds grace);

  // Test seams: name resolution, the address rule and the time-outs of the requests
  // created afterwards.
  void set_resolver(net::Resolver resolver) { resolver_ = std::move(resolver); }
  void set_address_rule(net::AddressRule rule) { address_rule_ = std::move(rule); }
  void set_idle_timeout(std::chrono::milliseconds idle) { idle_timeout_ = idle; }
  void set_total_timeout(std::chrono::milliseconds total) { total_timeout_ = total; }

 private:
  struct Entry {
    net::FetchRequest request;
    std::optional<net::FetchResponse> response;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    bool sent = false;
  };
  net::CookieJar& jar();
  void save_cookies();

  std::mutex mutex_;
  std::condition_variable idle_;  // signalled when a send ends
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::shared_ptr<Entry>> entries_;
  int in_flight_ = 0;
  bool closed_ = false;
  std::string cookie_file_;
  std::unique_ptr<net::CookieJar> jar_;
  std::mutex jar_mutex_;  // one save at a time, none after the last
  bool jar_final_ = false;
  std::chrono::milliseconds idle_timeout_{30000};
  // A server that sends a byte now and then never trips the idle limit: every request also
  // ends after this long in all (its redirects included).
  std::chrono::milliseconds total_timeout_{kTotalTimeout};
  net::Resolver resolver_;
  net::AddressRule address_rule_ = net::default_address_rule;
};

}  // namespace velk::framework
