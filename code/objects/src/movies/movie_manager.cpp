/*
 * Keeps an ordered play list of movies, moves each one on once a frame and shares out the
 * viewports among them. AddMovie creates an entry and puts it in place; Update starts, finishes,
 * advances and removes entries. The record of claimed viewports is rebuilt on each Update in list
 * order, so an earlier movie wins over a later one that needs the same viewport. Kill requests do
 * not touch the list: an entry whose state is Killed is taken out by Update, and its end script
 * runs after that.
 */
#include "objects/movies/movie_manager.h"

#include <iterator>

#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Obj
{
namespace MovieManagerDetail
{
namespace
{

constexpr uint32_t kNameKey = Crc::NameChecksum("name");
constexpr uint32_t kViewportKey = Crc::NameChecksum("viewport");
constexpr uint32_t kSkippableKey = Crc::NameChecksum("skippable");
constexpr uint32_t kAllowPauseKey = Crc::NameChecksum("allow_pause");
constexpr uint32_t kEndScriptKey = Crc::NameChecksum("end_script");
constexpr uint32_t kEndScriptParamsKey = Crc::NameChecksum("end_script_params");

} // namespace
} // namespace MovieManagerDetail

// ---- CMovieDetails

void CMovieDetails::RequestKill(bool) { m_state = EState::Killed; }

int CMovieDetails::CallMemberFunction(uint32_t, Script::CStruct*, Script::CScript*) { return 0; }

// Null parameters are the one failure, and they keep the movie out of the list. The remaining
// parameters are optional.
bool CMovieDetails::InitFromStructure(Script::CStruct* params)
{
	namespace Detail = MovieManagerDetail;
	if (params == nullptr)
		return false;
	params->GetChecksum(Detail::kNameKey, &m_name);
	params->GetChecksum(Detail::kViewportKey, &m_viewportId);
	m_skippable = params->ContainsFlag(Detail::kSkippableKey);
	m_allowPause = params->ContainsFlag(Detail::kAllowPauseKey);
	params->GetChecksum(Detail::kEndScriptKey, &m_endScript);
	Script::CStruct* endParams = nullptr;
	// Copied, because the script's structure may be gone by the time the movie ends.
	if (params->GetStructure(Detail::kEndScriptParamsKey, &endParams) && endParams != nullptr)
		m_endScriptParams = std::make_unique<Script::CStruct>(*endParams);
	return true;
}

void CMovieDetails::Dump() const
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "movie %#010x: state %d, viewport %#010x", m_name,
	          static_cast<int>(m_state), m_viewportId);
}

// ---- CMovieManager

CMovieManager::CMovieManager(const SMovieManagerServices& services) : m_services(services) {}

// AbortAll works through Update, so end scripts can still run here and the services must outlive
// the manager.
CMovieManager::~CMovieManager() { AbortAll(); }

bool CMovieManager::AddMovie(uint32_t id, Script::CStruct* params, uint32_t type, EPosition position,
                             uint32_t reference)
{
	// Tested before anything is created, since a value outside the enum would otherwise fall
	// through the switch and be placed at the end.
	if (position != EPosition::Front && position != EPosition::Back && position != EPosition::Before &&
	    position != EPosition::After)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "movie %#010x: no place %d in the play list", id,
		          static_cast<int>(position));
		return false;
	}
	std::unique_ptr<CMovieDetails> details = m_services.details.CreateMovieDetails(type, id);
	// On failure the new details are destroyed here and the list stays as it was.
	if (details == nullptr || !details->InitFromStructure(params))
		return false;

	// The end is the default, also when Before or After names a movie that is not listed. With A
	// and B in the list, After A gives A, new, B, while Before X gives A, B, new.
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
	// Claimed at once, so the viewport can have its camera before the next Update. A movie put in
	// front does not displace the present holder until the claims are rebuilt.
	ClaimViewport(movie);
	return true;
}

// Two things hold a movie: its viewport is already claimed, or the game is paused and the movie
// pauses with it. Update must ask before the movie makes its own claim for the pass, or its own
// bit would hold it.
bool CMovieManager::IsHeld(const CMovieDetails& movie)
{
	const uint32_t bit = m_services.world.ViewportBit(movie.GetViewportId());
	if (bit != 0 && (m_viewportMask & bit) != 0 && movie.NeedsViewport())
		return true;
	return movie.PausesWithGame() && m_services.world.IsGamePaused();
}

void CMovieManager::ClaimViewport(CMovieDetails& movie)
{
	if (!movie.NeedsViewport())
		return;
	const uint32_t bit = m_services.world.ViewportBit(movie.GetViewportId());
	// Bit 0 means there is no such viewport to claim. A taken one is left alone, so the camera of
	// the first claimant stays.
	if (bit == 0 || (m_viewportMask & bit) != 0)
		return;
	m_viewportMask |= bit;
	m_services.world.SetViewportCamera(movie.GetViewportId(), movie.GetCamera());
}

bool CMovieManager::Update()
{
	// Cleared even when the list is empty, so UsesViewport stops reporting a movie that has gone.
	m_viewportMask = 0;
	if (m_movies.empty())
		return false;
	const Mem::ScopedContext bottomUp;
	for (auto it = m_movies.begin(); it != m_movies.end();)
	{
		CMovieDetails& movie = **it;
		// The state is read afresh at each step below, so one pass can take a movie through
		// several. An Idle movie whose Start makes it Running gets its first Advance in the same
		// pass, and one that becomes Killed there is removed at once.
		if (movie.GetState() == CMovieDetails::EState::Idle)
			movie.Start();
		else if (movie.GetState() == CMovieDetails::EState::Finishing)
			movie.Finish();

		if (movie.GetState() == CMovieDetails::EState::Running && !IsHeld(movie))
			movie.Advance();

		if (movie.GetState() == CMovieDetails::EState::Killed)
		{
			// The end script gets its own copy of the parameters: the details go before it runs.
			const uint32_t endScript = movie.GetEndScript();
			std::unique_ptr<Script::CStruct> endParams;
			if (movie.GetEndScriptParams() != nullptr)
				endParams = std::make_unique<Script::CStruct>(*movie.GetEndScriptParams());
			// `movie` refers to a destroyed object from here on, which is why the script's
			// checksum and parameters were fetched before. The returned iterator is the next
			// entry, so the loop must not step again.
			it = m_movies.erase(it);
			if (endScript != 0)
				m_services.world.RunEndScript(endScript, endParams.get());
			continue;
		}
		// Reached only by movies that stay, so a killed one leaves its viewport to those after it.
		// A paused movie still claims its own.
		ClaimViewport(movie);
		++it;
	}
	return !m_movies.empty();
}

// The first match in list order, still owned by the list. Do not keep the pointer across an
// Update, which may destroy the movie.
CMovieDetails* CMovieManager::GetMovie(uint32_t name) const
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		if (movie->GetName() == name)
			return movie.get();
	return nullptr;
}

// Asks all movies of that name, not just the first, and returns true even when there is none.
// Removal waits for Update, so the list is not changed while it is being walked.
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

void CMovieManager::AbortAll()
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		movie->RequestKill(false);
	// A kind that does not end at once when asked is stopped after a bounded number of passes, so a faulty kind
	// cannot hang the game's shut-down.
	constexpr int kMaxPasses = 1000;
	// The body is empty because Update in the condition does the work: it removes killed movies,
	// runs their end scripts and reports whether any are left.
	for (int pass = 0; pass < kMaxPasses && Update(); ++pass)
	{
	}
	if (!m_movies.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%zu movies did not end when aborted: deleted",
		          m_movies.size());
		// What is left is dropped without its end scripts.
		m_movies.clear();
	}
}

// Tells what has been claimed since the last Update began. An unknown viewport has bit 0 and is
// never in use.
bool CMovieManager::UsesViewport(uint32_t viewportId) const
{
	const uint32_t bit = m_services.world.ViewportBit(viewportId);
	return bit != 0 && (m_viewportMask & bit) != 0;
}

// Looks at the front entry alone, and is true once that has left Idle, even if it is held.
bool CMovieManager::FirstMovieStarted() const
{
	return !m_movies.empty() && m_movies.front()->GetState() != CMovieDetails::EState::Idle;
}

bool CMovieManager::GetParams(uint32_t name, Script::CStruct* params) const
{
	namespace Detail = MovieManagerDetail;
	// Name 0 stands for the front movie. With an empty list the search finds nothing and the call
	// returns false.
	const CMovieDetails* movie = name == 0 && !m_movies.empty() ? m_movies.front().get() : GetMovie(name);
	if (movie == nullptr || params == nullptr)
		return false;
	params->AddInteger(Detail::kSkippableKey, movie->IsSkippable() ? 1 : 0);
	params->AddInteger(Detail::kAllowPauseKey, movie->AllowsPause() ? 1 : 0);
	movie->AddParams(params);
	return true;
}

int CMovieManager::CallMovieMemberFunction(uint32_t name, uint32_t key, Script::CStruct* params,
                                           Script::CScript* script)
{
	CMovieDetails* movie = GetMovie(name);
	// An unknown movie gives 0, the same answer as a movie that does not handle the call.
	return movie != nullptr ? movie->CallMemberFunction(key, params, script) : 0;
}

void CMovieManager::DumpMovies() const
{
	for (const std::unique_ptr<CMovieDetails>& movie : m_movies)
		movie->Dump();
}

void CMovieManager::WaitMovie(Script::CScript* script, uint32_t name)
{
	// Without such a movie the script simply goes on instead of waiting.
	if (script == nullptr || GetMovie(name) == nullptr)
		return;
	// The wait is tied to the name and not to a pointer, because Update destroys the movie when it
	// ends.
	auto* handler = new Script::CMembFuncTransientWaitHandler<CMovieManager, uint32_t>(
	    this, &m_waitList, &CMovieManager::IsFinishedCheck, name);
	script->SetWaitHandler(Script::EWaitKind::Handler, handler, nullptr);
}

} // namespace Obj
