// Remote image downloads against a server on 127.0.0.1, which the test's address policy counts
// as public (127.0.0.2 and every other non-public address stay internal); names are resolved
// by the test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "net/remote_image.h"

namespace {

using velk::net::fetch_remote_image;
using velk::net::IpAddress;
using velk::net::parse_ip_address;
using velk::net::RemoteImageEnvironment;

// Downloads images with fetch_remote_image from a local HTTP server and compares the bytes or the
// exact error text. ImageServer offers one route for each behavior under test: sizes, streams,
// types, redirects. The RemoteImage fixture supplies the environment that makes this possible
// without a real network: a resolver that knows two names, and an address policy that lets the
// server's own address through. The guard test uses neither and runs against the default
// environment.
constexpr size_t kCap = 25165824;

class ImageServer {
 public:
  ImageServer() {
    server_.set_tcp_nodelay(true);
    server_.Get("/a.png", [this](const httplib::Request& request, httplib::Response& response) {
      ++hits_;
      // Plain strings written on a server thread; a test reads them only after its download has
      // returned.
      user_agent_ = request.get_header_value("User-Agent");
      referer_ = request.get_header_value("Referer");
      response.set_content("\x89PNG....", "image/png");
    });
    server_.Get(R"(/size/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      // The length is announced in the headers, so a download can be refused before its body is
      // read.
      response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "image/jpeg");
    });
    server_.Get(R"(/stream/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      size_t total = std::stoul(request.matches[1]);
      // Chunked, so no length is announced and the limit can only be noticed while reading. `sent`
      // lives in the mutable lambda and carries the progress from one call to the next.
      response.set_chunked_content_provider("image/png", [total, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        static const std::string chunk(256 * 1024, 'y');
        // 24 MiB is 96 full chunks of 262,144 bytes. One byte more makes a 97th write of a single
        // byte, and the call after that finds n == 0 and finishes.
        size_t n = std::min(chunk.size(), total - sent);
        if (n == 0) {
          sink.done();
          return true;
        }
        sent += n;
        return sink.write(chunk.data(), n);
      });
    });
    server_.Get("/html", [](const httplib::Request&, httplib::Response& response) {
      // Mixed case and a parameter, so the expected error shows that the type is reduced to
      // "text/html".
      response.set_content("<html></html>", "Text/HTML; charset=utf-8");
    });
    // A type that is not visible ASCII counts as absent, and absent is accepted.
    server_.Get("/untyped", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("GIF89a", "\xe5\x9b\xbe/html");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "image/png"); });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    server_.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
      response.status = 302;
      // The target is sent as given, so a test can point the redirect anywhere.
      response.set_header("Location", request.get_param_value("to"));
    });
    server_.Get(R"(/chain/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      // /chain/n gives n redirects and then the image. The Location is relative, so following it
      // also needs the current host and port.
      int n = std::stoi(request.matches[1]);
      if (n == 0) return response.set_content("PNG", "image/png");
      response.status = 302;
      response.set_header("Location", "/chain/" + std::to_string(n - 1));
    });
    // Binding happens before the thread starts, so port_ is set before anyone can ask for it. The
    // wait after the thread starts makes sure that the server is running when the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ImageServer() {
    // Makes the listening call return. Without it the join would wait forever, and without the
    // join the thread would outlive the server it uses.
    server_.stop();
    thread_.join();
  }
  // Addressed by a name the test resolves to 127.0.0.1.
  std::string url(const std::string& path) const { return "http://images.test:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  int hits() const { return hits_; }
  std::string user_agent_, referer_;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> hits_{0};
};

struct RemoteImage : ::testing::Test {
  ImageServer server;
  // Declared before `environment`, which holds a pointer to it.
  velk::net::RemoteImageSettings settings;
  RemoteImageEnvironment environment;

  RemoteImage() {
    settings.referrers = {{"images.test", "https://articles.test/"}};
    environment.settings = &settings;
    environment.resolver = [](const std::string& host) -> std::expected<std::vector<IpAddress>, std::string> {
      if (host == "images.test") return std::vector{*parse_ip_address("127.0.0.1")};
      if (host == "inside.test") return std::vector{*parse_ip_address("127.0.0.2")};
      return std::unexpected("no such host " + host);
    };
    environment.internal_address = [](const IpAddress& address) {
      return address.text() != "127.0.0.1" && velk::net::classify_address(address) != velk::net::AddressKind::Public;
    };
  }

  std::string error(const std::string& url) {
    auto result = fetch_remote_image(url, environment);
    // "(bytes)" marks success, so one string comparison covers both outcomes.
    return result ? "(bytes)" : result.error();
  }
};

TEST(RemoteImageGuard, RefusesBeforeAnyRequest) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"not a url", "图片地址无效"},
      {"ftp://example.org/a.png", "只支持 http/https 图片地址"},
      {"file:///etc/passwd", "只支持 http/https 图片地址"},
      {"https://user@example.org/a.png", "图片地址不能带账号信息"},
      {"https://:pw@example.org/a.png", "图片地址不能带账号信息"},
      {"http://localhost/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://printer.local./a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://app.localhost/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://metadata/computeMetadata", "图片地址指向本地或内网，已拒绝"},
      {"http://127.0.0.1/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://[::1]/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://[::ffff:127.0.0.1]/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://[64:ff9b::a00:1]/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://[2002:7f00:1::]/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://0.1.2.3/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://198.18.0.1/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://240.0.0.1/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://2130706433/a.png", "图片地址指向本地或内网，已拒绝"},
      {"http://169.254.169.254/latest", "图片地址指向本地或内网，已拒绝"},
  };
  for (const auto& c : cases) {
    auto result = fetch_remote_image(c.url);
    // Fatal, because error() may not be read from a result that holds bytes.
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error(), c.error) << c.url;
  }
}

TEST_F(RemoteImage, DownloadsWithItsUserAgentAndReferrer) {
  // The address is wrapped in an ideographic space, plain spaces and a line break, which have to
  // be trimmed before parsing.
  auto bytes = fetch_remote_image("\u3000 " + server.url("/a.png") + " \n", environment);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "\x89PNG....");
  EXPECT_EQ(server.user_agent_, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Velk");
  // Comes from the settings entry for images.test, not from the address of the image.
  EXPECT_EQ(server.referer_, "https://articles.test/");
}

TEST_F(RemoteImage, AnswersTheErrorsOfThePart) {
  EXPECT_EQ(error(server.url("/missing")), "HTTP 404 Not Found");
  EXPECT_EQ(error(server.url("/html")), "返回的不是图片（text/html）");
  EXPECT_EQ(error(server.url("/empty")), "图片为空");
  EXPECT_EQ(error(server.url("/untyped")), "(bytes)");
  // The name itself looks public; the refusal comes from the address it resolves to.
  EXPECT_EQ(error("http://inside.test:" + std::to_string(server.port()) + "/a.png"), "图片地址指向本地或内网，已拒绝");
  // Only the start is compared, since the rest depends on the resolver's message. rfind with
  // position 0 matches at the beginning or not at all.
  EXPECT_EQ(error("http://nowhere.test/a.png").rfind("下载失败：", 0), 0u);
}

TEST_F(RemoteImage, AllowsExactly24MiBAnnouncedOrRead) {
  // kCap is 24 * 1,048,576 = 25,165,824. Both ways of sending are tried at the limit and one byte
  // above it.
  EXPECT_EQ(error(server.url("/size/" + std::to_string(kCap))), "(bytes)");
  EXPECT_EQ(error(server.url("/size/" + std::to_string(kCap + 1))), "图片超过 24MB");
  EXPECT_EQ(error(server.url("/stream/" + std::to_string(kCap))), "(bytes)");
  EXPECT_EQ(error(server.url("/stream/" + std::to_string(kCap + 1))), "图片超过 24MB");
}

TEST_F(RemoteImage, FollowsAtMostFourRedirectsAndNoneToAnInternalHost) {
  EXPECT_EQ(error(server.url("/chain/4")), "(bytes)");
  // Four redirects lead from /chain/5 to /chain/1. Its 302 is not followed any more and becomes
  // the error.
  EXPECT_EQ(error(server.url("/chain/5")), "HTTP 302 Found");
  // A refused target is reported as the redirect's own status, not with the message for internal
  // addresses.
  EXPECT_EQ(error(server.url("/redirect?to=http://127.0.0.2/a.png")), "HTTP 302 Found");
  EXPECT_EQ(error(server.url("/redirect?to=http://[::ffff:7f00:2]/a.png")), "HTTP 302 Found");
  EXPECT_EQ(error(server.url("/redirect?to=file:///etc/passwd")), "HTTP 302 Found");
  // The same route with an allowed target succeeds, so the refusals above are due to where they
  // point.
  EXPECT_EQ(error(server.url("/redirect?to=/a.png")), "(bytes)");
}

}  // namespace
