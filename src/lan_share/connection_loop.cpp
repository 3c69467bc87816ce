/*
 * Serves HTTP connections with one epoll thread and a fixed pool of workers. The thread in run()
 * accepts sockets and collects bytes until a request head is complete, then queues the connection
 * for a worker, which runs the handler on a RequestStream over the same buffer. Afterwards the
 * worker takes the next request, parks the connection back in epoll, or closes it. The connection
 * table, per-address counts, queues and states are shared under mutex_, and methods ending in
 * _locked expect it to be held. A connection's buffer has no lock of its own: its state decides
 * which thread may touch it.
 */
#include "lan_share/connection_loop.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velk::lan_share {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// In Head the loop thread owns the connection and epoll watches it; in Queued it waits for a
// worker, and in Busy a worker owns it, both outside epoll. State changes after registration
// happen under mutex_, which is what makes the unlocked use of buffer and offset by the current
// owner possible.
struct Connection {
  enum class State { Head, Queued, Busy };
  int fd = -1;
  std::string peer;
  int peer_port = 0;
  std::string local_ip;
  int local_port = 0;
  // Bytes received and not yet consumed: buffer[offset..].
  std::string buffer;
  size_t offset = 0;
  State state = State::Head;
  // Set on accept and on parking, not when bytes arrive, so a head trickling in byte by byte
  // cannot extend its time.
  Clock::time_point wait_started;
  size_t served = 0;

  // The view points into buffer and is invalid after compact(), an append or a read that refills
  // the buffer.
  std::string_view pending() const {
    return std::string_view(buffer).substr(offset);
  }
  void compact() {
    if (offset == 0) return;
    buffer.erase(0, offset);
    offset = 0;
  }
};

namespace {

// Set only while the handler runs on this worker thread, so current_request_stream() gives null
// elsewhere.
thread_local RequestStream* t_stream = nullptr;

constexpr size_t kReadChunk = 16384;
// A worker that answered a request waits this long for the next one on the same
// connection before handing the connection back to the head reader.
constexpr milliseconds kLinger{2};
// Serves both as the epoll_wait timeout and as the interval between expiry sweeps, so a connection
// may outlive its limit by roughly this much.
constexpr milliseconds kSweep{250};
constexpr milliseconds kAcceptPause{100};

constexpr std::array<std::string_view, 5> kProxyHeaders = {
    "x-forwarded-for", "x-real-ip", "forwarded", "cf-connecting-ip", "true-client-ip"};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Never negative, since poll() takes a negative timeout as "wait forever". A deadline already
// passed gives 0, and the upper bound keeps the value within int.
int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1'000'000));
}

bool poll_one(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  while (true) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    // Errors and hang-ups also count as ready, so the caller's next recv or send is what discovers
    // them.
    return n > 0;
  }
}

// Why a head (complete, or the part received so far) is refused, as a status line; empty
// when it is within the limits.
std::string_view head_refusal(std::string_view head, const ConnectionLimits& limits) {
  constexpr std::string_view kTooLarge = "431 Request Header Fields Too Large";
  if (head.size() > limits.head_bytes) return kTooLarge;
  size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    size_t end = head.find('\n', start);
    // The line length includes its newline. An unfinished last line is measured as well, so a line
    // that never ends is refused as soon as it passes the limit.
    size_t length = (end == std::string_view::npos ? head.size() : end + 1) - start;
    if (first && length > limits.request_line_bytes) return "414 URI Too Long";
    if (!first && length > limits.header_line_bytes) return kTooLarge;
    if (end == std::string_view::npos) break;
    start = end + 1;
    first = false;
  }
  return {};
}

// Makes a single attempt that cannot block, because the loop thread calls this too. A lost answer
// is accepted, as callers close the connection right afterwards.
void send_fixed_answer(int fd, std::string_view status) {
  std::string answer = "HTTP/1.1 " + std::string(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::pair<std::string, int> address_text(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  // The numeric flags prevent name lookups, which could stall the accepting thread.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {std::string(), 0};
  return {host, std::atoi(service)};
}

}  // namespace

RequestStream* current_request_stream() { return t_stream; }

// Returns the head's length including the blank line, or npos while it is incomplete. Bare
// newlines are accepted as well as CRLF. For "GET / HTTP/1.1\r\n\r\n" the first newline is at 15,
// followed by \r\n, so the result is 18, the full length.
size_t head_end(std::string_view buffer) {
  for (size_t at = buffer.find('\n'); at != std::string_view::npos;
       at = buffer.find('\n', at + 1)) {
    if (at + 1 < buffer.size() && buffer[at + 1] == '\n') return at + 2;
    if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

HeadFacts inspect_head(std::string_view head) {
  HeadFacts facts;
  bool has_length = false;
  // Starting at the first newline skips the request line. From there, start is the newline before
  // the line being examined, and becomes npos after the last one.
  size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 < head.size()) {
    size_t end = head.find('\n', start + 1);
    std::string_view line = head.substr(start + 1, end == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : end - start - 1);
    start = end;
    size_t colon = line.find(':');
    // This also passes over the closing blank line, which has no colon.
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    for (auto proxy : kProxyHeaders)
      if (iequals(name, proxy)) facts.proxy_header = true;
    if (iequals(name, "transfer-encoding")) facts.chunked = true;
    if (iequals(name, "content-length")) {
      uint64_t length = 0;
      // Eighteen digits stay below 2^64, so an accepted length cannot overflow. An empty, signed
      // or longer value is marked as bad framing.
      bool digits = !value.empty() && value.size() <= 18;
      for (char c : value) {
        if (c < '0' || c > '9') digits = false;
        length = length * 10 + static_cast<uint64_t>(c - '0');
      }
      // Repeated lengths are tolerated only when equal: 5 and 5 pass, 5 and 7 are bad framing.
      if (!digits || (has_length && length != facts.content_length)) facts.bad_framing = true;
      has_length = true;
      facts.content_length = digits ? length : 0;
    }
  }
  // With both a chunked body and a length, the end of the request is ambiguous, and so is the
  // start of the next one.
  if (facts.chunked && has_length) facts.bad_framing = true;
  return facts;
}

// ---------------------------------------------------------------------------------------
// RequestStream

RequestStream::RequestStream(Connection& connection, const ConnectionLimits& limits,
                             size_t head_length)
    : connection_(connection),
      limits_(limits),
      head_length_(head_length),
      budget_(head_length),
      body_deadline_(Clock::now() + limits.body) {}

bool RequestStream::wait(short events, milliseconds timeout) const {
  return poll_one(connection_.fd, events, static_cast<int>(timeout.count()));
}

bool RequestStream::is_readable() const {
  // Reaching the budget counts as the end of the request, even if bytes of a following request are
  // already buffered.
  if (broken_ || consumed_ >= budget_) return false;
  if (!connection_.pending().empty()) return true;
  return wait(POLLIN, std::min(limits_.read, milliseconds(millis_left(body_deadline_))));
}

bool RequestStream::is_writable() const { return !broken_ && wait(POLLOUT, limits_.write); }

ssize_t RequestStream::read(char* ptr, size_t size) {
  if (broken_) return -1;
  // Limits the read to this request. Pipelined bytes beyond the budget stay in the buffer for the
  // next one.
  size = std::min(size, budget_ - consumed_);
  if (size == 0) return 0;
  Connection& c = connection_;
  if (c.pending().empty()) {
    c.buffer.clear();
    c.offset = 0;
    // The shorter of two limits applies: the pause allowed for one read and the time left for the
    // whole body. With 5 s of body time left, a 30 s read limit shrinks to 5 s.
    const milliseconds timeout =
        std::min(limits_.read, milliseconds(millis_left(body_deadline_)));
    if (timeout.count() <= 0 || !wait(POLLIN, timeout)) {
      broken_ = true;
      return -1;
    }
    // Receives a full chunk however little was asked for; the excess stays pending and is handed
    // out by later reads.
    c.buffer.resize(kReadChunk);
    ssize_t n;
    do {
      n = ::recv(c.fd, c.buffer.data(), kReadChunk, 0);
    } while (n < 0 && errno == EINTR);
    c.buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n <= 0) {
      broken_ = true;
      // The peer closing early returns 0 like an ordinary end, but broken_ is set, so later reads
      // fail and the connection is not reused.
      return n == 0 ? 0 : -1;
    }
  }
  const size_t n = std::min(size, c.buffer.size() - c.offset);
  std::memcpy(ptr, c.buffer.data() + c.offset, n);
  c.offset += n;
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

// Sends everything or fails. The write limit applies to each stall, not to the whole answer, so a
// slow client that keeps taking data is not cut off. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE.
ssize_t RequestStream::write(const char* ptr, size_t size) {
  if (broken_) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(connection_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, limits_.write))
      continue;
    broken_ = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.peer;
  port = connection_.peer_port;
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.local_ip;
  port = connection_.local_port;
}

socket_t RequestStream::socket() const { return connection_.fd; }

// Until this is called the budget covers just the head, so body reads return 0. The time allowance
// is in milliseconds: a limit of 1 MiB gives 10000 + 1048576 / 256 = 14096 ms, capped by
// limits_.body.
void RequestStream::allow_body(size_t limit) {
  // A small body has little time to arrive: ten seconds and one more per 256 KiB allowed.
  body_deadline_ = Clock::now() + std::min(limits_.body, milliseconds(10000 + limit / 256));
  // The chunked total is unknown in advance, so the budget leaves room for chunk sizes and line
  // ends on top of the data.
  if (chunked_)
    budget_ = head_length_ + 2 * limit + 4096;
  else
    budget_ = head_length_ + static_cast<size_t>(std::min<uint64_t>(content_length_, limit));
}

bool RequestStream::reusable() const {
  // Unread body bytes would be parsed as the next request head, so exactly the head and declared
  // body must be consumed. With a length of 5000 and a limit of 1000, reading stops at 1000 and
  // the connection is not reused.
  return !broken_ && !close_after_ && !chunked_ && consumed_ == head_length_ + content_length_;
}

// ---------------------------------------------------------------------------------------
// ConnectionLoop

ConnectionLoop::ConnectionLoop(int listener, ConnectionLimits limits, Handler handler)
    : listener_(listener), limits_(std::move(limits)), handler_(std::move(handler)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// run() must have returned before destruction, since this closes the descriptors it works on.
ConnectionLoop::~ConnectionLoop() {
  stop();
  if (listener_ >= 0) ::close(listener_);
  if (epoll_ >= 0) ::close(epoll_);
  if (wake_ >= 0) ::close(wake_);
}

void ConnectionLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    // run() also sets this flag when it ends, so the destructor's call does nothing after a
    // finished run.
    if (stopping_) return;
    stopping_ = true;
    // The port is released at once; the head reader closes the socket itself.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    // Busy connections are left alone so their answers can finish. The others are shut down rather
    // than closed, because their owner still uses the descriptor and a closed number could be
    // reassigned.
    for (auto& [fd, connection] : connections_)
      if (connection->state != Connection::State::Busy) ::shutdown(fd, SHUT_RDWR);
  }
  ready_signal_.notify_all();
  if (wake_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
}

// Blocks until stop() or a fatal error. Returns an empty string for a requested stop and the
// reason for a failure.
std::string ConnectionLoop::run() {
  if (epoll_ < 0 || wake_ < 0) return "the connection loop could not start";
  {
    std::lock_guard lock(mutex_);
    // stop() may come before run(); then no worker is started and the listener is simply closed.
    if (stopping_) {
      ::close(listener_);
      listener_ = -1;
      return {};
    }
  }
  int flags = fcntl(listener_, F_GETFL);
  fcntl(listener_, F_SETFL, flags | O_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
  event.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  workers_.reserve(limits_.workers);
  for (size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });

  std::string failure;
  std::array<epoll_event, 64> events;
  auto next_sweep = Clock::now() + kSweep;
  while (failure.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // Checked once per pass, so on an otherwise idle loop the 100 ms pause can last until
      // epoll_wait times out at 250 ms.
      if (accepting_paused_ && Clock::now() >= resume_accepting_) {
        accepting_paused_ = false;
        epoll_event listen{};
        listen.events = EPOLLIN;
        listen.data.fd = listener_;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &listen);
      }
    }
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                       static_cast<int>(kSweep.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = std::string("waiting for connections failed: ") + std::strerror(errno);
      break;
    }
    for (int i = 0; i < n && failure.empty(); ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == wake_) {
        // Reading resets the eventfd counter; otherwise epoll would report it again on each pass.
        uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
      } else if (fd == listener_) {
        accept_all();
        std::lock_guard lock(mutex_);
        // stop() shuts the listener down, which makes accept fail as well; that is not reported as
        // a failure.
        if (!stopping_ && listener_failed_) failure = listener_error_;
      } else {
        std::shared_ptr<Connection> connection;
        {
          std::lock_guard lock(mutex_);
          auto it = connections_.find(fd);
          // An event can be stale: a worker may have closed descriptor 12 and accept_all() reused
          // the number within the same batch. The new connection's read then just finds nothing,
          // as its socket does not block.
          if (it != connections_.end() && it->second->state == Connection::State::Head)
            connection = it->second;
        }
        if (connection) read_head(connection);
      }
    }
    if (Clock::now() >= next_sweep) {
      expire_heads();
      next_sweep = Clock::now() + kSweep;
    }
  }

  // Ending: nothing new is served; requests in progress finish on their workers.
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Collected first because close_locked() erases from connections_, which would invalidate the
    // iteration.
    std::vector<std::shared_ptr<Connection>> idle;
    for (auto& [fd, connection] : connections_)
      if (connection->state == Connection::State::Head) idle.push_back(connection);
    for (auto& connection : idle) close_locked(connection);
    for (auto& [address, peer] : peers_) {
      // The list is cleared only after the loop: close_locked() drops a peer only when nothing is
      // waiting, so the entry being walked stays in place.
      for (auto& connection : peer.waiting) close_locked(connection);
      peer.waiting.clear();
    }
  }
  ready_signal_.notify_all();
  // Workers drain ready_ before they exit; serve() sees stopping_ and closes those connections
  // without calling the handler.
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  {
    std::lock_guard lock(mutex_);
    ::close(listener_);
    // Changed under the lock because stop() tests it from other threads; -1 also keeps the
    // destructor from closing it twice.
    listener_ = -1;
  }
  return failure;
}

void ConnectionLoop::accept_all() {
  // Accepts until the backlog is empty, relying on run() having made the listener non-blocking.
  while (true) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      std::lock_guard lock(mutex_);
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory: wait a moment instead of spinning on the listener.
        accepting_paused_ = true;
        resume_accepting_ = Clock::now() + kAcceptPause;
        // The listener stays readable while connections wait, so its event mask is emptied; they
        // remain in the kernel's backlog until run() restores EPOLLIN.
        epoll_event none{};
        none.data.fd = listener_;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &none);
        return;
      }
      listener_failed_ = true;
      listener_error_ = std::string("accepting a connection failed: ") + std::strerror(errno);
      return;
    }
    auto [peer, peer_port] = address_text(address, length);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->peer = std::move(peer);
    connection->peer_port = peer_port;
    connection->wait_started = Clock::now();
    {
      std::lock_guard lock(mutex_);
      Peer& load = peers_[connection->peer];
      if (stopping_ || connections_.size() >= limits_.connections ||
          load.connections >= limits_.connections_per_peer) {
        // The lookup above creates an entry for a new address, so it is removed again when the
        // connection is turned away; otherwise refused addresses would pile up.
        if (load.connections == 0 && load.busy == 0) peers_.erase(connection->peer);
        ::close(fd);
        continue;
      }
      ++load.connections;
      connections_[fd] = connection;
    }
    int yes = 1;
    // Small answers go out at once instead of being held back by Nagle's algorithm.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_storage local{};
    socklen_t local_length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0)
      std::tie(connection->local_ip, connection->local_port) = address_text(local, local_length);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
}

void ConnectionLoop::read_head(const std::shared_ptr<Connection>& connection) {
  Connection& c = *connection;
  char chunk[kReadChunk];
  while (true) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c.compact();
      c.buffer.append(chunk, static_cast<size_t>(n));
      // A short read usually means the socket is drained. Stopping early loses nothing, because
      // epoll is level-triggered and reports remaining bytes again.
      if (static_cast<size_t>(n) < sizeof chunk || c.buffer.size() > limits_.head_bytes) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    std::lock_guard lock(mutex_);
    close_locked(connection);
    return;
  }
  const std::string_view pending = c.pending();
  const size_t end = head_end(pending);
  // Once the head is complete only its own bytes are measured, so body bytes that arrived with it
  // do not count against the head limits.
  const std::string_view status =
      head_refusal(end == std::string_view::npos ? pending : pending.substr(0, end), limits_);
  if (!status.empty()) return refuse(connection, status);
  if (end == std::string_view::npos) return;
  // Unwatched before the handover, so the loop thread cannot read the socket while a worker uses
  // the buffer.
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  std::lock_guard lock(mutex_);
  c.state = Connection::State::Queued;
  dispatch_locked(connection);
}

void ConnectionLoop::expire_heads() {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Connection>> expired;
  for (auto& [fd, connection] : connections_) {
    if (connection->state != Connection::State::Head) continue;
    // A connection that has sent nothing of its next request gets the idle limit; one with a
    // partial head gets the head limit. Both are counted from the same start.
    const auto limit = connection->pending().empty() ? limits_.idle : limits_.head;
    if (now - connection->wait_started >= limit) expired.push_back(connection);
  }
  for (auto& connection : expired) close_locked(connection);
}

void ConnectionLoop::refuse(const std::shared_ptr<Connection>& connection,
                            std::string_view status) {
  send_fixed_answer(connection->fd, status);
  std::lock_guard lock(mutex_);
  close_locked(connection);
}

void ConnectionLoop::dispatch_locked(const std::shared_ptr<Connection>& connection) {
  if (stopping_) return close_locked(connection);
  connection->state = Connection::State::Queued;
  Peer& peer = peers_[connection->peer];
  // busy counts slots from the moment of queueing, not from when a worker picks the connection up,
  // so one address cannot fill ready_. With workers_per_peer at 2, five complete heads from one
  // address put two in ready_ and three in waiting.
  if (peer.busy < limits_.workers_per_peer) {
    ++peer.busy;
    ready_.push_back(connection);
    ready_signal_.notify_one();
  } else {
    peer.waiting.push_back(connection);
  }
}

// Expects an incomplete head in the buffer: bytes already received raise no epoll event, so a
// complete one would sit unserved. Bytes that arrive just before the socket is added are still
// reported.
void ConnectionLoop::park_locked(const std::shared_ptr<Connection>& connection) {
  if (stopping_) return close_locked(connection);
  connection->state = Connection::State::Head;
  connection->wait_started = Clock::now();
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = connection->fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->fd, &event);
}

void ConnectionLoop::close_locked(const std::shared_ptr<Connection>& connection) {
  auto it = connections_.find(connection->fd);
  // Makes a repeated close harmless, and protects a newer connection that has been given the same
  // descriptor number.
  if (it == connections_.end() || it->second != connection) return;
  if (connection->state == Connection::State::Head)
    epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->fd, nullptr);
  // The entry goes before the descriptor is closed, so a reused number cannot meet the old entry.
  connections_.erase(it);
  auto peer = peers_.find(connection->peer);
  if (peer != peers_.end()) {
    --peer->second.connections;
    if (peer->second.connections == 0 && peer->second.busy == 0 && peer->second.waiting.empty())
      peers_.erase(peer);
  }
  ::close(connection->fd);
}

// Gives up the worker slot `connection`'s peer held; the peer's next waiting connection
// takes it.
void ConnectionLoop::release_worker_locked(const std::string& address) {
  auto it = peers_.find(address);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  // The slot is freed first and then passed on: with a limit of 2 and one waiting, busy goes 2, 1,
  // 2.
  if (peer.busy > 0) --peer.busy;
  while (!peer.waiting.empty() && peer.busy < limits_.workers_per_peer) {
    auto next = std::move(peer.waiting.front());
    peer.waiting.pop_front();
    ++peer.busy;
    ready_.push_back(std::move(next));
    ready_signal_.notify_one();
  }
  if (peer.connections == 0 && peer.busy == 0 && peer.waiting.empty()) peers_.erase(it);
}

void ConnectionLoop::work() {
  while (true) {
    std::shared_ptr<Connection> connection;
    {
      std::unique_lock lock(mutex_);
      ready_signal_.wait(lock, [this] { return !ready_.empty() || stopping_; });
      // Reached with an empty queue only when stopping, so queued connections are still taken and
      // closed.
      if (ready_.empty()) return;
      connection = std::move(ready_.front());
      ready_.pop_front();
    }
    serve(connection);
  }
}

// Looks at the buffer before polling, so a pipelined request is found without waiting. The
// deadline covers the whole wait, and a partial head is parked with its bytes kept.
ConnectionLoop::Next ConnectionLoop::await_head(Connection& c, milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (true) {
    const std::string_view pending = c.pending();
    const size_t end = head_end(pending);
    if (!head_refusal(end == std::string_view::npos ? pending : pending.substr(0, end), limits_)
             .empty())
      return Next::Refuse;
    if (end != std::string_view::npos) return Next::Ready;
    const int left = millis_left(deadline);
    if (!poll_one(c.fd, POLLIN, left)) return Next::Park;
    char chunk[kReadChunk];
    ssize_t n;
    do {
      n = ::recv(c.fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return Next::Close;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Next::Park : Next::Close;
    c.compact();
    c.buffer.append(chunk, static_cast<size_t>(n));
  }
}

void ConnectionLoop::serve(std::shared_ptr<Connection> connection) {
  while (true) {
    Connection& c = *connection;
    {
      std::lock_guard lock(mutex_);
      // Checked before each request, so a stop lets the current answer finish but starts no other
      // on this connection.
      if (stopping_) {
        release_worker_locked(c.peer);
        return close_locked(connection);
      }
      c.state = Connection::State::Busy;
    }
    const std::string_view pending = c.pending();
    const size_t end = head_end(pending);
    // Connections arrive here only with a complete head, so end is a real position. The facts are
    // copied out now because the stream may overwrite the buffer behind pending.
    const HeadFacts facts = inspect_head(pending.substr(0, end));
    if (facts.bad_framing) {
      send_fixed_answer(c.fd, "400 Bad Request");
      std::lock_guard lock(mutex_);
      release_worker_locked(c.peer);
      return close_locked(connection);
    }
    RequestStream stream(c, limits_, end);
    stream.content_length_ = facts.content_length;
    stream.chunked_ = facts.chunked;
    stream.proxy_header_ = facts.proxy_header;
    ++c.served;
    // With a limit of 100, the hundredth request is flagged as last to the handler, and the
    // connection closes after it.
    const bool last = c.served >= limits_.requests_per_connection;
    t_stream = &stream;
    const bool answered = handler_(stream, last);
    t_stream = nullptr;
    // Reuse needs the handler's consent, requests left in the allowance, and a stream that ended
    // exactly at the request's end.
    Next next = answered && !last && stream.reusable() ? Next::Ready : Next::Close;
    if (next == Next::Ready) {
      c.compact();
      bool others_wait;
      {
        std::lock_guard lock(mutex_);
        auto peer = peers_.find(c.peer);
        others_wait = peer != peers_.end() && !peer->second.waiting.empty();
      }
      // The peer's other connections take turns with this one.
      next = await_head(c, others_wait ? milliseconds(0) : kLinger);
      if (next == Next::Ready && others_wait) {
        std::lock_guard lock(mutex_);
        c.state = Connection::State::Queued;
        // Releasing first hands the slot to the connection that has waited longest. With one slot
        // and B waiting, B enters ready_ and this connection goes to the back of waiting.
        release_worker_locked(c.peer);
        dispatch_locked(connection);
        return;
      }
    }
    if (next == Next::Ready) continue;
    if (next == Next::Refuse) send_fixed_answer(c.fd, "431 Request Header Fields Too Large");
    std::lock_guard lock(mutex_);
    // The slot is given back before parking or closing, since an idle connection must not hold
    // one.
    release_worker_locked(c.peer);
    if (next == Next::Park) return park_locked(connection);
    return close_locked(connection);
  }
}

}  // namespace velk::lan_share
