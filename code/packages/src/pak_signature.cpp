/*
 * Checks a package against a separate signature file and answers whether its scripts may be
 * linked. VerifyContentPackage parses a hex public key from a config setting, reads the signature
 * file named after the package, and hands both with the image's bytes to Host::VerifySignature.
 * Each failing step logs its own reason and returns false, so a missing key or signature is a
 * refusal, not a pass. Nothing is kept between calls.
 */
#include "packages/pak_signature.h"

#include <cctype>

#include "core/hex.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "files/file_api.h"
#include "host/crypto.h"
#include "wyt/wyt.h"

namespace PakMan
{

namespace
{

// The whole file at the location, or false.
bool ReadSmallFile(const std::string& name, uint32_t location, std::vector<uint8_t>* bytes)
{
	File::CFileHandle* handle = File::Open(name.c_str(), File::OpenFlag::kSynchronous, location, 100);
	if (handle == nullptr)
		return false;
	const int status = File::GetFileStatus(handle);
	// Any status but 0 or 1 leaves the size at 0, which the range check below turns into a failed
	// read.
	const int64_t size = status == 0 || status == 1 ? File::GetFileSize(handle) : 0;
	bool read = false;
	if (size > 0 && size <= 64 * 1024)
	{
		bytes->assign(static_cast<size_t>(size), 0);
		const int64_t moved = File::Read(handle, bytes->data(), static_cast<uint32_t>(size));
		read = moved > 0;
		if (read)
			bytes->resize(static_cast<size_t>(moved));
	}
	File::Close(handle);
	return read;
}

} // namespace

std::string SignatureFileName(std::string_view pakName)
{
	std::string name(pakName);
	// Only the first ".pak." is replaced: "a.pak.b" becomes "a.sig.b", while "a.pak" has no second
	// dot and becomes "a.pak.sig".
	const size_t at = name.find(".pak.");
	if (at != std::string::npos)
		name.replace(at, 5, ".sig.");
	else
		name += ".sig";
	return name;
}

bool ParseHex(std::string_view text, std::vector<uint8_t>* bytes)
{
	bytes->clear();
	int high = -1;
	for (char c : text)
	{
		// White space may stand between bytes but not inside one: "0a 1f" gives two bytes, "0 a"
		// is refused.
		if (std::isspace(static_cast<unsigned char>(c)) && high < 0)
			continue;
		const int value = Text::HexNibble(c);
		if (value < 0)
			return false;
		if (high < 0)
			high = value;
		else
		{
			bytes->push_back(static_cast<uint8_t>(high << 4 | value));
			high = -1;
		}
	}
	// An odd digit count leaves a high nibble waiting and fails, as does text without digits.
	return high < 0 && !bytes->empty();
}

std::string ToHex(std::span<const uint8_t> bytes)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string text;
	for (uint8_t byte : bytes)
	{
		text.push_back(kDigits[byte >> 4]);
		text.push_back(kDigits[byte & 15]);
	}
	return text;
}

bool VerifyPakSignature(const SPakImage& image, std::span<const uint8_t> publicKey, std::span<const uint8_t> signature)
{
	// The table comes first, and the body adds bytes only for a split image; otherwise its part is
	// empty.
	const std::span<const uint8_t> parts[] = {
	    {image.table, image.table != nullptr ? image.tableSize : 0},
	    {image.body, image.split && image.body != nullptr ? image.bodySize : 0},
	};
	return Host::VerifySignature(publicKey, parts, signature);
}

bool VerifyContentPackage(const std::string& pakName, uint32_t location, const SPakImage& image)
{
	char keySetting[Talvo::Win::kTextBufferLength] = {};
	Talvo::Win::GetConfigString(kContentKeySetting, keySetting, "");
	const std::string keyText = keySetting;
	std::vector<uint8_t> key;
	if (!ParseHex(keyText, &key))
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s comes from downloaded content and no signing key is set (%s): its scripts are not linked",
		          pakName.c_str(), kContentKeySetting);
		return false;
	}
	std::vector<uint8_t> signature;
	const std::string signatureName = SignatureFileName(pakName);
	if (!ReadSmallFile(signatureName, location, &signature))
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s comes from downloaded content without a signature (%s): its scripts are not linked",
		          pakName.c_str(), signatureName.c_str());
		return false;
	}
	if (!VerifyPakSignature(image, key, signature))
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "the signature of %s does not match: its scripts are not linked", pakName.c_str());
		return false;
	}
	return true;
}

} // namespace PakMan
