// Passwords and secrets of the service: salted slow hashes (PBKDF2 over SHA-256, through libtomcrypt) and random
// texts from the system's random source.
//
// A stored hash is "pbkdf2-sha256$ROUNDS$SALT$HASH" (salt and hash in hexadecimal), so a service started with another
// round count still checks the hashes made before. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace Online
{

// The round count of new hashes; the service's default. Tests use fewer to stay fast.
inline constexpr int kDefaultHashRounds = 200000;

// A new hash of `password` with a fresh 16-byte salt. Throws std::runtime_error when no random bytes can be had.
std::string HashPassword(std::string_view password, int rounds);
// True when `password` matches `stored` (compared in constant time); false for a malformed stored text.
bool CheckPassword(std::string_view password, std::string_view stored);
// `bytes` random bytes as lower-case hexadecimal. Throws std::runtime_error when no random bytes can be had.
std::string RandomHex(size_t bytes);

} // namespace Online
