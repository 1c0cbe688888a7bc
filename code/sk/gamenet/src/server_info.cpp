// Players and servers: the player record, and the LAN search's announcement and request with their checked reading.
#include "sk/gamenet/server_info.h"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "gel/net/net_wire.h"
#include "sk/gamenet/player_info.h"

namespace GameNet
{
namespace ServerInfoDetail
{
namespace
{

// Writes and reads the fixed-size packets of the LAN search and turns a parsed announcement into a
// server record. Encoder and parser share one byte layout, so an offset or field size changed in
// one must be changed in the other. Texts sit in fixed fields, cut to leave at least one zero byte
// and padded with zeros. Both parsers demand the exact packet length before they touch a field.
void PutText(uint8_t* out, size_t field, const std::string& text)
{
	const size_t n = std::min(text.size(), field - 1);
	std::memcpy(out, text.data(), n);
	std::memset(out + n, 0, field - n);
}

// A text field of outside input: up to its first zero byte, never past the field's end.
std::string GetText(const uint8_t* in, size_t field)
{
	size_t n = 0;
	// The field's last byte is never taken as text, so an 18-byte field gives at most 17
	// characters even if no zero byte was sent.
	while (n < field - 1 && in[n] != 0)
		++n;
	return std::string(reinterpret_cast<const char*>(in), n);
}

} // namespace
} // namespace ServerInfoDetail

CCommonPlayerInfo::CCommonPlayerInfo(uint32_t flags, std::u16string defaultName) : m_flags(flags)
{
	// Goes through SetName so that the default name is cut to the same length.
	SetName(std::move(defaultName));
}

void CCommonPlayerInfo::SetName(std::u16string name)
{
	// The limit counts 16-bit units, so a character made of two units can be cut in half.
	if (name.size() > kPlayerNameLength)
		name.resize(kPlayerNameLength);
	m_name = std::move(name);
}

void EncodeAnnouncement(const SServerAnnouncement& a, uint8_t (&out)[kAnnounceSize])
{
	// Clears the whole packet first, since no field covers byte 99 and it would otherwise carry
	// leftover memory.
	std::memset(out, 0, sizeof out);
	std::memcpy(out, a.identity, 8);
	out[8] = static_cast<uint8_t>(a.players);
	out[9] = static_cast<uint8_t>(a.maxPlayers);
	out[10] = static_cast<uint8_t>(a.observers);
	out[11] = static_cast<uint8_t>(a.maxObservers);
	out[12] = a.password;
	out[13] = a.ranked;
	out[14] = static_cast<uint8_t>(a.teams);
	out[15] = a.inProgress;
	ServerInfoDetail::PutText(out + 16, 18, a.name);
	ServerInfoDetail::PutText(out + 34, 32, a.text);
	ServerInfoDetail::PutText(out + 66, 32, a.mode);
	out[98] = a.extra;
	Net::PutU32LE(out, 100, a.time);
}

bool ParseAnnouncement(const uint8_t* data, int length, SServerAnnouncement& a)
{
	// On a wrong length the result is left untouched.
	if (data == nullptr || length != kAnnounceSize)
		return false;
	std::memcpy(a.identity, data, 8);
	// The counts are signed bytes, so 0xFF reads as -1.
	a.players = static_cast<int8_t>(data[8]);
	a.maxPlayers = static_cast<int8_t>(data[9]);
	a.observers = static_cast<int8_t>(data[10]);
	a.maxObservers = static_cast<int8_t>(data[11]);
	// Any nonzero byte becomes 1, so the flags hold only 0 or 1 whatever was sent.
	a.password = data[12] != 0 ? 1 : 0;
	a.ranked = data[13] != 0 ? 1 : 0;
	a.teams = static_cast<int8_t>(data[14]);
	a.inProgress = data[15] != 0 ? 1 : 0;
	a.name = ServerInfoDetail::GetText(data + 16, 18);
	a.text = ServerInfoDetail::GetText(data + 34, 32);
	a.mode = ServerInfoDetail::GetText(data + 66, 32);
	a.extra = data[98];
	Core::CByteReader time(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	// The time starts at byte 100, after the extra byte at 98 and the unused one at 99.
	time.Seek(100);
	a.time = time.ReadU32LE();
	return !time.Failed();
}

void EncodeSearchRequest(const SSearchRequest& request, uint8_t (&out)[kSearchRequestSize])
{
	// Here the time comes first and the identity after it, the reverse of the announcement.
	Net::PutU32LE(out, 0, request.time);
	std::memcpy(out + 4, request.identity, 8);
}

bool ParseSearchRequest(const uint8_t* data, int length, SSearchRequest& out)
{
	if (data == nullptr || length != kSearchRequestSize)
		return false;
	Core::CByteReader reader(std::span<const uint8_t>(data, static_cast<size_t>(length)));
	out.time = reader.ReadU32LE();
	reader.ReadBytes(out.identity);
	return !reader.Failed();
}

// Accepts IPv4 loopback, private and link-local ranges; another address family is refused. In the
// range starting with 172 only second bytes 16 to 31 count, so 20 passes and 32 does not.
bool IsLocalNetworkAddress(const Host::SNetAddress& address)
{
	if (address.family != Host::NetFamily::V4)
		return false;
	const uint8_t a = address.bytes[0];
	const uint8_t b = address.bytes[1];
	return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

// The ping is an unsigned difference and stays right when the clock wraps: a time of 0xFFFFFFF0
// and a now of 0x10 give 32. Name bytes are made unsigned before widening, or 0xE9 could turn into
// 0xFFE9 where char is signed.
CServerInfo::CServerInfo(const SServerAnnouncement& a, const Host::SNetAddress& from, uint32_t now)
    : address(from), ping(now - a.time), players(a.players), maxPlayers(a.maxPlayers), observers(a.observers),
      maxObservers(a.maxObservers), text(a.text), mode(a.mode), password(a.password != 0), ranked(a.ranked != 0),
      extra(a.extra), teams(a.teams), inProgress(a.inProgress != 0)
{
	// The name is 8-bit text; each byte is one character.
	for (char c : a.name)
		name.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
}

} // namespace GameNet
