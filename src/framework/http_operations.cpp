// The page's HTTP requests through the native side, within the main window's allow list:
// fetch (check and keep) -> fetch_send (make the request, answer status and headers) ->
// fetch_read_body (the bytes); fetch_cancel and fetch_cancel_body drop a request.
#include "common/paths.h"
#include "common/shutdown.h"
#include "common/task_pool.h"
#include "framework/call_answer.h"
#include "framework/operation_table.h"
#include "framework/page_http.h"

namespace velk::framework {

namespace {

using nlohmann::json;

// How long quitting waits for cancelled requests to end before it goes on without them.
constexpr std::chrono::milliseconds kShutdownGrace{3000};

// Never destroyed: a request that outlives the grace period at quitting still finds it.
PageHttp& page_http() {
  // Built by the first request that needs it; the language makes this initialisation happen once
  // even when threads race for it.
  static PageHttp* http = [] {
    auto cache = common::app_cache_dir();
    // Without a cache folder the cookie path is passed as an empty string.
    auto* created = new PageHttp(cache ? (*cache / ".cookies").string() : std::string());
    // Registered along with the creation, so a run that never made a page request has nothing to
    // shut down here. The network lanes are closed before the requests are given their grace
    // period.
    common::on_shutdown("page http requests", [created] {
      common::close_network_lanes();
      created->shutdown(kShutdownGrace);
    });
    return created;
  }();
  return *http;
}

// Turns the page's arguments into a PageRequest. The first invalid argument ends it with an error;
// absent optional ones leave the defaults of PageRequest in place.
common::Result<PageRequest> request_from(const OperationCall& op) {
  PageRequest request;
  auto url = op.args.string("url");
  if (!url) return std::unexpected(url.error());
  request.url = *url;
  auto method = op.args.optional_string("method");
  if (!method) return std::unexpected(method.error());
  // The outer value says whether reading succeeded, the inner one whether the page gave the
  // argument at all.
  if (*method) request.method = **method;
  auto headers = op.args.value("headers");
  // An explicit null is treated like a missing list.
  if (headers && !headers->is_null()) {
    if (!headers->is_array()) return std::unexpected(op.args.error("headers", "expected a list of [name, value] pairs"));
    for (const auto& pair : *headers) {
      // One malformed pair fails the whole request instead of being dropped silently. Valid ones
      // look like ["Accept", "text/html"], and repeated names are kept in the order given.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return std::unexpected(op.args.error("headers", "expected a list of [name, value] pairs"));
      request.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    }
  }
  auto text = op.args.optional_string("body");
  if (!text) return std::unexpected(text.error());
  if (*text) request.body.assign((*text)->begin(), (*text)->end());
  auto encoded = op.args.optional_string("bodyBase64");
  if (!encoded) return std::unexpected(encoded.error());
  // Read after "body", so it replaces the text when the page passes both.
  if (*encoded) {
    // The prefix makes a complete data URL, so the data URL decoder can do the base64 work: "aGk="
    // becomes "data:;base64,aGk=" and yields the two bytes of "hi".
    auto decoded = net::decode_data_url("data:;base64," + **encoded);
    if (!decoded) return std::unexpected(op.args.error("bodyBase64", "invalid base64"));
    request.body = std::move(decoded->body);
  }
  // The upper limit also keeps the cast to int below from losing anything.
  auto redirects = op.args.optional_integer("maxRedirections", 0, 1000);
  if (!redirects) return std::unexpected(redirects.error());
  if (*redirects) request.max_redirections = static_cast<int>(**redirects);
  // In milliseconds, so the upper limit is ten minutes.
  auto timeout = op.args.optional_integer("connectTimeout", 1, 600000);
  if (!timeout) return std::unexpected(timeout.error());
  if (*timeout) request.connect_timeout_ms = static_cast<long>(**timeout);
  return request;
}

common::Result<uint64_t> request_id(const OperationCall& op) {
  // The lower bound of 0 rules out negative ids, which the cast to unsigned would turn into huge
  // ones.
  auto rid = op.args.integer("rid", 0, INT64_MAX);
  if (!rid) return std::unexpected(rid.error());
  return static_cast<uint64_t>(*rid);
}

// A list of pairs, not an object, because a response may repeat a name, as with Set-Cookie, and an
// object would keep only one value.
json headers_json(const std::vector<net::Header>& headers) {
  json list = json::array();
  for (const auto& h : headers) list.push_back(json::array({h.name, h.value}));
  return list;
}

// Hands the request to PageHttp together with the call's scope and answers the id that the page
// passes as "rid" to the other operations.
OperationResult fetch(OperationCall& op) {
  auto request = request_from(op);
  if (!request) return std::unexpected(request.error());
  auto id = page_http().create(op.scope, std::move(*request));
  if (!id) return std::unexpected(id.error());
  return json(*id);
}

OperationResult fetch_send(OperationCall& op) {
  auto id = request_id(op);
  if (!id) return std::unexpected(id.error());
  // Requests to one origin take a few of the page's threads at most: an origin that stalls
  // holds up only its own requests.
  common::network_lane(common::NetworkLane::Page).post(page_http().origin_of(*id), [id = *id, responder = op.responder] {
    // Runs on a lane thread after fetch_send has returned, which is why the id and the responder
    // are captured by value and `op` is not.
    auto response = page_http().send(id);
    // A failed request rejects the call; an HTTP error status is still an answer, passed on in
    // "status".
    if (!response) return responder->reject(response.error());
    json answer{{"status", response->status},
                {"statusText", response->status_text},
                {"url", response->url},
                {"headers", headers_json(response->headers)},
                {"rid", id}};
    // No switch to the main thread is needed here: the responder accepts answers from any thread
    // and delivers them there.
    framework::answer(*responder, std::move(answer));
  });
  return AnsweredLater{};
}

OperationResult fetch_read_body(OperationCall& op) {
  auto id = request_id(op);
  if (!id) return std::unexpected(id.error());
  auto body = page_http().read_body(*id);
  if (!body) return std::unexpected(body.error());
  // Moves the body out as raw bytes, sparing a large download a copy and a JSON encoding.
  return common::RawBytes{std::move(*body)};
}

const OperationRow kRows[] = {
    {"plugin:http|fetch", fetch},
    {"plugin:http|fetch_send", fetch_send},
    {"plugin:http|fetch_read_body", fetch_read_body},
    {"plugin:http|fetch_cancel",
     [](OperationCall& op) -> OperationResult {
       auto id = request_id(op);
       if (!id) return std::unexpected(id.error());
       // Cancelling answers null, so the page learns only that the call was handled.
       page_http().cancel(*id);
       return json(nullptr);
     }},
    {"plugin:http|fetch_cancel_body",
     [](OperationCall& op) -> OperationResult {
       auto id = request_id(op);
       if (!id) return std::unexpected(id.error());
       page_http().cancel_body(*id);
       return json(nullptr);
     }},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const OperationRow> http_operations() { return kRows; }

}  // namespace velk::framework
