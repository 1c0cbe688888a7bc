// TLS of our online service's connections, through OpenSSL: the service's context (its certificate and key from
// files), the client's (the service's certificate checked against a CA file, with the service's IPv4 address among
// the names it carries, or against a pinned SHA-256 digest of the certificate itself), and moving bytes over a
// connection that is plain TCP or TLS alike (non-blocking sockets; what a TLS step waits for is said, so that a
// caller's poll or epoll waits on the right direction).
//
// Contexts are shared pointers (OpenSSL frees a context when its last user has gone); any thread may use a context,
// one thread at a time a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

struct ssl_st;
struct ssl_ctx_st;

namespace Host::Online
{

using TlsContext = std::shared_ptr<ssl_ctx_st>;

// How a client checks the service: plain TCP when `enabled` is false; otherwise TLS, the certificate checked
// against `caFile` (a PEM file of the authorities trusted) or, when `pinnedSha256` is not empty, against that
// digest (64 hexadecimal digits of the certificate's DER form).
struct STlsClientSettings
{
	bool enabled = false;
	std::string caFile;
	std::string pinnedSha256;
};

// The service's context from PEM files of its certificate (chain) and private key; none with `error` set.
TlsContext MakeServerTls(const std::string& certificateFile, const std::string& keyFile, std::string& error);
// A client's context for reaching the service at `address` (host order); none with `error` set.
TlsContext MakeClientTls(const STlsClientSettings& settings, uint32_t address, std::string& error);
// True when the connection's peer certificate matches a pinned digest (always true without a pin).
bool MatchesPin(ssl_st* connection, const std::string& pinnedSha256);

// A TLS connection over a socket, on the server's side (accepting) or the client's (connecting); null when
// OpenSSL cannot make one. The caller frees it with FreeTls (which does not close the socket).
ssl_st* NewTls(const TlsContext& context, int socket, bool server);
void FreeTls(ssl_st* connection);

// What a transfer did: moved bytes, found the peer closed, failed, or must wait until the socket is readable or
// writable (for TLS either may be needed whichever way the bytes go).
enum class ETransfer
{
	Moved,
	Closed,
	Failed,
	WantRead,
	WantWrite,
};

// Bytes a TLS connection has decrypted and not yet handed out (a socket's readiness does not show them).
size_t TlsPending(ssl_st* tls);

// One step of a connection's handshake: Moved when it is done, Want... to wait, Failed with `why` (a certificate
// that fails the check says so).
ETransfer Handshake(ssl_st* tls, std::string& why);

// Reads or writes at most `size` bytes over the socket, through `tls` when it is not null; `moved` the count.
ETransfer Transfer(int socket, ssl_st* tls, uint8_t* bytes, size_t size, bool write, size_t& moved);

} // namespace Host::Online
