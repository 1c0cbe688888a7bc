/*
 * Keeps the play list of movies and runs each through its life: start, update, stop, removal and
 * exit script. It also decides which movie's camera a viewport shows. Update clears the viewport
 * mask and walks the list from the front, so an earlier movie claims its viewport first and holds
 * back later ones that want the same one. Viewports that nobody claimed in a pass get their former
 * camera back.
 */
#include "objects/cutscenes/movie_manager.h"

#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Obj
{

CMovieManager::CMovieManager(const SMovieManagerServices& services) : m_services(services) {}

// Aborting calls the world services, so these must still exist when the manager is destroyed.
CMovieManager::~CMovieManager() { AbortAll(); }

bool CMovieManager::AddMovie(uint32_t name, Script::CStruct* params, uint32_t type, EPosition position,
                             uint32_t reference)
{
	if (position != EPosition::Front && position != EPosition::Back && position != EPosition::Before &&
	    position != EPosition::After)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "movie %#010x: no place %d in the play list", name,
		          static_cast<int>(position));
		return false;
	}
	std::unique_ptr<CMovieDetails> details = m_services.details.CreateMovieDetails(type, name);
	if (details == nullptr)
		return false;
	if (!details->InitFromStruct(params))
	{
		// A movie that fails to start still runs its exit script, so a script that counts on it is
		// not left hanging. The parameters are copied because they belong to the details, which
		// are deleted first.
		const uint32_t exitScript = details->GetExitScript();
		std::unique_ptr<Script::CStruct> exitParams;
		if (details->GetExitParams() != nullptr)
			exitParams = std::make_unique<Script::CStruct>(*details->GetExitParams());
		details.reset();
		if (exitScript != 0)
			m_services.world.RunEndScript(exitScript, exitParams.get());
		return false;
	}

	auto where = m_movies.end();
	switch (position)
	{
	case EPosition::Front:
		where = m_movies.begin();
		break;
	case EPosition::Back:
		break;
	case EPosition::Before:
	case EPosition::After:
		// With A and B in the list, After A gives A, C, B. When the reference is not found, the
		// movie goes to the end.
		for (auto it = m_movies.begin(); it != m_movies.end(); ++it)
		{
			if ((*it)->GetName() == reference)
			{
				where = position == EPosition::Before ? it : std::next(it);
				break;
			}
		}
		break;
	}
	CMovieDetails& movie = **m_movies.insert(where, std::move(details));
	// Takes the viewport at once if it is free, without waiting for the next Update.
	ClaimViewport(movie);
	return true;
}

// A movie is held when a movie before it has claimed the same viewport in this pass, or when it is
// pausable and the game is paused. Update calls this before the movie makes its own claim;
// otherwise it would be held by its own bit.
bool CMovieManager::IsHeld(const CMovieDetails& movie)
{
	const uint32_t bit = m_services.world.ViewportBit(movie.GetViewport());
	if (bit != 0 && (m_viewportMask & bit) != 0 && movie.OverridesCamera())
		return true;
	return movie.IsPausable() && m_services.world.IsGamePaused();
}

void CMovieManager::ClaimViewport(CMovieDetails& movie)
{
	if (!movie.OverridesCamera())
		return;
	const uint32_t id = movie.GetViewport();
	const uint32_t bit = m_services.world.ViewportBit(id);
	if (bit == 0 || (m_viewportMask & bit) != 0)
		return;
	m_viewportMask |= bit;
	// The former owner is noted only on the first claim. Asked again on a later pass, the world
	// would already see the movie's camera on the viewport, and the way back would be lost.
	auto held = std::find_if(m_held.begin(), m_held.end(), [id](const SHeldViewport& entry) { return entry.id == id; });
	if (held == m_held.end())
		held = m_held.insert(m_held.end(), SHeldViewport{id, m_services.world.ViewportCameraOwner(id), nullptr});
	held->camera = movie.GetCamera();
	m_services.world.SetViewportCamera(id, movie.GetCamera());
}

void CMovieManager::ReleaseViewports()
{
	for (auto it = m_held.begin(); it != m_held.end();)
	{
		// A bit of 0 means that the viewport cannot be used now: its entry is dropped and nothing
		// is restored.
		const uint32_t bit = m_services.world.ViewportBit(it->id);
		if (bit != 0 && (m_viewportMask & bit) != 0)
		{
			++it;
			continue;
		}
		// Copied because the erase ends the life of the entry.
		const SHeldViewport held = *it;
		it = m_held.erase(it);
		if (bit != 0)
			m_services.world.RestoreViewportCamera(held.id, held.owner, held.camera);
	}
}

bool CMovieManager::Update()
{
	// Claims last for one pass. Each movie still in the list renews its own below.
	m_viewportMask = 0;
	// Goes on with an empty list while viewports are held, so that their cameras are still given
	// back.
	if (m_movies.empty() && m_held.empty())
		return false;
	const Mem::ScopedContext bottomUp;
	for (auto it = m_movies.begin(); it != m_movies.end();)
	{
		CMovieDetails& movie = **it;
		// The state is read again at every step, so a movie can start and update, or stop and be
		// removed, within one pass.
		if (movie.GetState() == CMovieDetails::EState::Idle)
			movie.Start();
		else if (movie.GetState() == CMovieDetails::EState::Finishing)
			movie.Stop();

		if (movie.GetState() == CMovieDetails::EState::Running && !IsHeld(movie))
			movie.Update();

		if (movie.GetState() == CMovieDetails::EState::Killed)
		{
			// The exit script gets its own copy of the parameters: the details go before it runs.
			const uint32_t exitScript = movie.GetExitScript();
			std::unique_ptr<Script::CStruct> exitParams;
			if (movie.GetExitParams() != nullptr)
				exitParams = std::make_unique<Script::CStruct>(*movie.GetExitParams());
			// Erased before its exit script runs and without claiming, so the next movie can take
			// the viewport in the same pass. The held entry then stays, and the former camera does
			// not show in between.
			it = m_movies.erase(it);
			if (exitScript != 0)
				m_services.world.RunEndScript(exitScript, exitParams.get());
			continue;
		}
		ClaimViewport(movie);
		++it;
	}
	// Must follow the loop, when all claims of the pass are known.
	ReleaseViewports();
	return !m_movies.empty();
}

CMovieDetails* CMovieManager::GetMovie(uint32_t name) const
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		if (movie->GetName() == name)
			return movie.get();
	return nullptr;
}

// Asks every movie of this name to end, which happens in the next Update. Returns true even when
// there is none.
bool CMovieManager::KillMovie(uint32_t name)
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		if (movie->GetName() == name)
			movie->RequestKill(true);
	return true;
}

bool CMovieManager::KillFirst()
{
	if (m_movies.empty())
		return false;
	m_movies.front()->RequestKill(true);
	return true;
}

// Ends all movies through the normal updates, so that viewports are released on the way. The false
// asks for no exit scripts.
void CMovieManager::AbortAll()
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		movie->RequestKill(false);
	// A kind that does not end at once when asked is stopped after a bounded number of passes, so a faulty kind
	// cannot hang the game's shut-down.
	constexpr int kMaxPasses = 1000;
	for (int pass = 0; pass < kMaxPasses && Update(); ++pass)
	{
	}
	if (!m_movies.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%zu movies did not end when aborted: deleted",
		          m_movies.size());
		m_movies.clear();
		// With no claims left, ReleaseViewports gives back every held viewport.
		m_viewportMask = 0;
		ReleaseViewports();
	}
}

bool CMovieManager::UsesViewport(uint32_t viewportId) const
{
	const uint32_t bit = m_services.world.ViewportBit(viewportId);
	return bit != 0 && (m_viewportMask & bit) != 0;
}

bool CMovieManager::FirstMovieStarted() const
{
	return !m_movies.empty() && m_movies.front()->GetState() != CMovieDetails::EState::Idle;
}

bool CMovieManager::GetParams(uint32_t name, Script::CStruct* params) const
{
	// Name 0 stands for the movie at the front.
	const CMovieDetails* movie = name == 0 && !m_movies.empty() ? m_movies.front().get() : GetMovie(name);
	if (movie == nullptr || params == nullptr)
		return false;
	movie->GetInfo(params);
	return true;
}

// False means either that no movie has this name or that the movie does not know the function.
bool CMovieManager::CallMovieMemberFunction(uint32_t name, uint32_t function, Script::CStruct* params,
                                            Script::CScript* script)
{
	CMovieDetails* movie = GetMovie(name);
	return movie != nullptr && movie->CallMemberFunction(function, params, script);
}

void CMovieManager::DumpMovies() const
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "movie %#010x: state %d, viewport %#010x",
		          movie->GetName(), static_cast<int>(movie->GetState()), movie->GetViewport());
		movie->Dump();
	}
}

void CMovieManager::WaitMovie(Script::CScript* script, uint32_t name)
{
	// With no such movie there is nothing to wait for, so the script simply runs on.
	if (script == nullptr || GetMovie(name) == nullptr)
		return;
	auto* handler = new Script::CMembFuncTransientWaitHandler<CMovieManager, uint32_t>(
	    this, &m_waitList, &CMovieManager::IsFinishedCheck, name);
	script->SetWaitHandler(Script::EWaitKind::Handler, handler, nullptr);
}

} // namespace Obj
