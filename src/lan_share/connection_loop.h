// The connection side of the share's HTTP server: accepting, reading request heads within
// fixed bounds, and handing complete requests to a worker pool.
//
// A request reaches a worker only once its head (request line and headers) is complete, so
// a peer that sends slowly, or never finishes its head, holds no worker; heads are read by
// one thread that waits on every connection at once. Each peer address may keep a limited
// number of connections and occupy a limited number of workers.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velk::lan_share {

struct ConnectionLimits {
  size_t workers = 64;
  size_t workers_per_peer = 6;
  size_t connections_per_peer = 16;
  size_t connections = 512;
  size_t request_line_bytes = 8192;
  size_t header_line_bytes = 8192;
  size_t head_bytes = 16384;
  size_t requests_per_connection = 1000;
  // A connection that sends nothing is closed after `idle`; a request head must be complete
  // within `head` of the moment the server began waiting for it.
  std::chrono::milliseconds idle{5000};
  std::chrono::milliseconds head{10000};
  // One read of a body or one write of an answer may wait this long; a whole body must have
  // arrived within `body` of the end of its head (a small body much sooner).
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
  std::chrono::milliseconds body{120000};
};

struct Connection;

// The stream one request is read from and answered on. The HTTP library reads the head
// that is already buffered, and of the body no more than `allow_body` permits.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(Connection& connection, const ConnectionLimits& limits, size_t head_length);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

  // The head carried one of the proxy headers, whatever its value (the library drops
  // headers with an empty value).
  bool proxy_header() const { return proxy_header_; }
  // The request declares a body: a positive Content-Length or a Transfer-Encoding.
  bool declares_body() const { return content_length_ > 0 || chunked_; }
  uint64_t content_length() const { return content_length_; }
  bool chunked() const { return chunked_; }
  // Lets the library read up to `limit` bytes of body (framing of a chunked body included
  // up to the same amount again).
  void allow_body(size_t limit);
  // The connection closes after this answer.
  void close_after() { close_after_ = true; }

  // Whether the connection can carry another request after this one.
  bool reusable() const;

 private:
  friend class ConnectionLoop;
  bool wait(short events, std::chrono::milliseconds timeout) const;

  Connection& connection_;
  const ConnectionLimits& limits_;
  size_t head_length_;
  size_t consumed_ = 0;
  size_t budget_;
  std::chrono::steady_clock::time_point body_deadline_;
  uint64_t content_length_ = 0;
  bool chunked_ = false;
  bool proxy_header_ = false;
  bool close_after_ = false;
  bool broken_ = false;
};

// The stream of the request the calling worker is serving, or nothing outside a request.
RequestStream* current_request_stream();

// How a complete head looks on the wire; set in the stream before the library parses it.
struct HeadFacts {
  bool proxy_header = false;
  bool chunked = false;
  bool bad_framing = false;  // two different lengths, or a length and a transfer-encoding
  uint64_t content_length = 0;
};
HeadFacts inspect_head(std::string_view head);

// Where a request head ends in `buffer` (the index just past its blank line), or npos.
size_t head_end(std::string_view buffer);

class ConnectionLoop {
 public:
  // Serves one request read from `stream`; `last` asks for the connection to close after it.
  // Answers false when the connection is broken.
  using Handler = std::function<bool(RequestStream& stream, bool last)>;

  ConnectionLoop(int listener, ConnectionLimits limits, Handler handler);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Serves until `stop` or a failure of the listening socket; answers the failure's text, or
  // an empty text after `stop`. Requests in progress finish before it returns.
  std::string run();
  // Stops accepting, closes every connection that waits for a request, and lets requests in
  // progress finish; their connections close after the answer. A connection is never
  // answered again once this returns. Safe before, during and after `run`.
  void stop();

 private:
  struct Peer {
    size_t connections = 0;
    size_t busy = 0;
    std::deque<std::shared_ptr<Connection>> waiting;
  };

  enum class Next { Ready, Park, Refuse, Close };

  void accept_all();
  void read_head(const std::shared_ptr<Connection>& connection);
  void expire_heads();
  // Answers a head over the limits with a fixed status and closes the connection.
  void refuse(const std::shared_ptr<Connection>& connection, std::string_view status);
  // With a complete head in the buffer: to a worker, or to the peer's queue.
  void dispatch_locked(const std::shared_ptr<Connection>& connection);
  // Back to the head reader, to wait for the connection's next request.
  void park_locked(const std::shared_ptr<Connection>& connection);
  void close_locked(const std::shared_ptr<Connection>& connection);
  void release_worker_locked(const std::string& address);
  void work();
  void serve(std::shared_ptr<Connection> connection);
  // Whether the next head is complete in the buffer, or becomes so within `wait`.
  Next await_head(Connection& connection, std::chrono::milliseconds wait);

  int listener_;
  ConnectionLimits limits_;
  Handler handler_;
  int epoll_ = -1;
  int wake_ = -1;

  std::mutex mutex_;
  std::condition_variable ready_signal_;
  bool stopping_ = false;
  bool accepting_paused_ = false;
  bool listener_failed_ = false;
  std::string listener_error_;
  std::chrono::steady_clock::time_point resume_accepting_;
  std::unordered_map<int, std::shared_ptr<Connection>> connections_;
  std::unordered_map<std::string, Peer> peers_;
  std::deque<std::shared_ptr<Connection>> ready_;
  std::vector<std::thread> workers_;
};

}  // namespace velk::lan_share
