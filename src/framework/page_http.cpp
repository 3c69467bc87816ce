/*
 * Keeps a page's HTTP requests in a table by id and takes them through create, send and read_body.
 * create checks address, method and headers and stores an entry; send runs the transfer on the
 * caller's thread with mutex_ released; read_body hands the body over and drops the entry. mutex_
 * guards the table, the in-flight count and the closed flag, while jar_mutex_ orders the cookie
 * saves. shutdown sets the cancel flags and waits on idle_, which a finished transfer signals.
 */
#include "framework/page_http.h"

#include <algorithm>
#include <filesystem>

namespace velk::framework {

namespace {

std::string upper_ascii(std::string text) {
  // std::toupper is undefined for negative char values, hence the cast through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

PageHttp::PageHttp(std::string cookie_file) : cookie_file_(std::move(cookie_file)) {}

// send calls this with mutex_ held, so the jar is made once, at the first real transfer. A failure
// to create the directory is ignored here.
net::CookieJar& PageHttp::jar() {
  if (!jar_) {
    if (!cookie_file_.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(cookie_file_).parent_path(), ec);
    }
    jar_ = std::make_unique<net::CookieJar>(cookie_file_);
  }
  return *jar_;
}

std::expected<uint64_t, std::string> PageHttp::create(const config::UrlScope& scope, PageRequest page) {
  auto target = config::check_http_url(scope, page.url);
  if (!target) return std::unexpected(target.error());
  std::string method = upper_ascii(page.method.empty() ? "GET" : page.method);
  if (!net::is_http_token(method)) return std::unexpected("invalid HTTP method " + page.method);
  for (const auto& h : page.headers)
    if (!net::is_valid_header(h)) return std::unexpected("invalid HTTP header " + h.name);

  auto entry = std::make_shared<Entry>();
  // A data URL is decoded at once and stored as a finished 200 response; send then only copies its
  // status and headers, with no transfer and no cookies.
  if (target->is_data) {
    auto data = net::decode_data_url(target->url.href());
    if (!data) return std::unexpected(data.error());
    net::FetchResponse response;
    response.status = 200;
    response.status_text = "OK";
    response.url = target->url;
    response.headers.push_back({"content-type", data->media_type});
    response.body = std::move(data->body);
    entry->response = std::move(response);
    entry->sent = true;
  } else {
    net::FetchRequest& request = entry->request;
    request.method = method;
    request.url = target->url;
    request.headers = std::move(page.headers);
    request.body = std::move(page.body);
    // Unset gives 10, 25 becomes 10 and -1 becomes 0.
    request.max_redirects = std::clamp(page.max_redirections.value_or(10), 0, 10);
    if (page.connect_timeout_ms) request.connect_timeout_ms = *page.connect_timeout_ms;
    request.max_body_bytes = kMaxBodyBytes;
    request.idle_timeout_ms = static_cast<long>(idle_timeout_.count());
    request.total_timeout_ms = static_cast<long>(total_timeout_.count());
    // Every hop, the first one included, must pass the same lists.
    request.url_rule = [scope](const net::Url& url) { return config::check_http_scope(scope, url); };
    request.resolver = resolver_;
    request.address_rule = address_rule_;
    // The flag is shared with the entry, so cancel and shutdown can reach a running transfer.
    request.cancelled = entry->cancelled;
  }
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  entries_[id] = std::move(entry);
  return id;
}

std::expected<PageResponse, std::string> PageHttp::send(uint64_t id) {
  std::shared_ptr<Entry> entry;
  net::CookieJar* cookies = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::unexpected("invalid request id " + std::to_string(id));
    // Our own reference keeps the entry alive if cancel_body erases it from the table during the
    // transfer.
    entry = it->second;
    if (!entry->response) {
      if (entry->sent) return std::unexpected("request " + std::to_string(id) + " was already sent");
      if (closed_) return std::unexpected("request cancelled: the application is quitting");
      entry->sent = true;
      cookies = &jar();
      // Counted under the same lock as the closed_ test, so shutdown either waits for this
      // transfer or has already made it fail.
      ++in_flight_;
    }
  }
  if (!entry->response) {
    entry->request.cookies = cookies;
    auto response = net::guarded_fetch(entry->request);
    // Saved before the count goes down, so a shutdown that is still waiting makes its final save
    // after this one.
    save_cookies();
    std::lock_guard lock(mutex_);
    --in_flight_;
    idle_.notify_all();
    if (!response) {
      // A failed request is forgotten: sending its id again reports an invalid id.
      entries_.erase(id);
      return std::unexpected(response.error());
    }
    entry->response = std::move(*response);
  }
  PageResponse answer;
  answer.status = entry->response->status;
  answer.status_text = entry->response->status_text;
  answer.url = entry->response->url.href();
  answer.headers = entry->response->headers;
  return answer;
}

std::expected<std::vector<uint8_t>, std::string> PageHttp::read_body(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second->response)
    return std::unexpected("invalid response id " + std::to_string(id));
  std::vector<uint8_t> body = std::move(it->second->response->body);
  entries_.erase(it);
  return body;
}

void PageHttp::cancel(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second->cancelled->store(true);
  // An unsent entry can go now. A sent one stays: send removes it on failure, otherwise its
  // response waits for read_body or cancel_body.
  if (!it->second->sent) entries_.erase(it);
}

std::string PageHttp::origin_of(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second->response) return {};
  return it->second->request.url.origin();
}

void PageHttp::cancel_body(uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void PageHttp::save_cookies() {
  std::lock_guard lock(jar_mutex_);
  if (!jar_final_ && jar_) jar_->save();
}

void PageHttp::shutdown(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (auto& [id, entry] : entries_) entry->cancelled->store(true);
    // A cancelled transfer notices within about a second; a name lookup cannot be cut short.
    idle_.wait_for(lock, grace, [this] { return in_flight_ == 0; });
  }
  // Even if the wait ran out, the jar is saved and jar_final_ set, so a transfer that ends later
  // finds its save_cookies call doing nothing.
  std::lock_guard lock(jar_mutex_);
  if (jar_final_) return;
  if (jar_) jar_->save();
  jar_final_ = true;
}

}  // namespace velk::framework
