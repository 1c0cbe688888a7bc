// The players of a network session: one record per participant in the game-network manager's player list, with
// the transport connection that carries its messages and its flag word. The game's manager derives its player
// class from it (adding the player's game object); joining participants that are not players yet are the game's.
#pragma once

#include <cstdint>
#include <string>

namespace Net
{
class Conn;
}

namespace GameNet
{

// The player flag word.
enum PlayerFlags : uint32_t
{
	kPlayerLocal = 0x001,
	kPlayerFlag1 = 0x002,
	kPlayerObserver = 0x004,
	kPlayerObserverAsPlayer = 0x008,
	kPlayerJoined = 0x020,
	kPlayerHost = 0x080,
	kPlayerRemoveRequested = 0x100,
	kPlayerFlag9 = 0x200,
	kPlayerSurveying = 0x400,
	kPlayerFlag11 = 0x800,
};

// The longest name, without its terminator.
inline constexpr size_t kPlayerNameLength = 17;

class CCommonPlayerInfo
{
public:
	// The name starts as the default name given (cut to kPlayerNameLength characters).
	CCommonPlayerInfo(uint32_t flags, std::u16string defaultName = u"Player");
	virtual ~CCommonPlayerInfo() = default;
	CCommonPlayerInfo(const CCommonPlayerInfo&) = delete;
	CCommonPlayerInfo& operator=(const CCommonPlayerInfo&) = delete;

	virtual void MarkFlag1() { m_flags |= kPlayerFlag1; }
	// The player's game object's identifier; 0 without one (the base has none).
	virtual uint32_t GetObjectId() const { return 0; }
	virtual bool HasObject() const { return false; }
	// Whether the surveyor skips this player (the base skips every player).
	virtual bool IsSurveyExcluded() const { return true; }
	virtual void OnSurveyorExitPlayer() {}

	bool IsLocalPlayer() const { return (m_flags & kPlayerLocal) != 0; }
	bool IsObserver() const { return (m_flags & kPlayerObserver) != 0; }
	bool IsObserverAsPlayer() const { return (m_flags & kPlayerObserverAsPlayer) != 0; }
	bool IsSurveying() const { return (m_flags & kPlayerSurveying) != 0; }
	bool HasFlag11() const { return (m_flags & kPlayerFlag11) != 0; }
	bool IsHostFlag() const { return (m_flags & kPlayerHost) != 0; }
	bool IsLocalOrJoined() const { return (m_flags & (kPlayerLocal | kPlayerJoined)) != 0; }
	void MarkJoined() { m_flags |= kPlayerJoined; }
	void MarkHost() { m_flags |= kPlayerHost; }
	void ClearHost() { m_flags &= ~kPlayerHost; }
	void MarkFlag9() { m_flags |= kPlayerFlag9; }
	void ClearFlag1() { m_flags &= ~kPlayerFlag1; }
	void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
	uint32_t GetFlags() const { return m_flags; }

	Net::Conn* GetConnection() const { return m_conn; }
	void SetConnection(Net::Conn* conn) { m_conn = conn; }
	int GetTeam() const { return m_team; }
	void SetTeam(int team) { m_team = team; }
	const std::u16string& GetName() const { return m_name; }
	// Longer names are cut to kPlayerNameLength characters.
	void SetName(std::u16string name);

private:
	Net::Conn* m_conn = nullptr;
	int m_team = 0;
	std::u16string m_name;
	uint32_t m_flags;
};

} // namespace GameNet
