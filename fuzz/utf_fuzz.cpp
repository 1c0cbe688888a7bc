// UTF-8 and UTF-16 conversion of names, notices and network text.
//
// The input is read both as UTF-8 and as native UTF-16 units. Whatever the
// result, the output must stay within the buffer and be terminated; a text
// that converts cleanly must come back unchanged through the other direction.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_wide.h"
#include "fuzz_target.h"

namespace FuzzTarget_utf
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		__builtin_trap();
}

size_t WideLength(const char16_t* text, size_t limit)
{
	size_t length = 0;
	while (length < limit && text[length] != 0)
		++length;
	return length;
}

} // namespace

ZUB_FUZZ_TARGET(utf)
{
	std::string utf8(reinterpret_cast<const char*>(data), size);
	// Small capacities exercise the cut paths; the last one always fits.
	for (size_t capacity : {size_t(0), size_t(1), size_t(3), size / 2, size + 1})
	{
		std::vector<char16_t> wide(capacity + 1, u'#');
		Text::UtfResult result = Text::Utf8ToWide(utf8.c_str(), wide.data(), capacity);
		if (capacity > 0)
			Check(WideLength(wide.data(), capacity) < capacity);
		Check(wide[capacity] == u'#');
		if (result == Text::UtfResult::Ok)
		{
			std::vector<char> back(std::strlen(utf8.c_str()) + 1);
			Check(Text::WideToUtf8(wide.data(), back.data(), back.size()) == Text::UtfResult::Ok);
			Check(std::strcmp(back.data(), utf8.c_str()) == 0);
			Check(Text::WideChecksum(wide.data()) == Crc::GenerateChecksumValue(utf8.c_str()));
		}
	}

	std::vector<char16_t> units(size / 2 + 1, 0);
	std::memcpy(units.data(), data, (size / 2) * 2);
	for (size_t capacity : {size_t(0), size_t(2), size_t(5), size * 2 + 1})
	{
		std::vector<char> narrow(capacity + 1, '#');
		Text::UtfResult result = Text::WideToUtf8(units.data(), narrow.data(), capacity);
		if (capacity > 0)
			Check(strnlen(narrow.data(), capacity) < capacity);
		Check(narrow[capacity] == '#');
		if (result == Text::UtfResult::Ok)
		{
			std::vector<char16_t> back(size / 2 + 1, u'#');
			Check(Text::Utf8ToWide(narrow.data(), back.data(), back.size()) == Text::UtfResult::Ok);
			Check(std::memcmp(back.data(), units.data(), (WideLength(units.data(), units.size()) + 1) * 2) == 0);
		}
	}
	Text::WideCompareNoCase(units.data(), units.data());
	Text::WideChecksum(units.data());
	return 0;
}

} // namespace FuzzTarget_utf
