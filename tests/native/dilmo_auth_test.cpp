// The account sign-in against a fake HTTPS account service on 127.0.0.1: its own test CA
// (made with openssl), the origin, trusted roots, time-out and clock injected.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "dilmo_auth/account_client.h"
#include "dilmo_auth/auth_record.h"
#include "dilmo_auth/dilmo_service.h"
#include "tls_roots/root_certificates.h"

namespace velk::dilmo_auth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The tests' fixed present in Unix seconds; expiry times are mostly written relative to it.
constexpr int64_t T = 1'750'000'000;
// Has the form the client id test accepts: velkd_ and 32 lowercase hex digits.
constexpr char kClientId[] = "velkd_0123456789abcdef0123456789abcdef";

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so a failed stat gives mode 0 and not a stray value.
  struct stat st {};
  stat(path.c_str(), &st);
  // Drops the file type bits and keeps the permission and special bits.
  return st.st_mode & 07777;
}

// Base64 with the URL alphabet and no padding, six bits per character. For the two bytes of "{}"
// the groups are 30, 55 and 52, which gives "e30".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    // Used bits are never cleared: they move up and out of the 32-bit value, and the mask with 63
    // hides them meanwhile.
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 63]);
  }
  // Two or four bits are left over here; they are filled up with zeros on the right.
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  return out;
}

// The signature is just a word. The expiry tests only need the payload between the dots to decode.
std::string jwt(std::string_view payload) { return base64url(R"({"alg":"none"})") + "." + base64url(payload) + ".sig"; }

// A test CA and a certificate for 127.0.0.1 and account.test signed by it, made once.
struct TestPki {
  fs::path dir;
  std::string ca_pem;
  TestPki() {
    std::string pattern = (fs::temp_directory_path() / "velk-dilmo-pki.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    // The certificate names the IP address and account.test but not localhost, which the
    // wrong-host test relies on.
    write_text(dir / "leaf.ext",
               "subjectAltName=IP:127.0.0.1,DNS:account.test\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n");
    std::string d = dir.string();
    // The steps are joined with && so that a failing one stops the rest and shows in the exit
    // status. The keys have no passphrase, so the server can load them unattended.
    std::string script =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Velk Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr "
        "-subj /CN=127.0.0.1 && "
        "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 "
        "-extfile leaf.ext";
    script += " >/dev/null 2>&1";
    // A throw here leaves the static in pki() unbuilt, and the next call tries again.
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
    ca_pem = read_text(dir / "ca.pem");
  }
  ~TestPki() { fs::remove_all(dir); }
};

// Built on first use, once even with several threads, and its folder is removed at program exit.
TestPki& pki() {
  static TestPki instance;
  return instance;
}

struct Seen {
  std::string method, path, body, content_type, authorization;
};

// The fake account service: handlers per endpoint, every request recorded.
class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Calling pki() here makes sure the certificate files exist before the server loads them.
  FakeService()
      : server_((pki().dir / "leaf.pem").c_str(), (pki().dir / "leaf.key").c_str()) {
    // The route calls the token member when a request arrives, so a test can swap the handler
    // after the server has started. There is no lock around it: swap it only while no request is
    // running.
    server_.Post("/api/v1/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
      // Recorded before the handler runs, so refused requests are counted too.
      record(req);
      token(req, res);
    });
    server_.Get("/api/v1/oauth/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      userinfo(req, res);
    });
    // More workers than the ten callers of the parallel test, so their requests could really
    // overlap at the server.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Binding here, before the thread starts, makes the port known to origin(); a free port lets
    // test runs go side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Listening blocks until stop(), so it gets its own thread. The constructor then waits until
    // the server runs, so neither a request nor the destructor can come too early.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    // Must come before the join, as the thread only returns once the server stops.
    server_.stop();
    thread_.join();
  }

  // Uses the IP address, which the test certificate covers.
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Returns a copy made under the lock, because server threads may still add entries.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // The default answers make a sign-in succeed; tests replace them to make one step fail.
  Handler token = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})", "application/json");
  };
  Handler userinfo = [](const httplib::Request&, httplib::Response& res) {
    // The extra key must not reach the stored record, which the exchange test compares in full.
    res.set_content(R"({"sub":"u-1","name":"Lin","email":"lin@example.org","extra":{"x":1}})", "application/json");
  };

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type"),
                     req.get_header_value("Authorization")});
  }

  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The default body is valid JSON, so a test that sends only a status is about the status alone.
void reply(httplib::Response& res, int status, std::string body = "{}") {
  res.status = status;
  res.set_content(body, "application/json");
}

class DilmoAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velk-dilmo.XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    env_.api_origin = service_.origin();
    env_.client_id = kClientId;
    env_.trusted_roots = []() -> std::expected<std::string, std::string> { return pki().ca_pem; };
    env_.timeout_ms = 5000;
    // Atomic because the parallel test reads the clock from several threads.
    env_.now = [this] { return now_.load(); };
    // The two folders differ, so a record written to the fallback would not be found by file().
    env_.local_data_dir = [this]() -> std::expected<fs::path, std::string> { return root_ / "data"; };
    env_.app_data_dir = [this]() -> std::expected<fs::path, std::string> { return root_ / "fallback"; };
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return root_ / "data" / "license" / "dilmo-auth.json"; }
  // Writes the record by hand, not through the code under test. `refresh` is raw JSON: a string
  // needs its own quotes, and null can be passed for a record without a refresh token. The ai
  // fields are filled so that a refresh can be shown to keep them.
  void store(int64_t expires_at, const std::string& refresh = "\"rt-1\"") {
    fs::create_directories(file().parent_path());
    write_text(file(), R"({"access_token":"at-0","refresh_token":)" + refresh + R"(,"expires_at":)" +
                           std::to_string(expires_at) + R"(,"user":{"sub":"u-1","name":"Lin","email":null,"ai_token":"ai","ai_quota":{"left":3}}})");
  }

  FakeService service_;
  fs::path root_;
  std::atomic<int64_t> now_{T};
  ServiceEnv env_;
};

TEST(DilmoAuthRecord, WritesKeysInOrderDropsUnknownKeysAndRefusesRepeatedOrMissingKeys) {
  auto read = parse_stored_auth(
      R"({"user":{"zz":1,"ai_quota":{"b":1,"a":2},"email":"e@x","sub":"s"},"expires_at":5,"extra":true,"access_token":"a"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->refresh_token);
  // The known keys come out in fixed order with null for absent ones, while ai_quota is passed
  // through with its own key order, b before a.
  EXPECT_EQ(*serialize_stored_auth(*read),
            R"({"access_token":"a","refresh_token":null,"expires_at":5,"user":{"sub":"s","name":null,"email":"e@x","ai_token":null,"ai_quota":{"b":1,"a":2}}})");

  // Whole numbers only: 5.5 is refused, and so is 9223372036854775808, one more than a signed
  // 64-bit value can hold.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"access_token":"a","access_token":"b","expires_at":5,"user":{"sub":"s"}})", "duplicate field `access_token`"},
      {R"({"access_token":"a","expires_at":5,"user":{"sub":"s","sub":"t"}})", "duplicate field `sub`"},
      {R"({"access_token":"a","expires_at":5,"user":{"name":"n"}})", "missing field `sub`"},
      {R"({"access_token":"a","expires_at":5.5,"user":{"sub":"s"}})", "invalid type for `expires_at`"},
      {R"({"access_token":"a","expires_at":9223372036854775808,"user":{"sub":"s"}})", "invalid type for `expires_at`"},
      {R"({"access_token":"a","user":{"sub":"s"}})", "missing field `expires_at`"},
      {R"({"access_token":"a","expires_at":1,"user":{"sub":"s","email":7}})", "invalid type for `email`"},
      {R"({"access_token":"secret-token","expires_at":1,"user":)", "not valid JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_stored_auth(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.text << " → " << parsed.error();
    // Error texts must not quote the input, since it can hold tokens; the last case carries one to
    // prove it.
    EXPECT_EQ(parsed.error().find("secret"), std::string::npos);
  }
}

// Both forms have the same four keys, with null where nothing applies, and ai_quota may be any
// JSON value, here an array.
TEST(DilmoAuthRecord, StatusIsCompactWithKeysInOrder) {
  EXPECT_EQ(serialize_status(AuthStatus::signed_out("登录已过期")),
            R"({"signed_in":false,"user":null,"expires_at":null,"reason":"登录已过期"})");
  auto stored = parse_stored_auth(R"({"access_token":"a","expires_at":7,"user":{"sub":"s","ai_quota":[1]}})");
  EXPECT_EQ(serialize_status(AuthStatus::from(*stored)),
            R"({"signed_in":true,"user":{"sub":"s","name":null,"email":null,"ai_token":null,"ai_quota":[1]},"expires_at":7,"reason":null})");
}

TEST(DilmoAuthRecord, ClientIdRuleAndTheBuildSetting) {
  EXPECT_TRUE(is_valid_client_id(kClientId));
  // Each entry breaks the rule in one way. The first has a short prefix and 33 digits, so its
  // total length is right and only the prefix gives it away.
  for (const char* bad : {"velk_0123456789abcdef0123456789abcdef0", "Velkd_0123456789abcdef0123456789abcdef",
                          "velkd-0123456789abcdef0123456789abcdef", "velkd_0123456789ABCDEF0123456789abcdef",
                          "velkd_0123456789abcdef0123456789abcde", "velkd_0123456789abcdef0123456789abcdefa",
                          "velkd_0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(is_valid_client_id(bad)) << bad;
  // The values built into the program must pass the same rule as the test id.
  ServiceEnv built = default_env();
  EXPECT_TRUE(is_valid_client_id(built.client_id)) << built.client_id;
  EXPECT_TRUE(built.api_origin.starts_with("https://"));
  EXPECT_EQ(built.timeout_ms, 20000);
}

TEST(DilmoAuthRecord, BuiltInRootsAreDebiansPublicRoots) {
  EXPECT_GT(tls_roots::builtin_root_count(), 100u);
  EXPECT_TRUE(tls_roots::builtin_root_pem().starts_with("-----BEGIN CERTIFICATE-----"));
  // The test authority must not be among the built-in roots, or the untrusted-root test would
  // prove nothing.
  EXPECT_EQ(tls_roots::builtin_root_pem().find("Velk Test CA"), std::string_view::npos);
}

// A space becomes %20, not a plus sign, and é is escaped byte by byte as %C3%A9.
TEST(DilmoAuthRecord, FormEncodingKeepsPairOrderAndEscapesEverythingButUnreserved) {
  EXPECT_EQ(encode_form({{"grant_type", "authorization_code"}, {"code", "a b&c=d+é"}, {"redirect_uri", "velk://auth"},
                         {"code_verifier", "Az09-._~"}}),
            "grant_type=authorization_code&code=a%20b%26c%3Dd%2B%C3%A9&redirect_uri=velk%3A%2F%2Fauth&code_verifier=Az09-._~");
}

TEST_F(DilmoAuthTest, ExchangeSendsTheFormAndBearerAndStoresAnOwnerOnlyFile) {
  ::testing::internal::CaptureStderr();
  // One call makes two requests: the code is traded for tokens, then the new access token fetches
  // the user. The space and & in the code show that the form is escaped.
  auto status = oauth_exchange(env_, "code 1&x", "verifier-43");
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(serialize_status(*status),
            R"({"signed_in":true,"user":{"sub":"u-1","name":"Lin","email":"lin@example.org","ai_token":null,"ai_quota":null},"expires_at":)" +
                std::to_string(T + 3600) + R"(,"reason":null})");
  auto seen = service_.seen();
  // Has to be an ASSERT, as the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, std::string("grant_type=authorization_code&code=code%201%26x&client_id=") + kClientId +
                              "&redirect_uri=velk%3A%2F%2Fauth&code_verifier=verifier-43");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].authorization, "Bearer at-1");
  EXPECT_EQ(read_text(file()),
            R"({"access_token":"at-1","refresh_token":"rt-1","expires_at":)" + std::to_string(T + 3600) +
                R"(,"user":{"sub":"u-1","name":"Lin","email":"lin@example.org","ai_token":null,"ai_quota":null}})");
  // The file and its folder are readable by the owner alone, because the record holds the tokens.
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(file().parent_path()), 0700u);
  // Neither the tokens nor the code and verifier may show up in what the call printed to stderr.
  for (const char* secret : {"at-1", "rt-1", "code 1", "verifier-43"})
    EXPECT_EQ(stderr_text.find(secret), std::string::npos) << secret;
}

TEST_F(DilmoAuthTest, AWiderFileIsTightenedWhenWritten) {
  // An expiry one second in the past forces a refresh and with it a new write; a record still
  // valid would send no request.
  store(T - 1);
  chmod(file().c_str(), 0644);
  ASSERT_TRUE(auth_status(env_));  // read whatever the mode; the refresh rewrites it
  EXPECT_EQ(mode_of(file()), 0600u);
}

// A positive expires_in is added to the present. If it is absent or 0, a whole-number exp in the
// token's payload is used, even one already past. Failing that, the token gets 3600 seconds. The
// last row would overflow when added to T and stops at INT64_MAX instead.
TEST_F(DilmoAuthTest, ExchangeExpiryRules) {
  struct Case {
    std::string answer;
    int64_t expected;
  } cases[] = {
      {R"({"access_token":")" + jwt(R"({"exp":1700000000})") + R"("})", 1'700'000'000},  // in the past: kept
      {R"({"access_token":")" + jwt(R"({"exp":1700000000})") + R"(","expires_in":0})", 1'700'000'000},
      {R"({"access_token":"plain-token"})", T + 3600},
      // The payload with padding does not decode.
      {R"({"access_token":")" + base64url("{}") + "." + base64url(R"({"exp":1700000000})") + R"(==.x"})", T + 3600},
      {R"({"access_token":")" + base64url("{}") + "." + base64url(R"({"exp":17000000})") + R"(=.x"})", T + 3600},
      {R"({"access_token":")" + jwt(R"({"exp":1700000000.5})") + R"("})", T + 3600},
      {R"({"access_token":")" + jwt(R"({"exp":"1700000000"})") + R"("})", T + 3600},
      {R"({"access_token":"a","expires_in":120})", T + 120},
      {R"({"access_token":"a","expires_in":9223372036854775807})", INT64_MAX},
  };
  for (const auto& c : cases) {
    service_.token = [&](const httplib::Request&, httplib::Response& res) { reply(res, 200, c.answer); };
    auto status = oauth_exchange(env_, "c", "v");
    ASSERT_TRUE(status) << c.answer << ": " << status.error();
    EXPECT_EQ(status->expires_at, c.expected) << c.answer;
    EXPECT_EQ(parse_stored_auth(read_text(file()))->expires_at, c.expected) << c.answer;
  }
}

// The user record is only written once both answers are good: the last two cases pass the token
// step and still leave the file as it was. A null handler means the default one. The exact
// comparison also shows that nothing from the answer, such as leaked-rt, is quoted in the error.
TEST_F(DilmoAuthTest, FailedExchangesLeaveTheFileAlone) {
  store(T + 100);
  std::string before = read_text(file());
  std::string url = service_.origin();
  struct Case {
    FakeService::Handler token, userinfo;
    std::string error;
  } cases[] = {
      {[](auto&, auto& res) { reply(res, 400, R"({"error":"invalid_grant"})"); }, nullptr,
       "登录被拒绝：HTTP status client error (400 Bad Request) for url (" + url + "/api/v1/oauth/token)"},
      {[](auto&, auto& res) { reply(res, 503); }, nullptr,
       "登录被拒绝：HTTP status server error (503 Service Unavailable) for url (" + url + "/api/v1/oauth/token)"},
      {[](auto&, auto& res) { reply(res, 200, R"({"refresh_token":"leaked-rt"})"); }, nullptr,
       "登录响应不完整：missing field `access_token`"},
      {[](auto&, auto& res) { reply(res, 200, "<html>"); }, nullptr, "登录响应不完整：the text is not valid JSON"},
      {nullptr, [](auto&, auto& res) { reply(res, 401); },
       "账号信息被拒绝：HTTP status client error (401 Unauthorized) for url (" + url + "/api/v1/oauth/userinfo)"},
      {nullptr, [](auto&, auto& res) { reply(res, 200, R"({"name":"Lin","email":"leaked@x"})"); },
       "账号信息不完整：missing field `sub`"},
  };
  // Kept aside because the loop overwrites the members, and the next case may need the defaults
  // again.
  auto default_token = service_.token;
  auto default_userinfo = service_.userinfo;
  for (const auto& c : cases) {
    service_.token = c.token ? c.token : default_token;
    service_.userinfo = c.userinfo ? c.userinfo : default_userinfo;
    auto status = oauth_exchange(env_, "the-code", "the-verifier");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(read_text(file()), before);
  }
  // Nothing is expected to listen on port 1, so the connection itself fails.
  env_.api_origin = "https://127.0.0.1:1";
  auto closed = oauth_exchange(env_, "the-code", "the-verifier");
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("换取登录凭证失败：error sending request for url (https://127.0.0.1:1/api/v1/oauth/token)"))
      << closed.error();
  // The request body holds the code, so the error may name the address but not the body.
  EXPECT_EQ(closed.error().find("the-code"), std::string::npos);
  EXPECT_EQ(read_text(file()), before);
}

// A token with CR, LF or another control character would split the header it travels in:
// such an answer is a failed sign-in (or refresh), and nothing is sent with it.
TEST_F(DilmoAuthTest, TokensWithControlCharactersNeverReachAHeader) {
  store(T + 100);
  const std::string before = read_text(file());
  // The doubled backslashes leave JSON escapes in the text; the parser turns them into a real CR
  // and LF.
  const std::string injected = "at-1\\r\\nX-Injected: yes";
  struct Case {
    std::string token, user, error;
  } cases[] = {
      {R"({"access_token":")" + injected + R"("})", "", "登录响应不完整：invalid value for `access_token`: a control character in a token"},
      {R"({"access_token":"at-1\u0000x"})", "", "登录响应不完整：invalid value for `access_token`: a control character in a token"},
      {R"({"access_token":"at-1","refresh_token":"rt\nX: 1"})", "",
       "登录响应不完整：invalid value for `refresh_token`: a control character in a token"},
      {R"({"access_token":"at-1"})", R"({"sub":"u-1","ai_token":"ai\r\nX: 1"})",
       "账号信息不完整：invalid value for `ai_token`: a control character in a token"},
  };
  auto default_userinfo = service_.userinfo;
  for (const auto& c : cases) {
    // The service's record grows over the whole test, so each case looks only at what came after
    // this count.
    size_t seen_before = service_.seen().size();
    service_.token = [&](auto&, auto& res) { reply(res, 200, c.token); };
    service_.userinfo = c.user.empty() ? default_userinfo : [&](auto&, auto& res) { reply(res, 200, c.user); };
    auto status = oauth_exchange(env_, "c", "v");
    ASSERT_FALSE(status) << c.token;
    EXPECT_EQ(status.error(), c.error);
    auto seen = service_.seen();
    for (size_t i = seen_before; i < seen.size(); ++i) EXPECT_EQ(seen[i].authorization.find("X-Injected"), std::string::npos);
    // Only a clean access token goes on to the user-information request.
    EXPECT_EQ(seen.size() - seen_before, c.user.empty() ? 1u : 2u) << c.token;
    EXPECT_EQ(read_text(file()), before);
  }
  // A refresh whose answer carries such a token fails and keeps the file.
  store(T - 5);
  // The record is expired this time, and a failed refresh must keep it so that a later one can
  // still use its refresh token.
  const std::string stored = read_text(file());
  service_.token = [&](auto&, auto& res) { reply(res, 200, R"({"access_token":")" + injected + R"("})"); };
  EXPECT_EQ(auth_refresh(env_).error(), "续期响应不完整：invalid value for `access_token`: a control character in a token");
  EXPECT_EQ(read_text(file()), stored);
  // The client itself sends no header line with a control character.
  auto client = AccountClient::build({service_.origin(), pki().ca_pem, 5000});
  ASSERT_TRUE(client) << client.error();
  size_t count = service_.seen().size();
  // The client refuses the value itself before sending: the error does not repeat it, and the
  // request count stays the same.
  EXPECT_EQ(client->get_with_bearer(kUserInfoPath, "at\r\nX-Injected: yes").error(),
            "error sending request for url (" + service_.origin() + "/api/v1/oauth/userinfo): invalid header value");
  EXPECT_EQ(service_.seen().size(), count);
}

TEST_F(DilmoAuthTest, OnlyTheGivenRootsAndTheRightHostOverHttpsAreTrusted) {
  // The service's certificate comes from the test authority, which these roots do not contain, so
  // the connection fails before any request is sent.
  env_.trusted_roots = []() -> std::expected<std::string, std::string> {
    return std::string(tls_roots::builtin_root_pem());
  };
  auto untrusted = oauth_exchange(env_, "c", "v");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("换取登录凭证失败：error sending request")) << untrusted.error();

  env_.trusted_roots = []() -> std::expected<std::string, std::string> { return pki().ca_pem; };
  // This reaches the same server, and its authority is trusted, but the certificate does not name
  // localhost.
  env_.api_origin = "https://localhost:" + std::to_string(service_.port());
  auto wrong_host = oauth_exchange(env_, "c", "v");
  ASSERT_FALSE(wrong_host);
  EXPECT_TRUE(wrong_host.error().starts_with("换取登录凭证失败：error sending request")) << wrong_host.error();

  // Plain http is refused while the client is being set up, hence the different error text.
  env_.api_origin = "http://127.0.0.1:" + std::to_string(service_.port());
  auto plain = oauth_exchange(env_, "c", "v");
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("网络初始化失败：")) << plain.error();
  // Covers all three attempts: not one got as far as a request.
  EXPECT_TRUE(service_.seen().empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(DilmoAuthTest, AStalledServiceEndsWithATimeOut) {
  env_.timeout_ms = 1000;
  // Captures nothing, because the handler may still be sleeping when the test body has returned.
  service_.token = [](auto&, auto& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    reply(res, 200, R"({"access_token":"late"})");
  };
  auto started = std::chrono::steady_clock::now();
  auto status = oauth_exchange(env_, "c", "v");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("timed out"), std::string::npos) << status.error();
  // The answer would come after 2500 ms, so returning before 2400 shows that the call gave up by
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2400));
}

// Walks through the states of the record in turn: absent, corrupt, valid, expired without a
// refresh token, refused by the service, and failing for other reasons.
TEST_F(DilmoAuthTest, StatusAndRefreshTable) {
  // No file.
  EXPECT_EQ(serialize_status(*auth_status(env_)), R"({"signed_in":false,"user":null,"expires_at":null,"reason":null})");
  // Without a file the status is plainly signed out with no reason, while asking for a refresh is
  // an error.
  EXPECT_EQ(auth_refresh(env_).error(), "尚未登录");
  // A corrupt file: a reason for the status, a failure for the refresh; it stays.
  fs::create_directories(file().parent_path());
  // The user has no sub, which makes the record count as corrupt.
  write_text(file(), R"({"access_token":"a","expires_at":1,"user":{}})");
  EXPECT_EQ(auth_status(env_)->reason, "登录信息已损坏");
  EXPECT_EQ(auth_refresh(env_).error(), "登录信息已损坏");
  EXPECT_TRUE(fs::exists(file()));
  // Valid until the last second before expires_at.
  store(T + 1);
  EXPECT_TRUE(auth_status(env_)->signed_in);
  // A valid record is answered from the file alone.
  EXPECT_TRUE(service_.seen().empty());
  // Expired without a refresh token: reported, file kept.
  store(T, "null");
  // An expiry equal to the present already counts as expired.
  EXPECT_EQ(auth_status(env_)->reason, "登录已过期");
  EXPECT_EQ(auth_refresh(env_)->reason, "登录已过期");
  EXPECT_TRUE(fs::exists(file()));
  // With no refresh token there is nothing to send, so the service is not asked.
  EXPECT_TRUE(service_.seen().empty());

  // These three codes mean that the refresh token is no longer accepted. The file is deleted and
  // the user is told to sign in again, as a result and not as an error.
  for (int refused : {400, 401, 403}) {
    store(T);
    service_.token = [refused](auto&, auto& res) { reply(res, refused); };
    auto status = auth_status(env_);
    ASSERT_TRUE(status) << refused;
    EXPECT_EQ(serialize_status(*status),
              R"({"signed_in":false,"user":null,"expires_at":null,"reason":"登录已过期，请重新登录"})");
    EXPECT_FALSE(fs::exists(file())) << refused;
  }
  // Other codes say nothing about the token, so the call fails and the file stays for a later try.
  for (int failing : {402, 500}) {
    store(T);
    std::string before = read_text(file());
    service_.token = [failing](auto&, auto& res) { reply(res, failing); };
    EXPECT_EQ(auth_status(env_).error(), "续期失败（HTTP " + std::to_string(failing) + "）");
    EXPECT_EQ(read_text(file()), before);
  }
  store(T);
  // Serves both checks below: neither the incomplete answer nor the failed connection may change
  // the file.
  std::string before = read_text(file());
  service_.token = [](auto&, auto& res) { reply(res, 200, R"({"expires_in":60})"); };
  EXPECT_EQ(auth_refresh(env_).error(), "续期响应不完整：missing field `access_token`");
  env_.api_origin = "https://127.0.0.1:1";
  auto closed = auth_status(env_);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("续期失败：error sending request")) << closed.error();
  EXPECT_EQ(read_text(file()), before);
}

// A refresh gives at least 60 seconds: 10 becomes 60, 61 stays, and a missing expires_in also
// gives 60, not the 3600 of a first sign-in. If the answer has no refresh token, the old one is
// kept.
TEST_F(DilmoAuthTest, RefreshExpiryRulesAndKeptRefreshToken) {
  struct Case {
    const char* answer;
    int64_t expected;
    const char* refresh_token;
  } cases[] = {
      {R"({"access_token":"n","expires_in":10})", T + 60, "rt-1"},
      {R"({"access_token":"n","expires_in":61,"refresh_token":"rt-2"})", T + 61, "rt-2"},
      {R"({"access_token":"n"})", T + 60, "rt-1"},
  };
  for (const auto& c : cases) {
    // Puts rt-1 back each round; the second case leaves rt-2 in the file, and the last request is
    // expected to send rt-1.
    store(T - 5);
    service_.token = [&](auto&, auto& res) { reply(res, 200, c.answer); };
    auto status = auth_refresh(env_);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->expires_at, c.expected);
    auto stored = parse_stored_auth(read_text(file()));
    EXPECT_EQ(stored->access_token, "n");
    EXPECT_EQ(stored->refresh_token, c.refresh_token);
    // The answer holds no user data, so these fields must have been carried over from the old
    // record.
    EXPECT_EQ(stored->user.ai_token, "ai");
    EXPECT_EQ(stored->user.ai_quota, nlohmann::ordered_json::parse(R"({"left":3})"));
  }
  auto seen = service_.seen();
  EXPECT_EQ(seen.back().body, std::string("grant_type=refresh_token&refresh_token=rt-1&client_id=") + kClientId);
}

TEST_F(DilmoAuthTest, ParallelStatusCallsAtExpiryShareOneRefresh) {
  store(T);
  std::mutex mutex;
  // Matches the rt-1 that store() writes, so the first refresh is accepted.
  int issued = 1;
  std::atomic<int> refreshes = 0;
  service_.token = [&](const httplib::Request& req, httplib::Response& res) {
    // Sleeps before taking the lock, which leaves time for the other callers to send a request of
    // their own if nothing holds them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(mutex);
    // A rotating service: a refresh token works once; an old one signs the user out.
    if (req.get_param_value("refresh_token") != "rt-" + std::to_string(issued)) return reply(res, 400);
    // From here on the old token is refused, so a second refresh with it would get 400 and sign
    // the user out.
    ++refreshes;
    ++issued;
    reply(res, 200, R"({"access_token":"at-)" + std::to_string(issued) + R"(","refresh_token":"rt-)" +
                        std::to_string(issued) + R"(","expires_in":3600})");
  };
  std::vector<std::thread> callers;
  // Sized in advance so each thread writes only its own slot, and preset to an error so a call
  // that never ran shows up.
  std::vector<Result<AuthStatus>> results(10, std::unexpected(std::string("not run")));
  for (int i = 0; i < 10; ++i) callers.emplace_back([&, i] { results[i] = auth_status(env_); });
  // Joined before reading, since the results have no lock.
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(refreshes.load(), 1);
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    // The callers that did not refresh must have picked up the renewed record.
    EXPECT_TRUE(result->signed_in);
  }
  EXPECT_EQ(parse_stored_auth(read_text(file()))->refresh_token, "rt-2");
}

TEST_F(DilmoAuthTest, LogoutDeletesAndTwiceIsFine) {
  store(T + 10);
  ASSERT_TRUE(logout(env_));
  EXPECT_FALSE(fs::exists(file()));
  // The file is already gone here; that still counts as a successful logout.
  EXPECT_TRUE(logout(env_));
  env_.local_data_dir = []() -> std::expected<fs::path, std::string> { return std::unexpected(std::string("no home")); };
  // The fallback has to fail too, so that no data folder can be found at all.
  env_.app_data_dir = env_.local_data_dir;
  EXPECT_EQ(logout(env_).error(), "无法定位应用本地数据目录：no home");
}

// Without the fixture's server: the child of fork() must be the copy of a one-thread process.
TEST(DilmoAuthFile, AKilledWriteLeavesTheOldOrTheNewRecord) {
  std::string pattern = (fs::temp_directory_path() / "velk-dilmo-kill.XXXXXX").string();
  fs::path root = mkdtemp(pattern.data());
  auto file = [&] { return root / "dilmo-auth.json"; };
  // Two records of clearly different length and content, so a mixed or cut-off file matches
  // neither.
  StoredAuth a{std::string(20000, 'a'), "ra", 1, {"sa", {}, {}, {}, nullptr}};
  StoredAuth b{std::string(30000, 'b'), "rb", 2, {"sb", {}, {}, {}, nullptr}};
  std::string text_a = *serialize_stored_auth(a), text_b = *serialize_stored_auth(b);
  // Written before the first round, so even a child killed before its first write leaves a
  // complete record behind.
  ASSERT_TRUE(write_auth_file(file(), text_a));
  // The fixed seed gives the same delays on each run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    // Must stop the test on failure: with a child of -1, the kill below would go to every process
    // this user may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never leaves the loop, so the child cannot return into the test framework; only the kill
      // ends it.
      for (int i = 0;; ++i) (void)write_auth_file(file(), i % 2 ? text_a : text_b);
    }
    // Waits 200 to 3199 microseconds, so the kill lands at different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
    kill(child, SIGKILL);
    // Waits until the child is really gone, so no write is still running when the file is read.
    waitpid(child, nullptr, 0);
    std::string now = read_text(file());
    EXPECT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
    // The mode is checked each round too: a killed write must not leave a file that others can
    // read.
    EXPECT_EQ(mode_of(file()), 0600u);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velk::dilmo_auth
