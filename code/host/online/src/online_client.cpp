#include "host/online_client.h"

#include "host/online_format.h"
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
		const int ready = ::poll(&entry, 1, timeoutMs);
		if (ready > 0)
			return true;
		if (ready == 0 || errno != EINTR)
			return false;
	}
}

bool WriteAll(int socket, const uint8_t* bytes, size_t size, int timeoutMs)
{
	while (size > 0)
	{
		const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (sent > 0)
		{
			bytes += sent;
			size -= static_cast<size_t>(sent);
			continue;
		}
		if (sent < 0 && errno == EINTR)
			continue;
		if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket, POLLOUT, timeoutMs))
			continue;
		return false;
	}
	return true;
}

// 1: read all; 0: the peer closed before the first byte; -1: failure or time-out.
int ReadAll(int socket, uint8_t* bytes, size_t size, int timeoutMs)
{
	size_t got = 0;
	while (got < size)
	{
		if (!WaitFor(socket, POLLIN, timeoutMs))
			return -1;
		const ssize_t read = ::recv(socket, bytes + got, size - got, MSG_DONTWAIT);
		if (read > 0)
			got += static_cast<size_t>(read);
		else if (read == 0)
			return got == 0 ? 0 : -1;
		else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
			return -1;
	}
	return 1;
}

class CSocket
{
public:
	explicit CSocket(int handle) : m_handle(handle) {}
	~CSocket()
	{
		if (m_handle >= 0)
			::close(m_handle);
	}
	CSocket(const CSocket&) = delete;
	CSocket& operator=(const CSocket&) = delete;
	CSocket& operator=(CSocket&& other) noexcept
	{
		if (m_handle >= 0)
			::close(m_handle);
		m_handle = std::exchange(other.m_handle, -1);
		return *this;
	}
	int Get() const { return m_handle; }
	int Release() { return std::exchange(m_handle, -1); }

private:
	int m_handle;
};

} // namespace

bool WriteFrame(int socket, std::span<const uint8_t> body, int timeoutMs)
{
	if (body.size() > kMaxFrame)
		return false;
	// The length and the body leave in one write: two small writes would wait for the peer's delayed
	// acknowledgement of the first.
	const uint32_t length = static_cast<uint32_t>(body.size());
	std::vector<uint8_t> frame = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
	                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
	frame.insert(frame.end(), body.begin(), body.end());
	return WriteAll(socket, frame.data(), frame.size(), timeoutMs);
}

std::optional<std::vector<uint8_t>> ReadFrame(int socket, int timeoutMs, std::string& error, bool* closed)
{
	if (closed != nullptr)
		*closed = false;
	uint8_t head[4];
	const int headRead = ReadAll(socket, head, sizeof(head), timeoutMs);
	if (headRead <= 0)
	{
		if (headRead == 0 && closed != nullptr)
			*closed = true;
		error = headRead == 0 ? "the connection closed" : "no frame arrived in time (or the connection broke)";
		return std::nullopt;
	}
	const uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
	if (length > kMaxFrame)
	{
		error = Format("a frame of {} bytes announced, at most {} allowed", length, kMaxFrame);
		return std::nullopt;
	}
	std::vector<uint8_t> body(length);
	if (length > 0 && ReadAll(socket, body.data(), length, timeoutMs) != 1)
	{
		error = "the frame was cut short";
		return std::nullopt;
	}
	return body;
}

namespace
{

// Connections kept open between calls.
constexpr size_t kKeptConnections = 4;

} // namespace

COnlineClient::SKept::~SKept()
{
	for (int socket : sockets)
		::close(socket);
}

int COnlineClient::Connect(std::string& error) const
{
	CSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
	if (socket.Get() < 0)
	{
		error = Format("no socket: {}", std::strerror(errno));
		return -1;
	}
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(m_port);
	address.sin_addr.s_addr = htonl(m_address);
	if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
	{
		int failure = errno;
		if (failure == EINPROGRESS)
		{
			socklen_t size = sizeof(failure);
			failure = WaitFor(socket.Get(), POLLOUT, m_timeoutMs) &&
			                  ::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &failure, &size) == 0
			              ? failure
			              : ETIMEDOUT;
		}
		if (failure != 0)
		{
			error = Format("cannot reach the online service at port {}: {}", m_port, std::strerror(failure));
			return -1;
		}
	}
	const int noDelay = 1;
	::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
	return socket.Release();
}

std::optional<std::vector<uint8_t>> COnlineClient::Exchange(int socket, const std::vector<uint8_t>& request,
                                                            std::string& error, bool& unanswered) const
{
	unanswered = false;
	if (!WriteFrame(socket, request, m_timeoutMs))
	{
		unanswered = true;
		error = "the request could not be sent to the online service";
		return std::nullopt;
	}
	std::string frameError;
	bool closed = false;
	std::optional<std::vector<uint8_t>> body = ReadFrame(socket, m_timeoutMs, frameError, &closed);
	if (!body)
	{
		unanswered = closed;
		error = Format("no answer from the online service: {}", frameError);
	}
	return body;
}

std::optional<SResponse> COnlineClient::Call(const SRequest& request, std::string& error) const
{
	int kept = -1;
	{
		std::lock_guard guard(m_kept->lock);
		if (!m_kept->sockets.empty())
		{
			kept = m_kept->sockets.back();
			m_kept->sockets.pop_back();
		}
	}
	const std::vector<uint8_t> frame = EncodeRequest(request);
	bool unanswered = false;
	std::optional<std::vector<uint8_t>> body;
	CSocket socket(kept);
	if (kept >= 0)
		body = Exchange(kept, frame, error, unanswered);
	// A kept connection the service closed while it was idle never saw the request: a new one carries it.
	if (kept < 0 || (!body && unanswered))
	{
		socket = CSocket(Connect(error));
		if (socket.Get() < 0)
			return std::nullopt;
		body = Exchange(socket.Get(), frame, error, unanswered);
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
	std::lock_guard guard(m_kept->lock);
	if (m_kept->sockets.size() < kKeptConnections)
		m_kept->sockets.push_back(socket.Release());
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
