/*
 * Sets up the gameplay object with its services, play state and song sync, plus a watcher that
 * passes a preloaded song stream's handle on to that sync.
 */
#include "game/rules/gameplay.h"

#include "audio/song_stream.h"
#include "objects/system/object_system.h"

namespace Game
{

namespace
{

// PreLoadStream's song streams arm the owner's sync.
class CSongStreamWatcher final : public Sfx::ISongStreamWatcher
{
public:
	explicit CSongStreamWatcher(CSongSync& sync) : m_sync(sync) {}
	void OnSongStreamPreloaded(uint32_t handle) override { m_sync.ArmForSong(handle); }

private:
	// Only a reference is held, so the sync has to outlive the watcher.
	CSongSync& m_sync;
};

} // namespace

Obj::CTracker* CObjectSystemTracker::Tracker() const { return m_objects != nullptr ? m_objects->Tracker() : nullptr; }

CGameplay::CGameplay(const SGameServices& services)
    : m_services(services), m_songSync(services.songStream), m_play(std::make_unique<SPlayState>()),
      m_streamWatcher(std::make_unique<CSongStreamWatcher>(m_songSync))
{
}

CGameplay::~CGameplay() = default;

} // namespace Game
