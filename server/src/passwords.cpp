/*
 * Turns a password into a self-describing text and later checks a password against it.
 * HashPassword draws a fresh salt, runs Derive and writes the rounds, salt and hash into one text;
 * CheckPassword splits that text and runs the same Derive with the stored rounds and salt. Random
 * bytes and hexadecimal conversion are shared helpers, and the hash index inside Derive is the one
 * state kept between calls.
 */
#include "passwords.h"

#include "host/online_format.h"
#include <charconv>
#include <stdexcept>
#include <sys/random.h>
#include <tomcrypt.h>
#include <vector>

namespace Online
{
namespace
{

constexpr size_t kSaltBytes = 16;
// Also the length CheckPassword demands of a stored hash, so changing it makes hashes stored
// before fail.
constexpr size_t kHashBytes = 32;
// Stored round counts outside this are refused as malformed (a huge one would stall the service).
constexpr int kMaxRounds = 10'000'000;

std::vector<uint8_t> RandomBytes(size_t count)
{
	std::vector<uint8_t> bytes(count);
	size_t got = 0;
	while (got < count)
	{
		// One call may give fewer bytes than asked, so each pass fills from where the last one
		// stopped; a signal's interruption only retries.
		const ssize_t read = ::getrandom(bytes.data() + got, count - got, 0);
		if (read < 0 && errno == EINTR)
			continue;
		if (read <= 0)
			throw std::runtime_error("the system's random source failed");
		got += static_cast<size_t>(read);
	}
	return bytes;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string text;
	for (size_t i = 0; i < count; ++i)
	{
		text.push_back(kDigits[bytes[i] >> 4]);
		text.push_back(kDigits[bytes[i] & 15]);
	}
	return text;
}

bool Unhex(std::string_view text, std::vector<uint8_t>& out)
{
	if (text.size() % 2 != 0)
		return false;
	out.clear();
	for (size_t i = 0; i < text.size(); i += 2)
	{
		uint8_t byte = 0;
		const auto [end, failure] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
		// Parsing stops quietly at a bad digit: "4g" gives 4 with `end` one short, so `end` must
		// be tested too.
		if (failure != std::errc() || end != text.data() + i + 2)
			return false;
		out.push_back(byte);
	}
	return true;
}

std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt, int rounds)
{
	// Set up once, on the first call, even with several threads; registering must precede the
	// lookup, which gives -1 for an unknown hash.
	static const int hash = []
	{
		register_hash(&sha256_desc);
		return find_hash("sha256");
	}();
	std::vector<uint8_t> out(kHashBytes);
	// Capacity going in, bytes written coming out.
	unsigned long outLength = kHashBytes;
	if (hash < 0 ||
	    pkcs_5_alg2(reinterpret_cast<const unsigned char*>(password.data()), password.size(), salt.data(), salt.size(),
	                rounds, hash, out.data(), &outLength) != CRYPT_OK ||
	    outLength != kHashBytes)
		throw std::runtime_error("the password hash could not be computed");
	return out;
}

} // namespace

std::string HashPassword(std::string_view password, int rounds)
{
	const std::vector<uint8_t> salt = RandomBytes(kSaltBytes);
	const std::vector<uint8_t> hash = Derive(password, salt, rounds);
	return Host::Online::Format("pbkdf2-sha256${}${}${}", rounds, Hex(salt.data(), salt.size()),
	                            Hex(hash.data(), hash.size()));
}

bool CheckPassword(std::string_view password, std::string_view stored)
{
	constexpr std::string_view kPrefix = "pbkdf2-sha256$";
	if (!stored.starts_with(kPrefix))
		return false;
	stored.remove_prefix(kPrefix.size());
	const size_t roundsEnd = stored.find('$');
	// A missing first '$' is passed on as npos, since npos + 1 wraps to 0 and would search from
	// the start. For "1000$ab$..." the ends are 4 and 7.
	const size_t saltEnd = roundsEnd == std::string_view::npos ? roundsEnd : stored.find('$', roundsEnd + 1);
	if (saltEnd == std::string_view::npos)
		return false;
	int rounds = 0;
	const auto [end, failure] = std::from_chars(stored.data(), stored.data() + roundsEnd, rounds);
	std::vector<uint8_t> salt;
	std::vector<uint8_t> expected;
	if (failure != std::errc() || end != stored.data() + roundsEnd || rounds < 1 || rounds > kMaxRounds ||
	    !Unhex(stored.substr(roundsEnd + 1, saltEnd - roundsEnd - 1), salt) ||
	    !Unhex(stored.substr(saltEnd + 1), expected) || expected.size() != kHashBytes)
		return false;
	const std::vector<uint8_t> actual = Derive(password, salt, rounds);
	// Gathers differing bits over all bytes; stopping at the first mismatch would let the time
	// taken show how many leading bytes agree.
	uint8_t difference = 0;
	for (size_t i = 0; i < kHashBytes; ++i)
		difference |= static_cast<uint8_t>(actual[i] ^ expected[i]);
	return difference == 0;
}

std::string RandomHex(size_t bytes)
{
	// Each byte becomes two digits, so 8 bytes give 16 characters.
	const std::vector<uint8_t> random = RandomBytes(bytes);
	return Hex(random.data(), random.size());
}

} // namespace Online
