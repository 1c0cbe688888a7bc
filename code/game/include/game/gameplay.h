// The gameplay's owner: the state of a song in play (the song clock's music sync and what the song frame calls
// out to) and the script-function families that act on it.
//
// The program builds one CGameplay with its services (game_services.h) and registers the families' rows with it
// (Script::AddScriptFunctions(rows, gameplay)); the rows are members of this class, so a script call reaches this
// owner and no other. Tests build their own over fakes. The owner must outlive its registration or be removed from
// the registry (RemoveOwner) before it goes. Main thread only.
#pragma once

#include <memory>

#include "game/game_services.h"
#include "game/song_sync.h"

namespace Script
{
class CScript;
class CStruct;
} // namespace Script

namespace Sfx
{
class ISongStreamWatcher;
}

namespace Game
{

class CGameplay
{
public:
	explicit CGameplay(const SGameServices& services);
	~CGameplay();
	CGameplay(const CGameplay&) = delete;
	CGameplay& operator=(const CGameplay&) = delete;

	const SGameServices& Services() const { return m_services; }
	CSongSync& SongSync() { return m_songSync; }
	// Told by the sound system when a script preloads a song's music stream: arms the song sync for it.
	Sfx::ISongStreamWatcher& SongStreamWatcher() { return *m_streamWatcher; }

	// A script function of a family written as a free function over this owner; its rows name it
	// Script::Member<&CGameplay::Call<&Function>>().
	template <bool (*Function)(CGameplay&, Script::CStruct*, Script::CScript*)>
	bool Call(Script::CStruct* params, Script::CScript* script)
	{
		return Function(*this, params, script);
	}

private:
	SGameServices m_services;
	CSongSync m_songSync;
	std::unique_ptr<Sfx::ISongStreamWatcher> m_streamWatcher;
};

} // namespace Game
