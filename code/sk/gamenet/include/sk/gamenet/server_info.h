// Servers found by a search, and the two messages of a LAN search.
//
// A searching machine's match client sends message 17 (kSearchRequestSize bytes: its time, u32, then its 8-byte
// identity) to the LAN's broadcast address at the LAN port; a server that hears it answers the sender with message 16,
// the 392-byte announcement below, which echoes the searcher's time so that the searcher measures the ping on its
// own clock. Both are outside input: a request or an announcement of any other length is refused, texts are cut at
// their field's end whatever they hold, and the lists of found servers hold at most kMaxServers records.
#pragma once

#include <cstdint>
#include <string>

#include "host/net_sockets.h"

namespace GameNet
{

inline constexpr uint8_t kMsgServerAnnounce = 16;
inline constexpr uint8_t kMsgServerSearch = 17;
inline constexpr int kAnnounceSize = 392;
inline constexpr int kSearchRequestSize = 12;
// Both server lists together.
inline constexpr int kMaxServers = 32;

// Message 16.
struct SServerAnnouncement
{
	uint8_t identity[8] = {};
	// Players, maximum players, observers, maximum observers.
	int8_t players = 1;
	int8_t maxPlayers = 8;
	int8_t observers = 0;
	int8_t maxObservers = 1;
	// A password is asked for; the game is ranked.
	uint8_t password = 0;
	uint8_t ranked = 0;
	int8_t teams = 0;
	// The game is under way (joins go to the lobby of the next one).
	uint8_t inProgress = 0;
	// 8-bit texts; the name holds at most 17 characters, the two texts 31.
	std::string name;
	std::string text = "None";
	std::string mode = "None";
	uint8_t extra = 2;
	// The searcher's time, echoed.
	uint32_t time = 0;
};

void EncodeAnnouncement(const SServerAnnouncement& announcement, uint8_t (&out)[kAnnounceSize]);
// False unless `length` is exactly kAnnounceSize.
bool ParseAnnouncement(const uint8_t* data, int length, SServerAnnouncement& out);

// Message 17.
struct SSearchRequest
{
	uint32_t time = 0;
	uint8_t identity[8] = {};
};
void EncodeSearchRequest(const SSearchRequest& request, uint8_t (&out)[kSearchRequestSize]);
bool ParseSearchRequest(const uint8_t* data, int length, SSearchRequest& out);
// Whether a search request from `address` is answered: only from the local network (loopback, link-local and the
// private IPv4 ranges), so that a forged request from elsewhere cannot turn the server's larger answer on a third
// party.
bool IsLocalNetworkAddress(const Host::SNetAddress& address);

// A server found by a search.
class CServerInfo
{
public:
	CServerInfo() = default;
	// A record made from an announcement that came from `address` and arrived at `now`.
	CServerInfo(const SServerAnnouncement& announcement, const Host::SNetAddress& address, uint32_t now);

	// A number unique among the manager's records, by which scripts name the record.
	int id = 0;
	std::u16string name;
	Host::SNetAddress address;
	uint32_t ping = 0;
	int players = 1;
	int maxPlayers = 8;
	int observers = 0;
	int maxObservers = 1;
	std::string text = "None";
	std::string mode = "None";
	bool password = false;
	bool ranked = false;
	uint8_t extra = 2;
	int teams = 0;
	bool inProgress = false;
	bool announced = false;
	bool selected = false;
};

} // namespace GameNet
