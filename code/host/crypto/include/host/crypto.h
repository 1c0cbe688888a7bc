// Signatures over data files: ECDSA on the P-256 curve with SHA-256, through libtomcrypt.
//
// A public key is the 65-byte uncompressed point (ANSI X9.63); a private key and a signature are libtomcrypt's
// DER encodings. The message is the concatenation of its parts. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Host
{

inline constexpr size_t kSigningPublicKeyBytes = 65;

using MessageParts = std::span<const std::span<const uint8_t>>;

// True only when `signature` is a valid signature of the message under `publicKey`.
bool VerifySignature(std::span<const uint8_t> publicKey, MessageParts message, std::span<const uint8_t> signature);

// A new key pair from the system's random source; false when it cannot be made.
bool MakeSigningKey(std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey);
// Signs the message; false for a bad private key.
bool SignMessage(std::span<const uint8_t> privateKey, MessageParts message, std::vector<uint8_t>* signature);

} // namespace Host
