#include "host/online_tls.h"

#include "host/online_format.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace Host::Online
{
namespace
{

// OpenSSL writes to its socket with write(), which raises SIGPIPE when the peer has gone and would end the process.
// While OpenSSL works, SIGPIPE is blocked for the thread, and one it raised meanwhile is taken (one that was pending
// before is left for its owner), as libpq does.
class CNoSigpipe
{
public:
	CNoSigpipe()
	{
		sigemptyset(&m_pipe);
		sigaddset(&m_pipe, SIGPIPE);
		sigset_t pending;
		sigpending(&pending);
		m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
		pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
	}
	~CNoSigpipe()
	{
		sigset_t pending;
		sigpending(&pending);
		if (!m_pendingBefore && sigismember(&pending, SIGPIPE) == 1)
		{
			const timespec none = {};
			while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR)
			{
			}
		}
		pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
	}
	CNoSigpipe(const CNoSigpipe&) = delete;
	CNoSigpipe& operator=(const CNoSigpipe&) = delete;

private:
	sigset_t m_pipe;
	sigset_t m_old;
	bool m_pendingBefore = false;
};

std::string LastError()
{
	const unsigned long code = ERR_get_error();
	ERR_clear_error();
	if (code == 0)
		return "no reason given";
	char text[256];
	ERR_error_string_n(code, text, sizeof text);
	return text;
}

// What an OpenSSL step that did not succeed (its result `result`) waits for, or that it ended the connection. The
// error queue is left for the caller.
ETransfer StepOutcome(ssl_st* tls, int result)
{
	switch (SSL_get_error(tls, result))
	{
	case SSL_ERROR_WANT_READ:
		return ETransfer::WantRead;
	case SSL_ERROR_WANT_WRITE:
		return ETransfer::WantWrite;
	case SSL_ERROR_ZERO_RETURN:
		return ETransfer::Closed;
	default:
		return ETransfer::Failed;
	}
}

TlsContext NewContext(bool server)
{
	SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
	if (context == nullptr)
		return nullptr;
	SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
	// A peer that closes without TLS's close message ends the connection like a plain close does; an answer
	// is whole only when its frame is, so no truncation can pass unseen.
	SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
	SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
	return TlsContext(context, SSL_CTX_free);
}

} // namespace

TlsContext MakeServerTls(const std::string& certificateFile, const std::string& keyFile, std::string& error)
{
	TlsContext context = NewContext(true);
	if (!context)
	{
		error = "OpenSSL cannot make a context: " + LastError();
		return nullptr;
	}
	if (SSL_CTX_use_certificate_chain_file(context.get(), certificateFile.c_str()) != 1)
	{
		error = Format("cannot use the certificate {}: {}", certificateFile, LastError());
		return nullptr;
	}
	if (SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
	    SSL_CTX_check_private_key(context.get()) != 1)
	{
		error = Format("cannot use the private key {} with that certificate: {}", keyFile, LastError());
		return nullptr;
	}
	return context;
}

TlsContext MakeClientTls(const STlsClientSettings& settings, uint32_t address, std::string& error)
{
	TlsContext context = NewContext(false);
	if (!context)
	{
		error = "OpenSSL cannot make a context: " + LastError();
		return nullptr;
	}
	if (!settings.pinnedSha256.empty())
	{
		// A pinned certificate is checked after the handshake (MatchesPin): it stands for itself, whoever signed it.
		if (settings.pinnedSha256.size() != 64)
		{
			error = "a pinned certificate digest is 64 hexadecimal digits (SHA-256)";
			return nullptr;
		}
		SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
		return context;
	}
	if (settings.caFile.empty() || SSL_CTX_load_verify_locations(context.get(), settings.caFile.c_str(), nullptr) != 1)
	{
		error = Format("cannot use the authorities' file \"{}\": {}", settings.caFile, LastError());
		return nullptr;
	}
	SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
	// The service is reached by its IPv4 address: its certificate must name that address.
	in_addr ip = {htonl(address)};
	char text[INET_ADDRSTRLEN] = {};
	::inet_ntop(AF_INET, &ip, text, sizeof text);
	if (X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(context.get()), text) != 1)
	{
		error = "OpenSSL cannot check the service's address: " + LastError();
		return nullptr;
	}
	return context;
}

bool MatchesPin(ssl_st* connection, const std::string& pinnedSha256)
{
	if (pinnedSha256.empty())
		return true;
	X509* certificate = SSL_get0_peer_certificate(connection);
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &size) != 1 || size != 32)
		return false;
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string hex;
	for (unsigned int i = 0; i < size; ++i)
	{
		hex.push_back(kDigits[digest[i] >> 4]);
		hex.push_back(kDigits[digest[i] & 15]);
	}
	std::string wanted = pinnedSha256;
	for (char& c : wanted)
		if (c >= 'A' && c <= 'F')
			c = static_cast<char>(c - 'A' + 'a');
	return hex == wanted;
}

ssl_st* NewTls(const TlsContext& context, int socket, bool server)
{
	SSL* connection = SSL_new(context.get());
	if (connection == nullptr)
		return nullptr;
	if (SSL_set_fd(connection, socket) != 1)
	{
		SSL_free(connection);
		return nullptr;
	}
	if (server)
		SSL_set_accept_state(connection);
	else
		SSL_set_connect_state(connection);
	return connection;
}

void FreeTls(ssl_st* connection)
{
	if (connection != nullptr)
		SSL_free(connection);
}

size_t TlsPending(ssl_st* tls) { return tls != nullptr ? static_cast<size_t>(SSL_pending(tls)) : 0; }

ETransfer Handshake(ssl_st* tls, std::string& why)
{
	const CNoSigpipe quiet;
	const int done = SSL_do_handshake(tls);
	if (done == 1)
		return ETransfer::Moved;
	const ETransfer step = StepOutcome(tls, done);
	if (step == ETransfer::WantRead || step == ETransfer::WantWrite)
		return step;
	// A close before the handshake ended is a failure of the handshake.
	const long verified = SSL_get_verify_result(tls);
	why = verified != X509_V_OK ? Format("the certificate is refused: {}", X509_verify_cert_error_string(verified))
	                            : LastError();
	return ETransfer::Failed;
}

ETransfer Transfer(int socket, ssl_st* tls, uint8_t* bytes, size_t size, bool write, size_t& moved)
{
	moved = 0;
	if (tls == nullptr)
	{
		for (;;)
		{
			const ssize_t done = write ? ::send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT)
			                           : ::recv(socket, bytes, size, MSG_DONTWAIT);
			if (done > 0)
			{
				moved = static_cast<size_t>(done);
				return ETransfer::Moved;
			}
			if (done == 0)
				return write ? ETransfer::Failed : ETransfer::Closed;
			if (errno == EINTR)
				continue;
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return write ? ETransfer::WantWrite : ETransfer::WantRead;
			return ETransfer::Failed;
		}
	}
	const CNoSigpipe quiet;
	const int done =
	    write ? SSL_write(tls, bytes, static_cast<int>(size)) : SSL_read(tls, bytes, static_cast<int>(size));
	if (done > 0)
	{
		moved = static_cast<size_t>(done);
		return ETransfer::Moved;
	}
	const ETransfer step = StepOutcome(tls, done);
	if (step == ETransfer::Failed)
		ERR_clear_error();
	return step;
}

} // namespace Host::Online
