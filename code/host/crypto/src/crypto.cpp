/*
 * Signs and checks messages by hashing their parts with SHA-256 and passing the digest to
 * libtomcrypt's ECDSA functions. Signing, verifying and key making each go through Ready first,
 * because the library needs its math provider and registrations in place. Failures come back as
 * false, and a key that was made or imported is freed before the result is returned.
 */
#include "host/crypto.h"

#include <tomcrypt.h>

namespace Host
{

namespace
{

// Registers the math library, the hash and the random source once.
bool Ready()
{
	// A function-local static is initialised once even with several threads calling, and a failed
	// registration is remembered, not retried.
	static const bool ready = []
	{
		ltc_mp = ltm_desc;
		return register_hash(&sha256_desc) != -1 && register_prng(&sprng_desc) != -1;
	}();
	return ready;
}

bool Hash(MessageParts message, unsigned char digest[32])
{
	hash_state state;
	if (sha256_init(&state) != CRYPT_OK)
		return false;
	for (std::span<const uint8_t> part : message)
	{
		// An empty span may hold a null pointer, so it is skipped; it would add nothing to the
		// digest.
		if (!part.empty() && sha256_process(&state, part.data(), static_cast<unsigned long>(part.size())) != CRYPT_OK)
			return false;
	}
	return sha256_done(&state, digest) == CRYPT_OK;
}

} // namespace

bool VerifySignature(std::span<const uint8_t> publicKey, MessageParts message, std::span<const uint8_t> signature)
{
	if (!Ready() || publicKey.size() != kSigningPublicKeyBytes || signature.empty())
		return false;
	unsigned char digest[32];
	if (!Hash(message, digest))
		return false;
	ecc_key key;
	if (ecc_ansi_x963_import(publicKey.data(), static_cast<unsigned long>(publicKey.size()), &key) != CRYPT_OK)
		return false;
	int valid = 0;
	const int result = ecc_verify_hash(signature.data(), static_cast<unsigned long>(signature.size()), digest,
	                                   sizeof digest, &valid, &key);
	ecc_free(&key);
	// Both tests are needed: the call can succeed and still report through valid that the
	// signature does not match.
	return result == CRYPT_OK && valid == 1;
}

bool MakeSigningKey(std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey)
{
	if (!Ready())
		return false;
	ecc_key key;
	// 32 is the key size in bytes, which selects a 256-bit curve.
	if (ecc_make_key(nullptr, find_prng("sprng"), 32, &key) != CRYPT_OK)
		return false;
	unsigned char buffer[512];
	unsigned long length = sizeof buffer;
	bool made = ecc_export(buffer, &length, PK_PRIVATE, &key) == CRYPT_OK;
	if (made)
		privateKey->assign(buffer, buffer + length);
	// The first export overwrote length with the bytes it wrote, so the full capacity is restored.
	length = sizeof buffer;
	made = made && ecc_ansi_x963_export(&key, buffer, &length) == CRYPT_OK;
	if (made)
		publicKey->assign(buffer, buffer + length);
	ecc_free(&key);
	return made;
}

bool SignMessage(std::span<const uint8_t> privateKey, MessageParts message, std::vector<uint8_t>* signature)
{
	if (!Ready())
		return false;
	unsigned char digest[32];
	if (!Hash(message, digest))
		return false;
	ecc_key key;
	if (ecc_import(privateKey.data(), static_cast<unsigned long>(privateKey.size()), &key) != CRYPT_OK)
		return false;
	unsigned char buffer[512];
	unsigned long length = sizeof buffer;
	const bool made =
	    ecc_sign_hash(digest, sizeof digest, buffer, &length, nullptr, find_prng("sprng"), &key) == CRYPT_OK;
	ecc_free(&key);
	// On failure the caller's signature is left as it was.
	if (made)
		signature->assign(buffer, buffer + length);
	return made;
}

} // namespace Host
