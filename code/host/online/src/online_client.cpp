/*
 * Sends requests to the online service and reads the answers, each as a frame of a four-byte
 * length and a body, over plain TCP or TLS. A call takes a kept connection or opens a new one,
 * writes the encoded request, reads one frame and parses it. Frames go through MoveAll, which
 * turns the non-blocking sockets into waits with a time-out. Idle connections and the TLS context
 * sit in a shared state; its lock guards the list of kept connections and is not held during
 * network traffic.
 */
#include "host/online_client.h"

#include "host/online_format.h"
#include "host/online_tls.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Host::Online
{
namespace
{

// Waits until the socket is ready for `events`; false on a time-out or an error.
bool WaitFor(int socket, short events, int timeoutMs)
{
	pollfd entry = {socket, events, 0};
	for (;;)
	{
		// A positive result may also mean an error or a hang-up on the socket; the caller learns
		// of it from its next call on that socket. A poll broken off by a signal starts again with
		// the full time-out.
		const int ready = ::poll(&entry, 1, timeoutMs);
		if (ready > 0)
			return true;
		if (ready == 0 || errno != EINTR)
			return false;
	}
}

// Moves all `size` bytes one way. 1: done; 0: the peer closed before the first byte; -1: failure or time-out.
int MoveAll(int socket, ssl_st* tls, uint8_t* bytes, size_t size, bool write, int timeoutMs)
{
	size_t done = 0;
	// The time-out limits each wait, not the whole transfer, so a slow peer that keeps moving
	// bytes is not cut off.
	while (done < size)
	{
		size_t moved = 0;
		switch (Transfer(socket, tls, bytes + done, size - done, write, moved))
		{
		case ETransfer::Moved:
			done += moved;
			break;
		case ETransfer::Closed:
			// A close between frames is an ordinary end, but one after, say, 2 of 4 bytes leaves a
			// broken frame and counts as a failure.
			return done == 0 ? 0 : -1;
		case ETransfer::Failed:
			return -1;
		// The wait follows what the step asks for and not `write`, since a TLS read may need the
		// socket writable and a TLS write may need it readable.
		case ETransfer::WantRead:
			if (!WaitFor(socket, POLLIN, timeoutMs))
				return -1;
			break;
		case ETransfer::WantWrite:
			if (!WaitFor(socket, POLLOUT, timeoutMs))
				return -1;
			break;
		}
	}
	return 1;
}

bool WriteFrameOn(int socket, ssl_st* tls, std::span<const uint8_t> body, int timeoutMs)
{
	if (body.size() > kMaxFrame)
		return false;
	// The length and the body leave in one write: two small writes would wait for the peer's delayed
	// acknowledgement of the first.
	const uint32_t length = static_cast<uint32_t>(body.size());
	// The length goes lowest byte first: a body of 300 bytes starts with 2c 01 00 00.
	std::vector<uint8_t> frame = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
	                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
	frame.insert(frame.end(), body.begin(), body.end());
	return MoveAll(socket, tls, frame.data(), frame.size(), true, timeoutMs) == 1;
}

std::optional<std::vector<uint8_t>> ReadFrameOn(int socket, ssl_st* tls, int timeoutMs, std::string& error,
                                                bool* closed)
{
	if (closed != nullptr)
		*closed = false;
	uint8_t head[4];
	const int headRead = MoveAll(socket, tls, head, sizeof(head), false, timeoutMs);
	if (headRead <= 0)
	{
		if (headRead == 0 && closed != nullptr)
			*closed = true;
		error = headRead == 0 ? "the connection closed" : "no frame arrived in time (or the connection broke)";
		return std::nullopt;
	}
	// The top byte is widened to unsigned first; as a promoted int, a value of 128 or more would
	// be shifted into the sign bit.
	const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
	// Checked before the body is allocated, so that four bytes from the peer cannot ask for
	// gigabytes.
	if (length > kMaxFrame)
	{
		error = Format("a frame of {} bytes announced, at most {} allowed", length, kMaxFrame);
		return std::nullopt;
	}
	std::vector<uint8_t> body(length);
	// An empty body is a valid frame and needs no read. A peer that closes right after the length
	// gives 0 here, which also counts as cut short.
	if (length > 0 && MoveAll(socket, tls, body.data(), length, false, timeoutMs) != 1)
	{
		error = "the frame was cut short";
		return std::nullopt;
	}
	return body;
}

// Connections kept open between calls.
constexpr size_t kKeptConnections = 4;
// The least wait for the answer to a request that checks a password: the service hashes it slowly by design (a
// fraction of a second at its default rounds, more while other sign-ins are being checked before it).
constexpr int kPasswordAnswerMs = 30000;

} // namespace

// A connection of one call, closed when the call ends unless it is kept.
class COnlineClient::CChannel
{
public:
	explicit CChannel(SChannel channel = {}) : m_channel(channel) {}
	~CChannel() { Close(); }
	CChannel(const CChannel&) = delete;
	CChannel& operator=(const CChannel&) = delete;
	// Takes ownership of the new channel after closing the one held; the new one must not be the
	// same socket still held here.
	CChannel& operator=(SChannel channel)
	{
		Close();
		m_channel = channel;
		return *this;
	}
	const SChannel& Get() const { return m_channel; }
	// Hands the channel to the caller and leaves an empty one, so the destructor has no socket to
	// close.
	SChannel Release() { return std::exchange(m_channel, SChannel{}); }

private:
	void Close()
	{
		// The TLS connection goes first because it works over the socket, and FreeTls leaves that
		// socket open.
		FreeTls(m_channel.tls);
		if (m_channel.socket >= 0)
			::close(m_channel.socket);
		m_channel = {};
	}
	SChannel m_channel;
};

bool WriteFrame(int socket, std::span<const uint8_t> body, int timeoutMs)
{
	return WriteFrameOn(socket, nullptr, body, timeoutMs);
}

std::optional<std::vector<uint8_t>> ReadFrame(int socket, int timeoutMs, std::string& error, bool* closed)
{
	return ReadFrameOn(socket, nullptr, timeoutMs, error, closed);
}

// The TLS context is made once, here. A constructor has no result to report through, so a failure
// is stored and Connect returns it on each attempt.
COnlineClient::COnlineClient(uint32_t address, uint16_t port, int timeoutMs, STlsClientSettings tls)
    : m_address(address), m_port(port), m_timeoutMs(timeoutMs), m_tls(std::move(tls)),
      m_shared(std::make_shared<SShared>())
{
	if (m_tls.enabled)
		m_shared->context = MakeClientTls(m_tls, address, m_shared->contextError);
}

COnlineClient::SShared::~SShared()
{
	for (SChannel& channel : kept)
	{
		FreeTls(channel.tls);
		::close(channel.socket);
	}
}

// Opens the socket, connects, then does the handshake and the pin check. Until the final Release
// the local CChannel owns the socket, so each early return closes it; a failure gives back an
// empty channel.
COnlineClient::SChannel COnlineClient::Connect(std::string& error) const
{
	if (m_tls.enabled && !m_shared->context)
	{
		error = "no TLS for the online service: " + m_shared->contextError;
		return {};
	}
	CChannel channel(SChannel{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), nullptr});
	const int socket = channel.Get().socket;
	if (socket < 0)
	{
		error = Format("no socket: {}", std::strerror(errno));
		return {};
	}
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(m_port);
	address.sin_addr.s_addr = htonl(m_address);
	if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
	{
		int failure = errno;
		if (failure == EINPROGRESS)
		{
			socklen_t size = sizeof(failure);
			// A non-blocking connect ends when the socket turns writable, and SO_ERROR then holds
			// its outcome, 0 for success. A failed wait is reported as ETIMEDOUT.
			failure = WaitFor(socket, POLLOUT, m_timeoutMs) &&
			                  ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &size) == 0
			              ? failure
			              : ETIMEDOUT;
		}
		if (failure != 0)
		{
			error = Format("cannot reach the online service at port {}: {}", m_port, std::strerror(failure));
			return {};
		}
	}
	const int noDelay = 1;
	::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
	if (!m_tls.enabled)
		return channel.Release();
	// The socket is released before the assignment closes what the channel holds; otherwise it
	// would be closed just as it is put back with its TLS connection.
	channel = SChannel{channel.Release().socket, NewTls(m_shared->context, socket, false)};
	ssl_st* tls = channel.Get().tls;
	if (tls == nullptr)
	{
		error = "OpenSSL cannot make a connection";
		return {};
	}
	// The handshake, which checks the certificate against the authorities' file, then the pin when there is one.
	for (;;)
	{
		std::string why;
		const ETransfer step = Handshake(tls, why);
		if (step == ETransfer::Moved)
			break;
		// Only a completed wait goes round again; a failed or closed step, or a wait that ran out,
		// falls through to the error.
		if ((step == ETransfer::WantRead && WaitFor(socket, POLLIN, m_timeoutMs)) ||
		    (step == ETransfer::WantWrite && WaitFor(socket, POLLOUT, m_timeoutMs)))
			continue;
		error = Format("no TLS with the online service at port {}: {}", m_port,
		               why.empty() ? std::string("the handshake timed out") : why);
		return {};
	}
	if (!MatchesPin(tls, m_tls.pinnedSha256))
	{
		error = "the online service's certificate is not the pinned one";
		return {};
	}
	return channel.Release();
}

// Sends one request and reads one frame. `unanswered` tells Call that another connection may carry
// the request: it is set when the write failed or the peer closed before the first byte of an
// answer, but not on a time-out, when the service may still be working on it.
std::optional<std::vector<uint8_t>> COnlineClient::Exchange(const SChannel& channel,
                                                            const std::vector<uint8_t>& request, int answerMs,
                                                            std::string& error, bool& unanswered) const
{
	unanswered = false;
	if (!WriteFrameOn(channel.socket, channel.tls, request, m_timeoutMs))
	{
		unanswered = true;
		error = "the request could not be sent to the online service";
		return std::nullopt;
	}
	std::string frameError;
	bool closed = false;
	std::optional<std::vector<uint8_t>> body = ReadFrameOn(channel.socket, channel.tls, answerMs, frameError, &closed);
	if (!body)
	{
		unanswered = closed;
		error = Format("no answer from the online service: {}", frameError);
	}
	return body;
}

// Takes a kept connection out of the list while using it, so two threads never share one. It goes
// back only after a well-formed answer to the same operation; on other paths CChannel closes it,
// as a late or partial answer could be read as the next call's.
std::optional<SResponse> COnlineClient::Call(const SRequest& request, std::string& error) const
{
	CChannel channel;
	{
		std::lock_guard guard(m_shared->lock);
		if (!m_shared->kept.empty())
		{
			channel = m_shared->kept.back();
			m_shared->kept.pop_back();
		}
	}
	const std::vector<uint8_t> frame = EncodeRequest(request);
	// With a time-out of 5000 ms a Login waits 30000 ms for its answer, with 60000 ms it waits
	// 60000. Connecting and sending keep the plain time-out.
	const int answerMs =
	    ChecksPassword(static_cast<uint8_t>(request.op)) ? std::max(m_timeoutMs, kPasswordAnswerMs) : m_timeoutMs;
	bool unanswered = false;
	std::optional<std::vector<uint8_t>> body;
	const bool wasKept = channel.Get().socket >= 0;
	if (wasKept)
		body = Exchange(channel.Get(), frame, answerMs, error, unanswered);
	// A kept connection the service closed while it was idle never saw the request: a new one carries it.
	if (!wasKept || (!body && unanswered))
	{
		channel = Connect(error);
		if (channel.Get().socket < 0)
			return std::nullopt;
		body = Exchange(channel.Get(), frame, answerMs, error, unanswered);
	}
	if (!body)
		return std::nullopt;
	std::string parseError;
	std::optional<SResponse> response = ParseResponse(*body, parseError);
	if (!response)
	{
		error = Format("a malformed answer from the online service: {}", parseError);
		return std::nullopt;
	}
	if (response->op != request.op)
	{
		error = "the online service answered another request";
		return std::nullopt;
	}
	// When the list is full the channel stays here and is closed on return, after the guard,
	// declared later, has let go of the lock.
	std::lock_guard guard(m_shared->lock);
	if (m_shared->kept.size() < kKeptConnections)
		m_shared->kept.push_back(channel.Release());
	return response;
}

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
	in_addr address = {};
	if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
		return std::nullopt;
	return ntohl(address.s_addr);
}

} // namespace Host::Online
