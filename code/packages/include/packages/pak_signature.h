// Signatures of packages from downloaded content. Such a package's script entries are linked only when the file
// "<name>.sig.xen" beside "<name>.pak.xen" holds a valid signature (ECDSA P-256, SHA-256; host/crypto.h) of the
// package's bytes (the table file, then the body file of a split package) under the public key that the setting
// kContentKeySetting holds in hexadecimal. Without a key every script entry of such packages is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packages/pak_format.h"

namespace PakMan
{

inline constexpr const char* kContentKeySetting = "Content.PakSigningKey";

// The first ".pak." of the name becomes ".sig.".
std::string SignatureFileName(std::string_view pakName);
// Hexadecimal text (whitespace allowed between digit pairs) to bytes; false for anything else or no digits.
bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes);
std::string ToHex(std::span<const uint8_t> bytes);

// Whether `signature` signs the image's bytes under the public key.
bool VerifyPakSignature(const SPakImage& image, std::span<const uint8_t> publicKey, std::span<const uint8_t> signature);
// Reads the key setting and the signature file at `location`; logs why a package's scripts are refused.
bool VerifyContentPackage(const std::string& pakName, uint32_t location, const SPakImage& image);

} // namespace PakMan
