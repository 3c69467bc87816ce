// The share against hostile peers: endless heads, bodies where none belong, slow senders,
// large downloads, links to locked files, and connections that outlive a stop.
#include <fcntl.h>

#include <sstream>

#include "files/file_rules.h"
#include "files/text_decoding.h"
#include "lan_share/lan_share_commands.h"
#include "lan_share_support.h"

namespace velk::lan_share::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Whether the server answered or closed the connection within `timeout`.
bool server_gave_up(int fd, milliseconds timeout) {
  // poll also returns above zero when the peer has closed or reset the connection, so one call
  // covers an answer and a hang-up. A timeout of 0 just looks and returns at once.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

// Sends what fits without blocking; answers how many bytes went out.
size_t send_some(int fd, std::string_view bytes) {
  // MSG_DONTWAIT ends the loop once the socket buffers are full, as happens when the server stops
  // reading; a blocking send would hang the test there. MSG_NOSIGNAL turns a write to a closed
  // connection into an error instead of a SIGPIPE.
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

// Resident memory of this process in KiB, or 0 if the line is not found. The server runs in the
// same process, so its memory is counted together with the test's own.
long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// Fetches `target` and throws the body away as it comes; answers the status, the declared
// length and the bytes received.
struct Download {
  // Stays 0 until a whole head has arrived, so a failed connection or an early close shows as 0.
  int status = 0;
  uint64_t declared = 0, received = 0;
  std::string tail;  // the last bytes of the body
};
// Reads until the declared length is in, the peer closes, or nothing comes for 20 s. Keeping the
// body would add to the memory that the streaming test measures.
Download download(const std::string& ip, uint16_t port, const std::string& host,
                  const std::string& target, const std::string& cookie) {
  Download result;
  int fd = connect_to(ip, port);
  if (fd < 0) return result;
  send_all(fd, request_text("GET", target, {{"Host", host}, {"Cookie", "velk_lan=" + cookie}}, ""));
  std::string head;
  std::vector<char> buffer(1 << 16);
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    if (result.status == 0) {
      head.append(chunk);
      size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      result.status = std::atoi(head.substr(9, 3).c_str());
      // The check against the head's end keeps the same words in the body from being taken for the
      // header. Without the header, declared stays 0 and the loop ends once the head is in.
      size_t at = head.find("Content-Length: ");
      if (at != std::string::npos && at < end) result.declared = std::strtoull(head.c_str() + at + 16, nullptr, 10);
      // From here chunk points into head, so the count and the tail must be taken before head is
      // cleared.
      chunk = std::string_view(head).substr(end + 4);
      result.received = chunk.size();
      result.tail = std::string(chunk);
      head.clear();
    } else {
      result.received += chunk.size();
      // Keeps the last 200 bytes. With 200 kept and 65536 new ones the cut starts at 65736 - 200 =
      // 65536; with 150 in all, max makes it 200 - 200 = 0, where a plain subtraction would wrap
      // round.
      result.tail = (result.tail + std::string(chunk)).substr(
          std::max<size_t>(result.tail.size() + chunk.size(), 200) - 200);
    }
    if (result.status != 0 && result.received >= result.declared) break;
  }
  close(fd);
  return result;
}

class HostileTest : public ShareTest {
 protected:
  Reply lock(const std::string& cookie, const std::string& path) {
    return call("POST", "/api/locks", cookie, json{{"path", path}}.dump());
  }
  Reply put(const std::string& cookie, const std::string& path, const std::string& text) {
    return call("PUT", "/api/text", cookie, json{{"path", path}, {"text", text}}.dump());
  }
  // Sends a head (and the start of a body) and reads the answer within `timeout`.
  Reply head_only(const std::string& bytes, milliseconds timeout = seconds(3)) {
    // Nothing follows these bytes, so a reply proves that the server decided without waiting for
    // the rest. With no reply in time the status is 0.
    int fd = connect_to(ip, port);
    send_all(fd, bytes);
    Reply reply = read_reply(fd, timeout);
    close(fd);
    return reply;
  }
};

TEST_F(HostileTest, HeadsAreBoundedWhileTheyAreRead) {
  start_on(60);
  // Endless request lines and header lines, and a head of many small lines: the server stops
  // reading after a few KiB and answers or closes, whatever more the peer would send.
  const std::string host_line = "Host: " + host() + "\r\n";
  // The lines are about 25 bytes each but some 52 KB together, so a bound on single lines alone
  // would let this head through.
  const std::string many_lines = [] {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "X-Filler-" + std::to_string(i) + ": 0123456789\r\n";
    return lines;
  }();
  // None of these ends in a blank line, so a server that waits for the end of the head would never
  // answer.
  const std::string heads[] = {
      "GET /" + std::string(1 << 20, 'a'),
      "GET /pair HTTP/1.1\r\n" + host_line + "X-Endless: " + std::string(1 << 20, 'b'),
      "GET /pair HTTP/1.1\r\n" + host_line + many_lines,
  };
  for (const auto& head : heads) {
    int fd = connect_to(ip, port);
    ASSERT_GE(fd, 0);
    send_some(fd, head);
    EXPECT_TRUE(server_gave_up(fd, seconds(3))) << head.substr(0, 40);
    Reply reply = read_reply(fd, seconds(1));
    // 0 is accepted because closing a connection with unread input can reset it, and the reset may
    // discard an answer already on its way.
    EXPECT_TRUE(reply.status == 0 || reply.status == 414 || reply.status == 431) << reply.status;
    close(fd);
  }
  // A head within the bounds still passes.
  EXPECT_EQ(call("GET", "/pair", "", "", {{"X-Filler", std::string(4000, 'c')}}).status, 200);
}

TEST_F(HostileTest, OnePeerAddressKeepsAFewConnections) {
  start_on(61);
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_from("127.0.0.161", ip, port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  std::this_thread::sleep_for(milliseconds(300));
  size_t closed = 0;
  for (int fd : held) {
    char byte;
    // Readability comes first because a non-blocking recv also returns -1 on an open, silent
    // connection. The recv then tells a close from waiting data.
    if (server_gave_up(fd, milliseconds(0)) && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++closed;
  }
  EXPECT_GE(closed, 20u);
  EXPECT_LE(closed, 30u);
  // Another host is served meanwhile.
  EXPECT_EQ(call("GET", "/pair").status, 200);
  // Closed last, so that the request above is answered while the first address still holds its
  // connections.
  for (int fd : held) close(fd);
}

TEST_F(HostileTest, BodiesAreRefusedWhereTheyDoNotBelong) {
  start_on(62);
  std::string cookie = pair_device("write");
  write_file("a.md", "a");
  // Declared bodies over the route's limit are refused before a byte of them is sent.
  const std::pair<std::string, std::string> heads[] = {
      {"POST", "/api/pair"},  {"POST", "/api/locks"}, {"POST", "/api/locks/renew"},
      {"POST", "/anything"}, {"PUT", "/index.html"}, {"GET", "/pair"},
  };
  for (const auto& [method, target] : heads) {
    // The /api/ routes here take a small body, so they are sent a length of 1 MiB; the other
    // targets take none, and 10 bytes are already too many. For "/api/locks" the header reads
    // 1048576, for "/index.html" 10.
    const bool small = target.starts_with("/api/");
    Reply reply = head_only(method + " " + target + " HTTP/1.1\r\nHost: " + host() +
                            "\r\nCookie: velk_lan=" + cookie +
                            "\r\nx-velk-request: 1\r\nContent-Type: application/json\r\n"
                            "Content-Length: " + std::to_string(small ? 1 << 20 : 10) + "\r\n\r\n");
    EXPECT_EQ(reply.status, 413) << method << " " << target;
  }
  // A chunked body is cut off at the route's limit while it is read.
  int fd = connect_to(ip, port);
  const std::string chunk(64 << 10, ' ');
  // A chunk's size is written in hexadecimal: 65536 goes out as "10000". The final zero chunk is
  // never sent, so the 413 has to come while the body is still incomplete.
  std::stringstream size;
  size << std::hex << chunk.size();
  send_all(fd, "POST /api/locks HTTP/1.1\r\nHost: " + host() + "\r\nCookie: velk_lan=" + cookie +
                   "\r\nx-velk-request: 1\r\nContent-Type: application/json\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n");
  send_some(fd, chunk);
  Reply chunked = read_reply(fd, seconds(3));
  EXPECT_EQ(chunked.status, 413);
  close(fd);
  // A text write keeps the large limit.
  ASSERT_EQ(lock(cookie, "a.md").status, 200);
  EXPECT_EQ(put(cookie, "a.md", std::string(1 << 20, 'x')).status, 200);
}

TEST_F(HostileTest, PairingRateLimitComesBeforeTheBody) {
  start_on(63);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(call("POST", "/api/pair", "", R"({"token":"wrong"})").status, 403);
  // The sixth attempt is refused from its head alone: the body never comes.
  Reply reply = head_only("POST /api/pair HTTP/1.1\r\nHost: " + host() +
                          "\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n");
  // A server that first waited for the 4000 bytes would let head_only time out, and the status
  // would be 0.
  EXPECT_EQ(reply.status, 429);
  EXPECT_EQ(reply.data()["error"], "尝试过于频繁，请稍后再试");
}

TEST_F(HostileTest, SlowPeersDoNotStarveAPairedPhone) {
  start_on(64);
  std::string cookie = pair_device("read");
  // 100 connections from ten hosts, each sending its head one byte at a time.
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_from("127.0.0." + std::to_string(170 + i % 10), ip, port);
    ASSERT_GE(fd, 0);
    // Stops inside a header name. The "s" bytes that drip in later only make that name longer, so
    // the head never ends.
    send_all(fd, "GET /pair HTTP/1.1\r\nHo");
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      for (int fd : slow) send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  std::this_thread::sleep_for(milliseconds(500));
  for (int i = 0; i < 5; ++i) {
    int fd = connect_to(ip, port);
    ASSERT_GE(fd, 0);
    send_all(fd, request_text("GET", "/api/session", {{"Host", host()}, {"Cookie", "velk_lan=" + cookie}}, ""));
    Reply reply = read_reply(fd, seconds(3));
    close(fd);
    EXPECT_EQ(reply.status, 200) << "request " << i;
  }
  // The flag has to be set before the join, or the thread would loop for ever. The sockets are
  // closed after it, because the thread sends on them until then.
  done = true;
  drip.join();
  for (int fd : slow) close(fd);
}

TEST_F(HostileTest, LargeFilesAreStreamedFromDisk) {
  start_on(65);
  std::string cookie = pair_device("read");
  // A sparse 512 MiB attachment and a 48 MiB note.
  {
    int fd = open((root / "big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(ftruncate(fd, off_t{512} << 20), 0);
    close(fd);
    std::string line = "a \"quoted\" line\n";
    std::ofstream note(root / "big.md", std::ios::binary);
    // The line has 16 bytes, so 3145728 of them make 48 MiB. Its two quotes and its newline each
    // gain a backslash in JSON, so the answer carries 19 bytes a line, or 57 MiB.
    for (size_t i = 0; i < (size_t{48} << 20) / line.size(); ++i) note << line;
  }
  const uint64_t note_size = fs::file_size(root / "big.md");
  struct stat note_status {};
  ASSERT_EQ(stat((root / "big.md").c_str(), &note_status), 0);
  const long before = rss_kib();
  // Starts at the baseline, so the growth is never negative. The sampler is its one writer, which
  // is why a separate load and store are enough.
  std::atomic<long> peak{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), rss_kib());
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  Download blob[2], text;
  std::thread first([&] { blob[0] = download(ip, port, host(), "/api/blob?path=big.bin", cookie); });
  std::thread second([&] { blob[1] = download(ip, port, host(), "/api/blob?path=big.bin", cookie); });
  text = download(ip, port, host(), "/api/text?path=big.md", cookie);
  first.join();
  second.join();
  done = true;
  sampler.join();
  for (const auto& b : blob) {
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(b.received, uint64_t{512} << 20);
  }
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.received, text.declared);
  // The escaped newline and the fields after it show that the stream reached the end of the note.
  // The size is that of the file on disk, not of the longer escaped text.
  EXPECT_TRUE(text.tail.ends_with("\\n\",\"mtime\":" +
                                  std::to_string(files::system_time_to_ms(note_status.st_mtim)) +
                                  ",\"size\":" + std::to_string(note_size) + ",\"encoding\":\"UTF-8\"}"))
      << text.tail;
  // 32 MiB is less than the smallest of the files, so holding one of them whole in memory would
  // break this bound.
  EXPECT_LT(peak - before, 32 * 1024) << "RSS grew by " << (peak - before) << " KiB";
}

TEST_F(HostileTest, StreamedTextsDecodeAsWholeFilesDo) {
  start_on(66);
  std::string cookie = pair_device("read");
  // Larger than one piece, with sequences and escapes across the pieces' edges.
  std::string utf8;
  while (utf8.size() < (200 << 10)) utf8 += "汉字 \"q\" \\ \t\x01\x1f\x7f é 😀\r\n";
  std::string gbk;
  while (gbk.size() < (150 << 10)) gbk += "\xC4\xE3\xBA\xC3 abc ";
  gbk += "\xFF";  // not decodable
  std::string utf16 = "\xFF\xFE";
  // The lengths are given because "A\0" contains a zero byte. Odd turns add the surrogate pair
  // D834 DD1E in little-endian order, 4 bytes that form one character. 35000 of each kind make
  // 210000 bytes after the mark.
  for (int i = 0; i < 70000; ++i) utf16 += std::string(i % 2 ? "\x34\xD8\x1E\xDD" : "A\0", i % 2 ? 4 : 2);
  // In bad-bom.md and gbk.md the undecodable byte is the last one, so the beginning of the file
  // gives no hint of it.
  const std::pair<std::string, std::string> files[] = {
      {"utf8.md", utf8},
      {"bom.md", "\xEF\xBB\xBF" + utf8},
      {"bad-bom.md", "\xEF\xBB\xBF" + utf8 + "\xC3"},
      {"gbk.md", gbk},
      {"utf16.md", utf16},
      {"empty.md", ""},
  };
  for (const auto& [name, bytes] : files) {
    write_file(name, bytes);
    auto decoded = files::decode_text_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::string encoding = decoded.encoding;
    for (char& c : encoding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct stat st {};
    stat((root / name).c_str(), &st);
    // The decoder reports a byte order mark in had_bom and the route keeps it in the text, so it
    // is put back here. ordered_json keeps the fields in the order they are compared in.
    const std::string expected =
        ordered_json{{"text", decoded.had_bom ? "\xEF\xBB\xBF" + decoded.text : decoded.text},
                     {"mtime", files::system_time_to_ms(st.st_mtim)},
                     {"size", bytes.size()},
                     {"encoding", encoding}}
            .dump();
    Reply reply = call("GET", "/api/text?path=" + name, cookie);
    EXPECT_EQ(reply.status, 200) << name;
    // Sizes come first so that a mismatch prints two numbers; the bodies are compared as a bool,
    // which keeps them out of the log.
    EXPECT_EQ(reply.body.size(), expected.size()) << name;
    EXPECT_TRUE(reply.body == expected) << name;
  }
}

TEST_F(HostileTest, LocksHoldForEverySpellingOfAFile) {
  start_on(67);
  write_file("notes/plan.md", "plan");
  fs::create_symlink("notes/plan.md", root / "inlink.md");
  std::string first = pair_device("write", "first");
  advance(seconds(60));
  std::string second = pair_device("write", "second");
  ASSERT_EQ(lock(first, "notes/plan.md").status, 200);
  // The lock belongs to the file that a path leads to, so the link's name meets the lock taken
  // under the real name.
  Reply taken = lock(second, "inlink.md");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.data()["error"], "另一台设备正在编辑");
  Reply written = put(second, "inlink.md", "second's text");
  EXPECT_EQ(written.status, 409);
  EXPECT_EQ(read_file(root / "notes/plan.md"), "plan");
  // The holder may use either spelling, and its release frees the file for the other.
  EXPECT_EQ(put(first, "inlink.md", "first's text").status, 200);
  EXPECT_EQ(read_file(root / "notes/plan.md"), "first's text");
  // A write that put a new file in the link's place would cut inlink.md off from notes/plan.md.
  EXPECT_TRUE(fs::is_symlink(root / "inlink.md"));
  EXPECT_EQ(call("POST", "/api/locks/release", first, R"({"path":"inlink.md"})").status, 200);
  EXPECT_EQ(lock(second, "notes/plan.md").status, 200);
}

TEST_F(HostileTest, StopClosesKeptAliveConnections) {
  start_on(68);
  int fd = connect_to(ip, port);
  const std::string request = "GET /pair HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  send_all(fd, request);
  ASSERT_EQ(read_reply(fd, seconds(3)).status, 200);
  // The second answer on the same socket proves that the connection is kept alive, without which
  // the check after the stop would show nothing.
  send_all(fd, request);
  ASSERT_EQ(read_reply(fd, seconds(3)).status, 200);
  state->stop();
  send_all(fd, request);
  EXPECT_EQ(read_reply(fd, seconds(2)).status, 0);
  close(fd);
}

TEST_F(HostileTest, ProxyHeadersAreRefusedWhateverTheirValue) {
  start_on(69);
  // All but the last have an empty or blank value, and the last has a space before its colon: the
  // header's presence counts, not what it says.
  for (const std::string header :
       {"X-Forwarded-For:", "X-Forwarded-For: ", "x-real-ip:\t", "Forwarded:", "True-Client-IP: ",
        "CF-Connecting-IP:", "X-Forwarded-For : 10.0.0.1"}) {
    Reply reply = raw("GET /pair HTTP/1.1\r\nHost: " + host() + "\r\n" + header +
                      "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 403) << header;
    if (reply.status == 403) {
      EXPECT_EQ(reply.data()["error"], "不支持反向代理访问") << header;
    }
  }
}

TEST_F(HostileTest, CommandAnswersKeepTheirKeyOrder) {
  start_on(59, false);
  nlohmann::json args{{"root", root.string()}};
  // A failed command or an answer that is not JSON text gives an empty list, which then fails the
  // comparison with order.
  auto keys_of = [](const common::CommandOutcome& outcome) {
    std::vector<std::string> keys;
    if (!outcome) return keys;
    const auto* text = std::get_if<common::JsonText>(&*outcome);
    if (!text) return keys;
    // Plain nlohmann::json would sort the keys by name and hide the order under test.
    const ordered_json parsed = ordered_json::parse(text->text);
    for (auto& [key, value] : parsed.items()) keys.push_back(key);
    return keys;
  };
  const std::vector<std::string> order{"running", "url", "qrSvg", "port", "hostLocked", "readOnly", "devices"};
  EXPECT_EQ(keys_of(lan_share_start(CommandArgs("lan_share_start", &args), *state)), order);
  nlohmann::json none = nlohmann::json::object();
  EXPECT_EQ(keys_of(lan_share_status(CommandArgs("lan_share_status", &none), *state)), order);
  EXPECT_EQ(keys_of(lan_share_regenerate_token(CommandArgs("lan_share_regenerate_token", &none), *state)), order);
  state->stop();
  EXPECT_EQ(keys_of(lan_share_status(CommandArgs("lan_share_status", &none), *state)), order);
}

}  // namespace
}  // namespace velk::lan_share::testing
