// Datagram sockets: the socket layer under the network transport.
//
// ISocketLayer brackets the system's socket library (start up, shut down) and opens datagram sockets bound to a
// local address; IDatagramSocket sends and receives whole datagrams without blocking. CPosixSocketLayer is the one
// over POSIX sockets (IPv4 and IPv6); tests put a layer of their own in its place (a simulated network that loses,
// duplicates and reorders datagrams).
//
// Thread use: a socket is used by one thread at a time (the network thread), under the transport's network lock.
// Failures are answers (false, null, a negative count), never exceptions.
#pragma once

#include <cstdint>
#include <memory>

namespace Host
{

enum class NetFamily : uint8_t
{
	None,
	V4,
	V6,
};

// An address and port. IPv4 addresses fill the first four bytes (network order), IPv6 all sixteen; the port is in
// host order. Ordered and compared bytewise so it can key maps.
struct SNetAddress
{
	NetFamily family = NetFamily::None;
	uint8_t bytes[16] = {};
	uint16_t port = 0;

	friend bool operator==(const SNetAddress& a, const SNetAddress& b);
	friend bool operator<(const SNetAddress& a, const SNetAddress& b);

	// The same host with another port.
	SNetAddress WithPort(uint16_t newPort) const
	{
		SNetAddress copy = *this;
		copy.port = newPort;
		return copy;
	}
};

// 127.0.0.1 or ::1 with the given port.
SNetAddress LoopbackAddress(NetFamily family, uint16_t port);
// The family's wildcard address (0.0.0.0 or ::) with the given port.
SNetAddress AnyAddress(NetFamily family, uint16_t port);
// An IPv4 address from its value in host order (0x7f000001 is 127.0.0.1).
SNetAddress Ipv4Address(uint32_t hostOrder, uint16_t port);

// Answers of IDatagramSocket::Receive.
inline constexpr int kNothingWaiting = -2;
inline constexpr int kSocketError = -1;
// The host of an address this socket sent to answered that no socket listens at that port: the peer is gone.
inline constexpr int kPeerRefused = -3;

class IDatagramSocket
{
public:
	virtual ~IDatagramSocket() = default;

	// Takes one waiting datagram into `buffer` (at most `capacity` bytes; a longer one is cut, the rest lost) and
	// names its sender. Answers the byte count, kNothingWaiting when none is waiting, kSocketError, or kPeerRefused
	// (with `sender` the address whose host refused an earlier datagram; no datagram is taken).
	virtual int Receive(uint8_t* buffer, int capacity, SNetAddress& sender) = 0;
	// Sends one datagram (IPv4 sockets may send to a broadcast address); false when the system refused it (the
	// datagram is lost, as datagrams may be).
	virtual bool Send(const uint8_t* data, int length, const SNetAddress& to) = 0;
	// Closes and opens the socket again on the same address (after an error); false when that failed.
	virtual bool Reopen() = 0;
	// The bound address, with the port the system chose when 0 was asked for.
	virtual SNetAddress LocalAddress() const = 0;
};

class ISocketLayer
{
public:
	virtual ~ISocketLayer() = default;

	// Starts and stops the system's socket library; both may be called more than once.
	virtual bool StartUp() = 0;
	virtual bool ShutDown() = 0;
	// A non-blocking datagram socket bound to `local` (port 0: one the system chooses); null when the system
	// refused.
	virtual std::unique_ptr<IDatagramSocket> Open(const SNetAddress& local) = 0;
};

// The socket layer over POSIX sockets. POSIX needs no start-up, so StartUp and ShutDown answer true.
class CPosixSocketLayer final : public ISocketLayer
{
public:
	bool StartUp() override { return true; }
	bool ShutDown() override { return true; }
	std::unique_ptr<IDatagramSocket> Open(const SNetAddress& local) override;
};

} // namespace Host
