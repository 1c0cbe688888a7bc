// The service's TLS: a throw-away certificate made here (OpenSSL's API), the service speaking TLS on the loopback,
// clients that trust it through a CA file or a pinned digest, and those that must fail: a wrong pin, a certificate
// that does not name the address, a plain client on a TLS service and a TLS client on a plain one. And the program
// refuses to serve off the loopback without a certificate.
#include <cstdio>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "online_rig.h"

namespace tls_test
{

using namespace OnlineRig;

struct SCertificate
{
	std::string certificateFile;
	std::string keyFile;
	std::string sha256;
};

// A self-signed certificate (it is its own authority) for the IP address `ip`, with its key, in `folder`.
SCertificate MakeCertificate(const std::filesystem::path& folder, const char* ip)
{
	SCertificate made;
	EVP_PKEY* key = EVP_EC_gen("P-256");
	X509* certificate = X509_new();
	X509_set_version(certificate, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
	X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
	X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
	X509_set_pubkey(certificate, key);
	X509_NAME* name = X509_get_subject_name(certificate);
	X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zub-online test"), -1,
	                           -1, 0);
	X509_set_issuer_name(certificate, name);
	X509V3_CTX context;
	X509V3_set_ctx_nodb(&context);
	X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
	for (const std::string& extension : {std::string("IP:") + ip, std::string("critical,CA:TRUE")})
	{
		const int nid = extension.starts_with("IP:") ? NID_subject_alt_name : NID_basic_constraints;
		X509_EXTENSION* made_extension = X509V3_EXT_conf_nid(nullptr, &context, nid, extension.c_str());
		X509_add_ext(certificate, made_extension, -1);
		X509_EXTENSION_free(made_extension);
	}
	X509_sign(certificate, key, EVP_sha256());
	made.certificateFile = (folder / "service.crt").string();
	made.keyFile = (folder / "service.key").string();
	FILE* out = std::fopen(made.certificateFile.c_str(), "w");
	PEM_write_X509(out, certificate);
	std::fclose(out);
	out = std::fopen(made.keyFile.c_str(), "w");
	PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
	std::fclose(out);
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	X509_digest(certificate, EVP_sha256(), digest, &size);
	for (unsigned int i = 0; i < size; ++i)
		made.sha256 += Format("{}{}", "0123456789abcdef"[digest[i] >> 4], "0123456789abcdef"[digest[i] & 15]);
	X509_free(certificate);
	EVP_PKEY_free(key);
	return made;
}

TEST(OnlineTls, ARoundTripOverTlsAndTheClientsThatMustFail)
{
	const std::filesystem::path folder = FreshFolder("tls");
	const SCertificate good = MakeCertificate(folder, "127.0.0.1");
	std::filesystem::create_directories(folder / "other");
	const SCertificate elsewhere = MakeCertificate(folder / "other", "10.1.2.3");
	std::string error;
	Online::SListenerSettings listening;
	listening.tls = MakeServerTls(good.certificateFile, good.keyFile, error);
	ASSERT_TRUE(listening.tls) << error;
	SRunningService secure(FreshSqlite("tls_store"), listening);
	SRunningService plain(FreshSqlite("plain_store"));

	const struct
	{
		const char* what;
		bool toSecure;
		STlsClientSettings tls;
		const char* fault; // nullptr: the call succeeds
	} cases[] = {
	    {"the CA file", true, {true, good.certificateFile, ""}, nullptr},
	    {"the pinned digest", true, {true, "", good.sha256}, nullptr},
	    {"a wrong pin", true, {true, "", elsewhere.sha256}, "not the pinned one"},
	    {"a CA whose certificate is another's", true, {true, elsewhere.certificateFile, ""}, "certificate is refused"},
	    {"a plain client", true, {}, "no answer"},
	    {"TLS to a plain service", false, {true, good.certificateFile, ""}, "no TLS"},
	};
	int account = 0;
	for (const auto& entry : cases)
	{
		const COnlineClient client(kLoopback, entry.toSecure ? secure.Port() : plain.Port(), 3000, entry.tls);
		const std::optional<SResponse> answer =
		    client.Call(AccountRequest(Op::CreateAccount, Format("player{}", ++account), "secret1"), error);
		if (entry.fault == nullptr)
		{
			ASSERT_TRUE(answer.has_value()) << entry.what << ": " << error;
			EXPECT_EQ(answer->result, kResultOk) << entry.what;
			// The kept connection carries the next request over the same TLS.
			const std::optional<SResponse> login =
			    client.Call(AccountRequest(Op::Login, Format("player{}", account), "secret1"), error);
			ASSERT_TRUE(login.has_value()) << entry.what << ": " << error;
			EXPECT_EQ(login->result, kResultOk);
		}
		else
		{
			EXPECT_FALSE(answer.has_value()) << entry.what;
			EXPECT_NE(error.find(entry.fault), std::string::npos) << entry.what << ": " << error;
		}
	}
	EXPECT_EQ(secure.listener.Accepted(), 5u) << "each client one connection";
}

TEST(OnlineTls, TheProgramServesOffTheLoopbackOnlyWithACertificate)
{
	const std::filesystem::path folder = FreshFolder("tls_program");
	const std::string store = (folder / "online.db").string();
	const struct
	{
		const char* arguments;
		int status;
	} cases[] = {
	    {"--address 0.0.0.0", 2},
	    {"--address 192.168.7.7", 2},
	    {"--address 0.0.0.0 --tls-cert only.crt", 2},
	    {"--address 0.0.0.0 --tls-cert missing.crt --tls-key missing.key", 2},
	};
	for (const auto& entry : cases)
	{
		const std::string command =
		    Format("'{}' --store 'sqlite:{}' --port 0 {} 2>/dev/null", ZUB_ONLINE_PROGRAM, store, entry.arguments);
		const int status = std::system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status)) << entry.arguments;
		EXPECT_EQ(WEXITSTATUS(status), entry.status) << entry.arguments;
	}
}

} // namespace tls_test
