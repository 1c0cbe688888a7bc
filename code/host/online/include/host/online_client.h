// The client of our online service, and the framing both sides use: a frame is a 32-bit little-endian length (at
// most kMaxFrame) and that many bytes, over a TCP connection.
//
// COnlineClient sends a request and waits for the answer with a time-out on every step (connecting, sending, each
// read), so a service that is gone or stalls ends the call with an error instead of hanging. The answer to a
// request that checks a password (ChecksPassword) is waited for 30 s at least, as the service hashes it slowly by
// design. A connection is kept open after its answer for the next call (the copies of a client share the ones kept,
// a few at most); a kept connection that the service has closed meanwhile is replaced by a new one for the same call.
// Any thread may call; calls at once use connections of their own. With TLS settings every connection is TLS and the
// service's certificate is checked (a CA file or a pinned digest, STlsClientSettings) before a request leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/online_protocol.h"
#include "host/online_tls.h"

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
	COnlineClient(uint32_t address, uint16_t port, int timeoutMs = 3000, STlsClientSettings tls = {});

	// The service's answer to `request`; none, with `error` saying why, when the service cannot be reached, the
	// exchange times out, or the answer is malformed or answers another operation.
	std::optional<SResponse> Call(const SRequest& request, std::string& error) const;

	uint32_t Address() const { return m_address; }
	uint16_t Port() const { return m_port; }

private:
	// One connection: its socket, and its TLS when the client has TLS settings.
	struct SChannel
	{
		int socket = -1;
		ssl_st* tls = nullptr;
	};
	// What the copies of a client share: the TLS context (or why none could be made) and the connections open
	// between calls.
	struct SShared
	{
		TlsContext context;
		std::string contextError;
		std::mutex lock;
		std::vector<SChannel> kept;
		~SShared();
	};
	class CChannel;

	// A new connection (with its TLS handshake done and the certificate checked); a channel without a socket, with
	// `error` set, when the service cannot be reached or is not the one the settings trust.
	SChannel Connect(std::string& error) const;
	// One exchange on a connection; none with `error`, and `unanswered` when the service closed the connection
	// before any byte of an answer (a kept connection it had ended meanwhile).
	std::optional<std::vector<uint8_t>> Exchange(const SChannel& channel, const std::vector<uint8_t>& request,
	                                             int answerMs, std::string& error, bool& unanswered) const;

	uint32_t m_address;
	uint16_t m_port;
	int m_timeoutMs;
	STlsClientSettings m_tls;
	std::shared_ptr<SShared> m_shared;
};

// An IPv4 address from its dotted text ("127.0.0.1"); none for anything else.
std::optional<uint32_t> ParseIpv4(const std::string& text);

} // namespace Host::Online
