// The machine's IPv4 addresses, which the online layer hands to its network start and from which a hosted session's
// advertised address is chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Host::Online
{

// The machine's IPv4 addresses as dotted texts, in interface order (from getifaddrs), through UsableAddresses.
std::vector<std::string> LocalAddresses();
// The addresses kept of those found: every one but "0.0.0.0", in order; "127.0.0.1" when none is left.
std::vector<std::string> UsableAddresses(const std::vector<std::string>& found);
// The address a hosted session advertises (host order): the loopback when the service is reached on the loopback
// (every player is on this machine), otherwise the first local address that is not a loopback one (the loopback
// when there is none).
uint32_t CommonAddress(const std::vector<std::string>& local, uint32_t serviceAddress);

} // namespace Host::Online
