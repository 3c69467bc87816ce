// Plugin requests against servers on 127.0.0.1 (counted as public here) and 127.0.0.2
// (private), with the host names resolved by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "plugin_http/plugin_request.h"

namespace {

using velk::plugin_http::PluginNet;
using velk::plugin_http::PluginRequest;
using velk::plugin_http::PolicySettings;
using velk::plugin_http::RequestEnvironment;

// An HTTP server on its own thread that records what reached it. Only /text, /echo and /redirect
// count as hits, and only /text and /echo keep the request headers, so a test that checks either
// must use those routes.
class Server {
 public:
  explicit Server(const std::string& ip) : ip_(ip) {
    server_.set_tcp_nodelay(true);
    server_.Get("/text", [this](const httplib::Request& request, httplib::Response& response) {
      ++hits_;
      last_headers_ = request.headers;
      // The body and headers probe the client's cleaning: a tab is legal in a header value, the
      // two bytes of the accented letter are not ASCII, and 0xff in the body is not valid UTF-8.
      response.set_header("X-Plain", "a\tb");
      response.set_header("X-Latin", "caf\xc3\xa9");
      response.set_content("ok \xff end", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      ++hits_;
      last_headers_ = request.headers;
      response.set_content(request.method + ":" + request.body, "text/plain");
    });
    server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(std::string(std::stoul(request.matches[1]), 'b'), "application/octet-stream");
    });
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      // Chunked sending carries no Content-Length, and this provider never reports an end. The
      // transfer stops when the client hangs up and the write fails.
      response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'y');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // /chain/N answers N redirects and then "end", so it costs N+1 requests. "wait" is copied into
    // each Location, or only the first hop would be slow; the sleep comes before the check for 0,
    // so the last answer is delayed as well.
    server_.Get(R"(/chain/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      int n = std::stoi(request.matches[1]);
      if (request.has_param("wait")) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (n == 0) return response.set_content("end", "text/plain");
      response.status = 302;
      response.set_header("Location", "/chain/" + std::to_string(n - 1) + (request.has_param("wait") ? "?wait" : ""));
    });
    // The target is taken from the "to" parameter as the test wrote it, without escaping. A target
    // with an "&" in it would be cut there.
    auto redirect = [this](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.get_param_value("status"));
      response.set_header("Location", request.get_param_value("to"));
      ++hits_;
    };
    server_.Get("/redirect", redirect);
    server_.Post("/redirect", redirect);
    // Binding before the thread starts means the port is known, and no longer changes, by the time
    // another thread can read it.
    port_ = server_.bind_to_any_port(ip);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the server runs would be missed, and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // listen_after_bind returns only after a stop, so the stop has to come before the join. The
  // thread must be joined before its destructor runs, or the program would be terminated.
  ~Server() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://" + ip_ + ":" + std::to_string(port_); }
  int port() const { return port_; }
  int hits() const { return hits_; }
  // Names are compared without regard to case, so tests may ask for "accept-encoding" in lower
  // case. A missing header and an empty one both give "". Call it once the response has come back:
  // the headers are written on a server thread without a lock.
  std::string header(const std::string& name) const {
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? "" : it->second;
  }

 private:
  std::string ip_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because handlers run on the server's threads while the test reads the count.
  std::atomic<int> hits_{0};
  httplib::Headers last_headers_;
};

struct PluginHttpRequest : ::testing::Test {
  Server public_server{"127.0.0.1"};
  Server private_server{"127.0.0.2"};
  PluginNet net;
  PolicySettings settings;
  RequestEnvironment environment;

  PluginHttpRequest() {
    settings.public_overrides = {*velk::net::parse_ip_address("127.0.0.1")};
    // The environment keeps a pointer to the fixture's settings, so a later change to the settings
    // is seen by the next request, and the settings must outlive the environment.
    environment.settings = &settings;
    // Replaces name lookup with three fixed names, one for each class of address: public, private
    // and metadata. Any other name fails to resolve, so a mistyped host cannot reach the real
    // network.
    environment.resolver = [](const std::string& host)
        -> std::expected<std::vector<velk::net::IpAddress>, std::string> {
      if (host == "public.test") return std::vector{*velk::net::parse_ip_address("127.0.0.1")};
      if (host == "sneaky.test") return std::vector{*velk::net::parse_ip_address("127.0.0.2")};
      if (host == "meta.test") return std::vector{*velk::net::parse_ip_address("169.254.169.254")};
      return std::unexpected("cannot resolve " + host);
    };
    // A star runs over ports and paths too, so the first pattern covers both servers whatever
    // ports they got. The second needs an explicit port after the name.
    net.declare("p", {"http://127.0.0.*", "http://*.test:*"});
  }

  // Sends as plugin "p" without extra headers. Tests that need another plugin or headers of their
  // own build the request themselves.
  std::expected<velk::plugin_http::PluginResponse, std::string> send(const std::string& url,
                                                                     const std::string& method = "GET",
                                                                     std::optional<std::string> body = std::nullopt,
                                                                     bool binary = false) {
    PluginRequest request{"p", url, method, {}, std::move(body), binary};
    return velk::plugin_http::send_plugin_request(net, request, environment);
  }
  std::string error_of(const std::string& url, const std::string& method = "GET",
                       std::optional<std::string> body = std::nullopt) {
    auto response = send(url, method, std::move(body));
    return response ? "ok" : response.error();
  }
  std::string label(const Server& server) const { return server.base().substr(7); }
};

TEST_F(PluginHttpRequest, AnswersTextWithLowerCaseHeadersAndReplacedBytes) {
  auto response = send(public_server.base() + "/text");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  // The single byte 0xff comes back as U+FFFD, which takes three bytes in UTF-8.
  EXPECT_EQ(response->body, "ok \xef\xbf\xbd end");
  EXPECT_EQ(response->headers.at("x-plain"), "a\tb");
  EXPECT_FALSE(response->headers.contains("x-latin"));  // not visible ASCII
  EXPECT_EQ(response->headers.at("content-type"), "text/plain");
  EXPECT_TRUE(public_server.header("Cookie").empty());
}

TEST_F(PluginHttpRequest, BinaryAsksForIdentityAndAnswersBase64Whole) {
  // Four bytes of 'b' show the padding: the first three give "YmJi", the fourth "Yg==".
  auto small = send(public_server.base() + "/bytes/4", "GET", std::nullopt, true);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->body, "YmJiYg==");
  // 9437184 is divisible by 3, so the base64 text has no padding and is 12582912 characters long.
  // That is the size refused as a raw body in the next test, so the cap counts raw bytes and not
  // the encoded text.
  auto nine_mb = send(public_server.base() + "/bytes/9437184", "GET", std::nullopt, true);
  ASSERT_TRUE(nine_mb) << nine_mb.error();
  EXPECT_EQ(nine_mb->body.size(), 9437184u / 3 * 4);
  // /bytes does not record headers, so a second binary request goes to /text to see which encoding
  // was asked for.
  PluginRequest request{"p", public_server.base() + "/text", "GET", {}, std::nullopt, true};
  ASSERT_TRUE(velk::plugin_http::send_plugin_request(net, request, environment));
  EXPECT_EQ(public_server.header("accept-encoding"), "identity");
}

TEST_F(PluginHttpRequest, ResponsesOverTenMegabytesAreRefusedWithTheirLength) {
  // The number in the message is the announced Content-Length.
  EXPECT_EQ(error_of(public_server.base() + "/bytes/12582912"), "响应超过 10MB（12582912 字节），已拒绝");
  // Without a length the count is what was read when the cap was passed.
  auto endless = error_of(public_server.base() + "/endless");
  ASSERT_TRUE(endless.starts_with("响应超过 10MB（")) << endless;
  // stoull stops at the first character that is not a digit, so the rest of the message needs no
  // cutting. The offset is taken from size() because the prefix is longer in bytes than in
  // characters.
  auto count = std::stoull(endless.substr(std::string("响应超过 10MB（").size()));
  EXPECT_GT(count, velk::plugin_http::kMaxResponseBytes);
  // Passing the cap by less than 1 MiB shows that reading stops soon after it, although the body
  // has no end.
  EXPECT_LT(count, velk::plugin_http::kMaxResponseBytes + (1 << 20));
}

TEST_F(PluginHttpRequest, RefusesBeforeSendingAnything) {
  EXPECT_EQ(error_of(private_server.base() + "/text"), "用户未授权插件访问 " + label(private_server));
  // "q" has everything declared and granted, so its refusals below come from the URL, the
  // protocol, the method or the headers, and not from the lists.
  net.declare("q", {"*"});
  net.grant("q", {"*"});
  auto as = [&](const std::string& plugin, const std::string& url, const std::string& method,
                std::map<std::string, std::string> headers = {}) {
    PluginRequest request{plugin, url, method, std::move(headers), std::nullopt, false};
    auto response = velk::plugin_http::send_plugin_request(net, request, environment);
    return response ? std::string("ok") : response.error();
  };
  EXPECT_EQ(as("nobody", public_server.base() + "/text", "GET"), "插件未登记网络策略");
  EXPECT_TRUE(as("q", "http://[::1", "GET").starts_with("URL 无效: "));
  EXPECT_EQ(as("q", "ftp://files.example/x", "GET"), "不支持的协议: ftp");
  EXPECT_EQ(as("q", public_server.base() + "/text", "GE T"), "方法无效: GE T");
  // The line break in the value would start a second header "x-b" if it were sent as it stands.
  // The request has to fail as a whole.
  EXPECT_TRUE(as("q", public_server.base() + "/text", "GET", {{"x-a", "1\r\nx-b: 2"}}).starts_with("请求失败: "));
  EXPECT_TRUE(as("q", public_server.base() + "/text", "GET", {{"bad name", "1"}}).starts_with("请求失败: "));
  // The error texts alone would not show that nothing went out; the counters at the servers do,
  // since /text counts each request.
  EXPECT_EQ(public_server.hits(), 0);
  EXPECT_EQ(private_server.hits(), 0);
}

TEST_F(PluginHttpRequest, ThePolicyHoldsForTheAddressANameResolvesTo) {
  int port = public_server.port();
  EXPECT_TRUE(send("http://public.test:" + std::to_string(port) + "/text"));
  std::string sneaky = "http://sneaky.test:" + std::to_string(private_server.port()) + "/text";
  // The text names the host of the URL and not the address behind it. The pattern for .test hosts
  // had admitted the URL, so it is the private address that calls for a grant.
  EXPECT_EQ(error_of(sneaky), "用户未授权插件访问 sneaky.test:" + std::to_string(private_server.port()));
  net.grant("p", {"http://sneaky.test:*"});
  EXPECT_TRUE(send(sneaky));
  net.grant("p", {"*"});
  // A grant of "*" covers private addresses but not the metadata address. The port is only there
  // to complete the URL.
  EXPECT_EQ(error_of("http://meta.test:" + std::to_string(port) + "/"),
            "拒绝访问云元数据地址 meta.test:" + std::to_string(port));
}

TEST_F(PluginHttpRequest, EveryRedirectHopPassesThePolicyWithItsOwnMethod) {
  auto redirect = [&](int status, const std::string& to) {
    return public_server.base() + "/redirect?status=" + std::to_string(status) + "&to=" + to;
  };
  std::string to_private = private_server.base() + "/text";
  // The target is declared for "p" but not granted. The first hop is public and passes, so this
  // refusal can only belong to the second.
  EXPECT_EQ(error_of(redirect(302, to_private)), "用户未授权插件访问 " + label(private_server));
  EXPECT_EQ(private_server.hits(), 0);
  net.grant("p", {"http://127.0.0.2:*"});
  EXPECT_TRUE(send(redirect(302, to_private)));

  // A POST granted on the first host: a 307 keeps it a POST with its body, which the next
  // (ungranted) public host refuses; a 303 makes it a GET without a body, which passes.
  net.grant("p", {public_server.base() + "/redirect*"});
  // public.test leads to the same server as the first hop, yet the grant is written for 127.0.0.1.
  // Grants follow the URL, not the address.
  std::string other = "http://public.test:" + std::to_string(public_server.port()) + "/echo";
  EXPECT_EQ(error_of(redirect(307, other), "POST", "x"), "用户未授权插件访问 public.test:" + std::to_string(public_server.port()));
  // /text is served for GET only, so the 200 also shows that the 303 really changed the method.
  std::string get_target = "http://public.test:" + std::to_string(public_server.port()) + "/text";
  auto see_other = send(redirect(303, get_target), "POST", "x");
  ASSERT_TRUE(see_other) << see_other.error();
  EXPECT_EQ(see_other->status, 200);
}

TEST_F(PluginHttpRequest, AuthorizationDoesNotCrossOrigins) {
  // The hop to the private server has to be allowed, or the test would end before any header could
  // be looked at.
  net.grant("p", {"*"});
  std::string target = private_server.base() + "/text";
  PluginRequest request{"p",
                        public_server.base() + "/redirect?status=302&to=" + target,
                        "GET",
                        {{"authorization", "Bearer secret"}, {"x-kept", "yes"}},
                        std::nullopt,
                        false};
  ASSERT_TRUE(velk::plugin_http::send_plugin_request(net, request, environment));
  EXPECT_EQ(private_server.header("authorization"), "");
  // Also proves that the second server recorded this request: the empty authorization above would
  // look the same if nothing had arrived.
  EXPECT_EQ(private_server.header("x-kept"), "yes");
}

TEST_F(PluginHttpRequest, RedirectsAndTimeAreLimitedForTheWholeRequest) {
  // Five redirects are followed; /chain/6 needs a sixth and fails.
  EXPECT_EQ(send(public_server.base() + "/chain/5")->body, "end");
  EXPECT_TRUE(error_of(public_server.base() + "/chain/6").starts_with("请求失败: "));
  // Four hops of 0.4 s each: every hop is within 1 s, the whole request is not.
  environment.timeout_ms = 1000;
  // The requests are /chain/3, 2, 1 and 0, so about 1.6 s of waiting meets the limit of 1 s. A
  // timer restarted at each hop would let them all pass.
  auto slow = error_of(public_server.base() + "/chain/3?wait");
  EXPECT_TRUE(slow.starts_with("请求失败: ") && slow.find("timed out") != std::string::npos) << slow;
}

// A server that promises 100 bytes and closes after 5.
TEST_F(PluginHttpRequest, ABodyCutShortIsAReadFailure) {
  // A raw socket is used to send a length that does not fit the body. The port is left at 0, so
  // the system picks a free one, and getsockname reads it back for the URL.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Listening has started before this thread does, so the client's connection waits in the queue
  // even if accept comes later. One read is enough for the small GET.
  std::thread server([listener] {
    int client = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    (void)::read(client, buffer, sizeof buffer);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
    (void)::write(client, reply.data(), reply.size());
    ::close(client);
  });
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/cut";
  auto error = error_of(url);
  // The thread still uses the listener until it has accepted, so it is joined before the socket is
  // closed.
  server.join();
  ::close(listener);
  EXPECT_TRUE(error.starts_with("读取响应失败: ")) << error;
  EXPECT_TRUE(error.ends_with("（" + url + "）")) << error;
}

}  // namespace

// Run by netns-test.sh inside a network namespace whose loopback also holds 169.254.169.254.
namespace {

// Skipping in SetUp keeps the test bodies from running. Outside the namespace the metadata server
// would have no such address to bind to.
struct PluginHttpNamespace : ::testing::Test {
  void SetUp() override {
    if (!std::getenv("VELK_IN_TEST_NETNS")) GTEST_SKIP() << "runs inside its own network namespace only";
  }
};

TEST_F(PluginHttpNamespace, TheMetadataAddressIsNeverConnectedTo) {
  // A real listener on the metadata address makes the check meaningful: if a connection were made,
  // it would succeed and be counted, instead of failing for lack of a server.
  Server metadata("169.254.169.254");
  Server public_server("127.0.0.1");
  PluginNet net;
  net.declare("p", {"*"});
  net.grant("p", {"*"});
  PolicySettings settings;
  settings.public_overrides = {*velk::net::parse_ip_address("127.0.0.1")};
  RequestEnvironment environment;
  environment.settings = &settings;
  auto send = [&](const std::string& url) {
    auto response = velk::plugin_http::send_plugin_request(net, {"p", url, "GET", {}, std::nullopt, false}, environment);
    return response ? std::string("ok") : response.error();
  };
  std::string label = "169.254.169.254:" + std::to_string(metadata.port());
  EXPECT_EQ(send(metadata.base() + "/text"), "拒绝访问云元数据地址 " + label);
  // The first hop is allowed and answered, so the refusal has to come while the redirect is
  // followed.
  EXPECT_EQ(send(public_server.base() + "/redirect?status=302&to=" + metadata.base() + "/text"),
            "拒绝访问云元数据地址 " + label);
  EXPECT_EQ(metadata.hits(), 0);
  EXPECT_EQ(send(public_server.base() + "/text"), "ok");  // the namespace's loopback does work
}

TEST_F(PluginHttpNamespace, NamesResolvedByTheSystemAreJudgedByTheirAddress) {
  Server local("127.0.0.1");
  PluginNet net;
  net.declare("p", {"http://public.example:*", "http://localhost:*"});
  PolicySettings settings;  // no public test addresses
  RequestEnvironment environment;  // the system resolver
  environment.settings = &settings;
  auto send = [&](const std::string& host) {
    std::string url = "http://" + host + ":" + std::to_string(local.port()) + "/text";
    auto response = velk::plugin_http::send_plugin_request(net, {"p", url, "GET", {}, std::nullopt, false}, environment);
    return response ? std::string("ok") : response.error();
  };
  std::string port = std::to_string(local.port());
  // A public-looking name that resolves to loopback, and a local name.
  EXPECT_EQ(send("public.example"), "用户未授权插件访问 public.example:" + port);
  EXPECT_EQ(send("localhost"), "用户未授权插件访问 localhost:" + port);
  EXPECT_EQ(local.hits(), 0);
  net.grant("p", {"http://public.example:*", "http://localhost:*"});
  EXPECT_EQ(send("public.example"), "ok");
  EXPECT_EQ(send("localhost"), "ok");
  // Exactly two hits: the two granted requests arrived, and the two refused ones left no trace.
  EXPECT_EQ(local.hits(), 2);
}

}  // namespace
