// The client of our online service, and the framing both sides use: a frame is a 32-bit little-endian length (at
// most kMaxFrame) and that many bytes, over a TCP connection.
//
// COnlineClient makes one connection per call, sends the request, and waits for the answer with a time-out on every
// step (connecting, sending, each read), so a service that is gone or stalls ends the call with an error instead of
// hanging. A client is a value (the service's address); any thread may call, each call on its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/online_protocol.h"

namespace Host::Online
{

// Writes one frame to a connected stream socket; false when the socket fails or stays full past the time-out.
bool WriteFrame(int socket, std::span<const uint8_t> body, int timeoutMs);
// Reads one frame; none with `error` set when the peer closes, stalls past the time-out, or announces a frame
// longer than kMaxFrame. `closed` is set when the peer closed cleanly before a frame began.
std::optional<std::vector<uint8_t>> ReadFrame(int socket, int timeoutMs, std::string& error, bool* closed = nullptr);

class COnlineClient
{
public:
	// The service at an IPv4 address (host order; 0x7f000001 is the loopback) and TCP port.
	COnlineClient(uint32_t address, uint16_t port, int timeoutMs = 3000)
	    : m_address(address), m_port(port), m_timeoutMs(timeoutMs)
	{
	}

	// The service's answer to `request`; none, with `error` saying why, when the service cannot be reached, the
	// exchange times out, or the answer is malformed or answers another operation.
	std::optional<SResponse> Call(const SRequest& request, std::string& error) const;

	uint32_t Address() const { return m_address; }
	uint16_t Port() const { return m_port; }

private:
	uint32_t m_address;
	uint16_t m_port;
	int m_timeoutMs;
};

// An IPv4 address from its dotted text ("127.0.0.1"); none for anything else.
std::optional<uint32_t> ParseIpv4(const std::string& text);

} // namespace Host::Online
