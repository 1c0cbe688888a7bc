#include "core/crc.h"

namespace Crc
{

namespace
{

uint32_t NameBytes(uint32_t h, const uint8_t* bytes, int count)
{
	for (int i = 0; i < count; ++i)
		h = detail::Step(h, detail::FoldNameByte(bytes[i]));
	return h;
}

uint32_t NameText(uint32_t h, const char* text)
{
	for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
		h = detail::Step(h, detail::FoldNameByte(*p));
	return h;
}

uint32_t PlainBytes(uint32_t h, const uint8_t* bytes, int count)
{
	for (int i = 0; i < count; ++i)
		h = detail::Step(h, bytes[i]);
	return h;
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

} // namespace

uint32_t CChecksum::SetFromHex(const char* text)
{
	uint32_t value = 0;
	if (text != nullptr)
	{
		for (; *text != 0; ++text)
		{
			int digit = HexDigit(*text);
			if (digit >= 0)
				value = (value << 4) | static_cast<uint32_t>(digit);
		}
	}
	m_value = value;
	return value;
}

uint32_t GenerateChecksumValue(const char* text)
{
	if (text == nullptr)
		return 0;
	return NameText(0xFFFFFFFFu, text);
}

CChecksum& GenerateChecksum(CChecksum& out, const char* text)
{
	out.SetValue(GenerateChecksumValue(text));
	return out;
}

uint32_t ChecksumNameBytes(const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return NameBytes(0xFFFFFFFFu, static_cast<const uint8_t*>(data), count);
}

CChecksum& ChecksumNameBytes(CChecksum& out, const void* data, int count)
{
	out.SetValue(ChecksumNameBytes(data, count));
	return out;
}

uint32_t ExtendChecksum(uint32_t seed, const char* text)
{
	if (text == nullptr)
		return seed;
	return NameText(seed, text);
}

CChecksum& ExtendChecksum(CChecksum& out, uint32_t seed, const char* text)
{
	out.SetValue(ExtendChecksum(seed, text));
	return out;
}

uint32_t ExtendChecksumBytes(uint32_t seed, const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return NameBytes(seed, static_cast<const uint8_t*>(data), count);
}

CChecksum& ExtendChecksumBytes(CChecksum& out, uint32_t seed, const void* data, int count)
{
	out.SetValue(ExtendChecksumBytes(seed, data, count));
	return out;
}

uint32_t ChecksumBytes(const void* data, int count)
{
	if (data == nullptr || count <= 0)
		return 0;
	return PlainBytes(0xFFFFFFFFu, static_cast<const uint8_t*>(data), count);
}

CChecksum& ChecksumBytes(CChecksum& out, const void* data, int count)
{
	out.SetValue(ChecksumBytes(data, count));
	return out;
}

uint32_t UpdateBytes(const void* data, int count, uint32_t running)
{
	if (data == nullptr || count <= 0)
		return running;
	return PlainBytes(running, static_cast<const uint8_t*>(data), count);
}

CChecksum& UpdateBytes(CChecksum& out, const void* data, int count, uint32_t running)
{
	out.SetValue(UpdateBytes(data, count, running));
	return out;
}

uint32_t GetTableEntry(int index) { return detail::kTable.entries[index & 0xFF]; }

} // namespace Crc
