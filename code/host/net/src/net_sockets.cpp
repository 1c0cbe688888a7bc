// POSIX datagram sockets.
#include "host/net_sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Host
{

// Converts between SNetAddress and the system's sockaddr forms, and runs non-blocking UDP sockets
// on top of that. CPosixSocketLayer::Open has OpenBound create, configure and bind a descriptor,
// then hands it to a CPosixSocket, which owns it until destruction. Receive and Send both
// translate addresses on the way through, and Receive drains the kernel's error queue first so
// that a refused peer is reported ahead of waiting data. The bound address is kept beside the
// descriptor, so Reopen can bind the same port again.
bool operator==(const SNetAddress& a, const SNetAddress& b)
{
	return a.family == b.family && a.port == b.port && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool operator<(const SNetAddress& a, const SNetAddress& b)
{
	if (a.family != b.family)
		return a.family < b.family;
	const int order = std::memcmp(a.bytes, b.bytes, sizeof a.bytes);
	if (order != 0)
		return order < 0;
	return a.port < b.port;
}

SNetAddress LoopbackAddress(NetFamily family, uint16_t port)
{
	SNetAddress address;
	address.family = family;
	address.port = port;
	if (family == NetFamily::V4)
	{
		address.bytes[0] = 127;
		address.bytes[3] = 1;
	}
	else if (family == NetFamily::V6)
		address.bytes[15] = 1;
	return address;
}

SNetAddress AnyAddress(NetFamily family, uint16_t port)
{
	SNetAddress address;
	address.family = family;
	address.port = port;
	return address;
}

SNetAddress Ipv4Address(uint32_t hostOrder, uint16_t port)
{
	SNetAddress address;
	address.family = NetFamily::V4;
	address.port = port;
	// The highest byte goes first: 0x7f000001 gives 127, 0, 0, 1.
	address.bytes[0] = static_cast<uint8_t>(hostOrder >> 24);
	address.bytes[1] = static_cast<uint8_t>(hostOrder >> 16);
	address.bytes[2] = static_cast<uint8_t>(hostOrder >> 8);
	address.bytes[3] = static_cast<uint8_t>(hostOrder);
	return address;
}

namespace NetSocketsDetail
{
namespace
{

// Answers the length of the filled structure, or 0 for a family of None, which callers treat as
// failure. Only the port is swapped, since the address bytes are already in network order.
socklen_t ToSockaddr(const SNetAddress& address, sockaddr_storage& out)
{
	std::memset(&out, 0, sizeof out);
	if (address.family == NetFamily::V4)
	{
		sockaddr_in& in = reinterpret_cast<sockaddr_in&>(out);
		in.sin_family = AF_INET;
		in.sin_port = htons(address.port);
		std::memcpy(&in.sin_addr, address.bytes, 4);
		return sizeof in;
	}
	if (address.family == NetFamily::V6)
	{
		sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(out);
		in6.sin6_family = AF_INET6;
		in6.sin6_port = htons(address.port);
		std::memcpy(&in6.sin6_addr, address.bytes, 16);
		return sizeof in6;
	}
	return 0;
}

// A family other than IPv4 or IPv6 gives a default address, with family None and port 0.
SNetAddress FromSockaddr(const sockaddr_storage& in)
{
	SNetAddress address;
	if (in.ss_family == AF_INET)
	{
		const sockaddr_in& v4 = reinterpret_cast<const sockaddr_in&>(in);
		address.family = NetFamily::V4;
		address.port = ntohs(v4.sin_port);
		std::memcpy(address.bytes, &v4.sin_addr, 4);
	}
	else if (in.ss_family == AF_INET6)
	{
		const sockaddr_in6& v6 = reinterpret_cast<const sockaddr_in6&>(in);
		address.family = NetFamily::V6;
		address.port = ntohs(v6.sin6_port);
		std::memcpy(address.bytes, &v6.sin6_addr, 16);
	}
	return address;
}

// A bound, non-blocking socket descriptor; -1 when the system refused.
int OpenBound(const SNetAddress& local, SNetAddress& bound)
{
	sockaddr_storage storage;
	const socklen_t length = ToSockaddr(local, storage);
	if (length == 0)
		return -1;
	const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	// The host's answers that a datagram was refused (no socket at that port) are queued for Receive to report.
	const int on = 1;
	// These options are set before bind: IPV6_V6ONLY cannot be changed afterwards. It keeps IPv4
	// traffic off the IPv6 socket, so an IPv4 socket can hold the same port number.
	if (local.family == NetFamily::V6)
	{
		::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
		::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
	}
	else
	{
		// A LAN server search is sent to the broadcast address.
		::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
		::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
	}
	if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0)
	{
		::close(fd);
		return -1;
	}
	// When port 0 was asked for, only the kernel knows the chosen port, so the address is read
	// back. `bound` is written on success alone.
	sockaddr_storage actual;
	socklen_t actualLength = sizeof actual;
	if (::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actualLength) != 0)
	{
		::close(fd);
		return -1;
	}
	bound = FromSockaddr(actual);
	return fd;
}

class CPosixSocket final : public IDatagramSocket
{
public:
	// Takes ownership of `fd`.
	CPosixSocket(int fd, const SNetAddress& bound) : m_fd(fd), m_bound(bound) {}
	~CPosixSocket() override
	{
		if (m_fd >= 0)
			::close(m_fd);
	}
	// A copy would close the same descriptor twice, and by then its number could belong to another
	// open file.
	CPosixSocket(const CPosixSocket&) = delete;
	CPosixSocket& operator=(const CPosixSocket&) = delete;

	int Receive(uint8_t* buffer, int capacity, SNetAddress& sender) override
	{
		if (m_fd < 0)
			return kSocketError;
		if (TakeRefusal(sender))
			return kPeerRefused;
		sockaddr_storage from;
		socklen_t fromLength = sizeof from;
		const ssize_t got = ::recvfrom(m_fd, buffer, static_cast<size_t>(capacity > 0 ? capacity : 0), MSG_TRUNC,
		                               reinterpret_cast<sockaddr*>(&from), &fromLength);
		if (got < 0)
		{
			// An interrupted call counts as nothing waiting; the datagram, if there is one, stays
			// queued for the next Receive.
			if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
				return kNothingWaiting;
			// A refusal that came in since the error queue was read.
			return TakeRefusal(sender) ? kPeerRefused : kSocketError;
		}
		sender = FromSockaddr(from);
		// MSG_TRUNC answers the datagram's real length; what was taken is at most the capacity.
		return got > capacity ? capacity : static_cast<int>(got);
	}

	bool Send(const uint8_t* data, int length, const SNetAddress& to) override
	{
		sockaddr_storage storage;
		const socklen_t addressLength = ToSockaddr(to, storage);
		if (m_fd < 0 || addressLength == 0 || length < 0)
			return false;
		const ssize_t sent = ::sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
		                              reinterpret_cast<const sockaddr*>(&storage), addressLength);
		// An empty datagram is valid: length 0 succeeds when sendto answers 0.
		return sent == length;
	}

	// The old descriptor is closed first because it still holds the port. After a failure m_fd is
	// -1, so Receive and Send fail at once, but m_bound is kept and Reopen can be tried again.
	bool Reopen() override
	{
		if (m_fd >= 0)
			::close(m_fd);
		SNetAddress bound;
		m_fd = OpenBound(m_bound, bound);
		return m_fd >= 0;
	}

	SNetAddress LocalAddress() const override { return m_bound; }

private:
	// Takes the socket's error queue until a refusal: the host of an address this socket sent to answered that no
	// socket listens at that port. The queue's entry names the datagram's destination. Other entries (a host or
	// network out of reach, which may pass) are dropped.
	bool TakeRefusal(SNetAddress& peer)
	{
		// Each turn removes one entry, and the loop ends when recvmsg fails, as it does on an
		// empty queue. It stops at the first refusal, leaving later ones for the next Receive.
		for (;;)
		{
			sockaddr_storage to;
			alignas(cmsghdr) char control[512];
			uint8_t ignored[1];
			iovec part{ignored, sizeof ignored};
			// Rebuilt every turn, because recvmsg overwrites the name and control lengths with
			// what it actually filled in.
			msghdr message{};
			message.msg_name = &to;
			message.msg_namelen = sizeof to;
			message.msg_iov = &part;
			message.msg_iovlen = 1;
			message.msg_control = control;
			message.msg_controllen = sizeof control;
			if (::recvmsg(m_fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
				return false;
			for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header))
			{
				const bool v4 = header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_RECVERR;
				const bool v6 = header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_RECVERR;
				if (!v4 && !v6)
					continue;
				sock_extended_err error;
				// Copied out, as control data is not guaranteed to be aligned for the structure.
				std::memcpy(&error, CMSG_DATA(header), sizeof error);
				if (error.ee_errno == ECONNREFUSED && message.msg_namelen > 0)
				{
					peer = FromSockaddr(to);
					return true;
				}
			}
		}
	}

	int m_fd;
	SNetAddress m_bound;
};

} // namespace
} // namespace NetSocketsDetail

std::unique_ptr<IDatagramSocket> CPosixSocketLayer::Open(const SNetAddress& local)
{
	SNetAddress bound;
	const int fd = NetSocketsDetail::OpenBound(local, bound);
	if (fd < 0)
		return nullptr;
	return std::make_unique<NetSocketsDetail::CPosixSocket>(fd, bound);
}

} // namespace Host
