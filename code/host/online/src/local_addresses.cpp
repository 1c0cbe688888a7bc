// The machine's IPv4 addresses.
#include "host/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "host/online_client.h"

namespace Host::Online
{

// Gathers the interfaces' IPv4 addresses as text, loopback included, and leaves the filtering to
// UsableAddresses, so the result is never empty.
std::vector<std::string> LocalAddresses()
{
	std::vector<std::string> found;
	ifaddrs* list = nullptr;
	// Without the list (no interfaces can be read) only the loopback is kept.
	if (::getifaddrs(&list) == 0)
	{
		for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
		{
			// An interface without an address has a null pointer here, so that test comes before
			// the family is read.
			if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
				continue;
			char text[INET_ADDRSTRLEN] = {};
			const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
			if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
				found.emplace_back(text);
		}
		::freeifaddrs(list);
	}
	return UsableAddresses(found);
}

std::vector<std::string> UsableAddresses(const std::vector<std::string>& found)
{
	std::vector<std::string> usable;
	for (const std::string& address : found)
		if (address != "0.0.0.0")
			usable.push_back(address);
	if (usable.empty())
		usable.emplace_back("127.0.0.1");
	return usable;
}

// Takes the service's address in host order, so its first octet is the top byte: 0x7f000001 >> 24
// is 127. Local texts that do not parse are skipped.
uint32_t CommonAddress(const std::vector<std::string>& local, uint32_t serviceAddress)
{
	constexpr uint32_t kLoopback = 0x7f000001;
	if ((serviceAddress >> 24) == 127)
		return kLoopback;
	for (const std::string& text : local)
		if (const std::optional<uint32_t> address = ParseIpv4(text); address && (*address >> 24) != 127)
			return *address;
	return kLoopback;
}

} // namespace Host::Online
