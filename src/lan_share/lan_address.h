// Which addresses count as the local network, and the host's own address on it.
#pragma once

#include <string>
#include <string_view>

#include "common/command_args.h"

namespace velk::lan_share {

// 10/8, 127/8, 172.16/12, 192.168/16, 169.254/16, ::1, fc00::/7 and fe80::/10.
// Text that is no address is not private.
bool is_private_lan_ip(std::string_view address);

// The source IPv4 address of the default route, from the kernel's routing table.
common::Result<std::string> default_route_ipv4();

}  // namespace velk::lan_share
