/*
 * Decides whether an address lies in a local range, and asks the kernel over netlink which IPv4
 * address the host uses on its default route. default_route_ipv4 dumps the routes and picks the
 * main table's default with the lowest priority value; if that route names no source, a second
 * lookup towards its gateway supplies one. Both requests are built by route_request, sent by
 * exchange and read by parse_route. No state is kept between calls.
 */
#include "lan_share/lan_address.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "files/file_rules.h"

namespace velk::lan_share {

bool is_private_lan_ip(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    uint32_t a = ntohl(v4.s_addr);
    auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xAC100000, 12) ||
           in(0xC0A80000, 16) || in(0xA9FE0000, 16);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if ((v6.s6_addr[0] & 0xFE) == 0xFC) return true;                            // fc00::/7
    if (v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80) return true;  // fe80::/10
  }
  return false;
}

namespace {

// Owns the descriptor for one exchange, so each return path there closes it.
class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Sent to the kernel as one run of bytes, so the order of the fields matters. `attributes` is room
// for what a caller appends after the route.
struct RouteRequest {
  nlmsghdr header;
  rtmsg route;
  char attributes[64];
};

struct RouteInfo {
  bool is_default = false;
  uint32_t table = 0;
  // Stays 0 when the route has no priority attribute, which ranks it ahead of routes with a higher
  // value.
  uint32_t priority = 0;
  std::optional<in_addr> gateway, preferred_source;
};

RouteInfo parse_route(const nlmsghdr* message) {
  RouteInfo info;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
  info.is_default = route->rtm_family == AF_INET && route->rtm_dst_len == 0;
  // rtm_table has only 8 bits; an RTA_TABLE attribute, when present, replaces it with the full
  // 32-bit number.
  info.table = route->rtm_table;
  int length = static_cast<int>(RTM_PAYLOAD(message));
  // RTA_NEXT lowers `length` as it moves on, and RTA_OK stops the walk once no whole attribute is
  // left.
  for (const rtattr* attr = RTM_RTA(route); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    in_addr address{};
    switch (attr->rta_type) {
      case RTA_TABLE: std::memcpy(&info.table, RTA_DATA(attr), sizeof info.table); break;
      case RTA_PRIORITY: std::memcpy(&info.priority, RTA_DATA(attr), sizeof info.priority); break;
      case RTA_GATEWAY:
        std::memcpy(&address, RTA_DATA(attr), sizeof address);
        info.gateway = address;
        break;
      case RTA_PREFSRC:
        std::memcpy(&address, RTA_DATA(attr), sizeof address);
        info.preferred_source = address;
        break;
      default: break;
    }
  }
  return info;
}

// Sends one request and hands every answer message to `each` until the kernel is done.
common::Result<void> exchange(RouteRequest& request, const std::function<void(const nlmsghdr*)>& each) {
  NetlinkSocket socket;
  if (socket.fd() < 0) return std::unexpected(files::os_error_text(errno));
  // The port id stays zero, which addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(socket.fd(), &request, request.header.nlmsg_len, 0,
             reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::unexpected(files::os_error_text(errno));
  std::vector<char> buffer(1 << 16);
  // A dump arrives as several datagrams closed by NLMSG_DONE, while a single lookup is answered by
  // one, so only a dump goes back to recv.
  const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
  for (;;) {
    ssize_t n = recv(socket.fd(), buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::os_error_text(errno));
    }
    int length = static_cast<int>(n);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_type == NLMSG_DONE) return {};
      if (message->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // Zero is a plain acknowledgement. Otherwise the field holds a negative errno, hence the
        // change of sign below.
        if (error->error == 0) return {};
        return std::unexpected(files::os_error_text(-error->error));
      }
      if (message->nlmsg_type == RTM_NEWROUTE) each(message);
    }
    if (!dump) return {};
  }
}

RouteRequest route_request(uint16_t flags) {
  RouteRequest request{};
  // Covers the header and the route only, so the attribute space is not sent until a caller raises
  // this length.
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_INET;
  return request;
}

std::string address_text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

common::Result<std::string> default_route_ipv4() {
  auto dump = route_request(NLM_F_DUMP);
  std::optional<RouteInfo> best;
  auto listed = exchange(dump, [&](const nlmsghdr* message) {
    RouteInfo info = parse_route(message);
    if (!info.is_default || info.table != RT_TABLE_MAIN) return;
    // Of priorities 100 and 600 the route with 100 is kept; on a tie the first one listed stays.
    if (!best || info.priority < best->priority) best = info;
  });
  if (!listed) return std::unexpected(listed.error());
  if (!best) return std::unexpected(std::string("no default route"));
  if (best->preferred_source) return address_text(*best->preferred_source);
  if (!best->gateway) return std::unexpected(std::string("the default route has no gateway"));

  // The kernel names the source it would use for the gateway.
  auto get = route_request(0);
  // The attribute goes right behind the route, at byte 28 (16 of header and 12 of route). With its
  // 8 bytes the message grows to 36, and nlmsg_len must be raised to match or the kernel would not
  // see it.
  rtattr* attr = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&get) + NLMSG_ALIGN(get.header.nlmsg_len));
  attr->rta_type = RTA_DST;
  attr->rta_len = RTA_LENGTH(sizeof(in_addr));
  std::memcpy(RTA_DATA(attr), &*best->gateway, sizeof(in_addr));
  get.header.nlmsg_len = NLMSG_ALIGN(get.header.nlmsg_len) + RTA_ALIGN(attr->rta_len);
  // All 32 bits count: the lookup is for the gateway itself, not for a network.
  get.route.rtm_dst_len = 32;
  std::optional<in_addr> source;
  auto got = exchange(get, [&](const nlmsghdr* message) {
    if (auto info = parse_route(message); info.preferred_source) source = info.preferred_source;
  });
  if (!got) return std::unexpected(got.error());
  if (!source) return std::unexpected(std::string("the default route has no source address"));
  return address_text(*source);
}

}  // namespace velk::lan_share
