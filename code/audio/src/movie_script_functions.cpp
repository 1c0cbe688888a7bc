// The movie script functions and the movie waits.
#include "audio/movie_script_functions.h"

#include <new>

#include "audio/movie_player.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Movie
{
namespace MovieScriptDetail
{
namespace
{

constexpr uint32_t kTextureSlotKey = Crc::NameChecksum("textureslot");
constexpr uint32_t kMovieKey = Crc::NameChecksum("movie");
constexpr uint32_t kNoWaitFlag = Crc::NameChecksum("nowait");
constexpr uint32_t kFrameKey = Crc::NameChecksum("frame");
constexpr uint32_t kLoopStartKey = Crc::NameChecksum("loop_start");
constexpr uint32_t kLoopEndKey = Crc::NameChecksum("loop_end");
constexpr uint32_t kNoLoopingName = Crc::NameChecksum("no_looping");
constexpr uint32_t kBlockingFlag = Crc::NameChecksum("blocking");
constexpr uint32_t kBufferSlotKey = Crc::NameChecksum("buffer_slot");
constexpr uint32_t kSizeKey = Crc::NameChecksum("size");

// The slot a function names: false (said) when `textureslot` is missing or names no slot.
bool ReadSlot(const Script::CStruct* params, const char* function, int& slot)
{
	int32_t value = 0;
	if (params == nullptr || !params->GetInteger(kTextureSlotKey, &value))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: textureslot is missing", function);
		return false;
	}
	// The player tests the same range, but its message would not name the script function. The
	// output is written only for a good slot, so callers may rely on it after a true result.
	if (value < 0 || value >= kSlotCount)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: textureslot %d is not 0 to %d", function,
		          static_cast<int>(value), kSlotCount - 1);
		return false;
	}
	slot = value;
	return true;
}

// Works like ReadSlot, for the index of a movie buffer. After a true result params is known not to
// be null, and callers use it without a test of their own.
bool ReadBuffer(const Script::CStruct* params, const char* function, int& index)
{
	int32_t value = 0;
	if (params == nullptr || !params->GetInteger(kBufferSlotKey, &value))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: buffer_slot is missing", function);
		return false;
	}
	if (value < 0 || value >= kBufferCount)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: buffer_slot %d is not 0 to %d", function,
		          static_cast<int>(value), kBufferCount - 1);
		return false;
	}
	index = value;
	return true;
}

// Tests only that a name is there. Whether it is a plain file name is checked by the player, in
// Start and LoadMovieIntoBuffer.
bool ReadMovieName(const Script::CStruct* params, const char* function, const char*& name)
{
	if (params != nullptr && params->GetString(kMovieKey, &name) && name != nullptr)
		return true;
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: movie is missing", function);
	return false;
}

bool ReadRequiredFloat(const Script::CStruct* params, const char* function, const char* key, float& value)
{
	// There is no null test here: callers run ReadSlot first, which refuses null parameters. The
	// key comes as text, not as a checksum, so that the message can name it.
	if (params->GetFloat(Crc::GenerateChecksumValue(key), &value))
		return true;
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s: %s is missing", function, key);
	return false;
}

// As with ReadRequiredFloat, params must already have been accepted by ReadSlot.
bool NoWait(const Script::CStruct* params) { return params->ContainsFlag(kNoWaitFlag); }

// Hands the wait to the script; the handler is made on the bottom-up heap, as every script wait handler is. False
// when there is no script or no handler: nothing waits.
template <typename THandler, typename... TArgs> bool Block(Script::CScript* script, TArgs&&... args)
{
	if (script == nullptr)
		return false;
	THandler* handler = nullptr;
	{
		// The scope covers the allocation alone, so the heap choice is undone before the script is
		// touched.
		const Mem::ScopedContext bottomUp;
		// A failed allocation gives null instead of throwing, and the caller then goes on without
		// a wait.
		handler = new (std::nothrow) THandler(std::forward<TArgs>(args)...);
	}
	if (handler == nullptr)
		return false;
	script->SetWaitHandler(Script::EWaitKind::Handler, handler, nullptr);
	return true;
}

// Ends the wait when the slot's movie no longer plays or its frame went back (it looped).
class CMovieLoopWaitHandler final : public Script::CTransientWaitHandler<CMovieScriptFunctions>
{
public:
	// The frame at the moment the wait begins is the first one compared with, so loops made before
	// that do not count.
	CMovieLoopWaitHandler(CMovieScriptFunctions* family, Script::CWaitHandlerList* list, int slot)
	    : CTransientWaitHandler(family, list), m_slot(slot), m_lastFrame(family->Player().GetMovieFrame(slot))
	{
	}
	bool Check() override
	{
		CMoviePlayer& player = GetObject()->Player();
		// This also ends the wait while a seek is pending, or while a movie set to start when
		// drawn has not been drawn yet.
		if (!player.IsMoviePlaying(m_slot))
			return true;
		const uint32_t frame = player.GetMovieFrame(m_slot);
		// In a movie of 300 frames, a step from 299 to 1 ends the wait, while seeing the same
		// frame twice does not. A seek to an earlier frame looks the same as a loop and ends it
		// too.
		if (frame < m_lastFrame)
			return true;
		m_lastFrame = frame;
		return false;
	}

private:
	int m_slot;
	uint32_t m_lastFrame;
};

// Ends the wait when the request is done. A wait that ends otherwise (its script killed first) gives the request
// back, so that the few entries of the table are not used up by waiters that are gone.
class CRequestWaitHandler final : public Script::CTransientWaitHandler<CMovieScriptFunctions>
{
public:
	CRequestWaitHandler(CMovieScriptFunctions* family, Script::CWaitHandlerList* list, int index)
	    : CTransientWaitHandler(family, list), m_index(index)
	{
	}
	~CRequestWaitHandler() override
	{
		// Once the request was reported done, CheckMovieRequest has already freed its entry, and
		// another waiter may hold it by now. Releasing it again would throw away that waiter's
		// request.
		if (CMovieScriptFunctions* family = GetObject(); family != nullptr && !m_reported)
			family->Player().ReleaseMovieRequest(m_index);
	}
	bool Check() override
	{
		// The result is kept for the destructor, because a true answer can be had only once for a
		// request.
		m_reported = GetObject()->MovieRequestDone(m_index);
		return m_reported;
	}

private:
	int m_index;
	bool m_reported = false;
};

using CIdleWaitHandler = Script::CMembFuncTransientWaitHandler<CMovieScriptFunctions, void>;

// Ties the name a script calls to the member that runs it. A new script function needs a row here
// as well as its member.
constexpr Script::SFunctionRow kRows[] = {
    {"PlayMovie", Script::Member<&CMovieScriptFunctions::PlayMovie>()},
    {"KillMovie", Script::Member<&CMovieScriptFunctions::KillMovie>()},
    {"KillAllMovies", Script::Member<&CMovieScriptFunctions::KillAllMovies>()},
    {"PauseMovie", Script::Member<&CMovieScriptFunctions::PauseMovie>()},
    {"ResumeMovie", Script::Member<&CMovieScriptFunctions::ResumeMovie>()},
    {"SeekMovie", Script::Member<&CMovieScriptFunctions::SeekMovie>()},
    {"PreLoadMovie", Script::Member<&CMovieScriptFunctions::PreLoadMovie>()},
    {"StartPreLoadedMovie", Script::Member<&CMovieScriptFunctions::StartPreLoadedMovie>()},
    {"IsMoviePreLoaded", Script::Member<&CMovieScriptFunctions::IsMoviePreLoaded>()},
    {"WaitForMovieLoop", Script::Member<&CMovieScriptFunctions::WaitForMovieLoop>()},
    {"WaitForAllMoviesToFinish", Script::Member<&CMovieScriptFunctions::WaitForAllMoviesToFinish>()},
    {"StopLoopingAndFinishMovie", Script::Member<&CMovieScriptFunctions::StopLoopingAndFinishMovie>()},
    {"IsMoviePlaying", Script::Member<&CMovieScriptFunctions::IsMoviePlaying>()},
    {"AdjustTextureMovieSprite", Script::Member<&CMovieScriptFunctions::AdjustTextureMovieSprite>()},
    {"AllocateMovieBuffer", Script::Member<&CMovieScriptFunctions::AllocateMovieBuffer>()},
    {"FreeMovieBuffer", Script::Member<&CMovieScriptFunctions::FreeMovieBuffer>()},
    {"HasMovieBuffer", Script::Member<&CMovieScriptFunctions::HasMovieBuffer>()},
    {"LoadMovieIntoBuffer", Script::Member<&CMovieScriptFunctions::LoadMovieIntoBuffer>()},
    {"PlayMovieFromBuffer", Script::Member<&CMovieScriptFunctions::PlayMovieFromBuffer>()},
    {"IsMovieInBuffer", Script::Member<&CMovieScriptFunctions::IsMovieInBuffer>()},
    {"GetMovieFrame", Script::Member<&CMovieScriptFunctions::GetMovieFrame>()},
};

} // namespace
} // namespace MovieScriptDetail

namespace Detail = MovieScriptDetail;

CMovieScriptFunctions::CMovieScriptFunctions(const SMovieScriptServices& services) : m_services(services) {}

// The table is constant and lasts for the whole run, so the span may be kept.
std::span<const Script::SFunctionRow> CMovieScriptFunctions::Rows() { return Detail::kRows; }

// Builds the path from the same parts as the player does. The install path given here has to be
// the one the player's file service reports, or AllocateMovieBuffer would measure another file
// than LoadMovieIntoBuffer reads.
std::string CMovieScriptFunctions::MoviePath(const std::string& name) const
{
	return m_services.installPath + kMovieFolder + name + kMovieSuffix;
}

// Asking is not free of effect: a true answer also gives the request's entry back to the player.
bool CMovieScriptFunctions::MovieRequestDone(int index) { return m_services.player.CheckMovieRequest(index); }

bool CMovieScriptFunctions::AllMovieSlotsIdle() { return m_services.player.AreAllMoviesIdle(); }

void CMovieScriptFunctions::WaitOnRequest(Script::CScript* script, int index)
{
	// An index of -1 means that no request was queued, and the script simply runs on. If no
	// handler could be set, nobody is left to collect the request, so it is given back here.
	if (index >= 0 && !Detail::Block<Detail::CRequestWaitHandler>(script, this, &m_waitList, index))
		m_services.player.ReleaseMovieRequest(index);
}

void CMovieScriptFunctions::WaitUntilAllIdle(Script::CScript* script)
{
	// The handler is given the address of AllMovieSlotsIdle as its test. It looks at the slots
	// themselves and so takes no entry of the request table.
	Detail::Block<Detail::CIdleWaitHandler>(script, this, &m_waitList, &CMovieScriptFunctions::AllMovieSlotsIdle);
}

bool CMovieScriptFunctions::PlayMovie(Script::CStruct* params, Script::CScript* script)
{
	int slot = 0;
	const char* name = nullptr;
	if (!Detail::ReadSlot(params, "PlayMovie", slot) || !Detail::ReadMovieName(params, "PlayMovie", name))
		return false;
	// Without a wait no request is queued, since nobody would collect it and its entry would stay
	// taken.
	if (Detail::NoWait(params))
	{
		m_services.player.PlayMovie(*params);
		return true;
	}
	// The request is queued first: a start on a busy slot reports the earlier start's waiters as it restarts.
	const int index = m_services.player.QueueMovieRequest(RequestType::Started, slot);
	m_services.player.PlayMovie(*params);
	WaitOnRequest(script, index);
	return true;
}

bool CMovieScriptFunctions::KillMovie(Script::CStruct* params, Script::CScript* script)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "KillMovie", slot))
		return false;
	if (Detail::NoWait(params))
	{
		m_services.player.KillMovie(slot);
		return true;
	}
	// The request has to be in the table before the kill, which signals Stopped at once for an
	// idle or running slot. Queued afterwards, it would miss that signal. For the same reason the
	// wait can end before the slot is idle.
	const int index = m_services.player.QueueMovieRequest(RequestType::Stopped, slot);
	m_services.player.KillMovie(slot);
	WaitOnRequest(script, index);
	return true;
}

bool CMovieScriptFunctions::SeekMovie(Script::CStruct* params, Script::CScript* script)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "SeekMovie", slot))
		return false;
	int32_t frame = 0;
	if (!params->GetInteger(Detail::kFrameKey, &frame))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "SeekMovie: frame is missing");
		return false;
	}
	// Without loop keys the movie loops over its whole length: from frame 1 to -1, which the
	// player turns into the last frame. The loop settings of the original start are replaced, not
	// kept.
	int32_t loopStart = 1;
	int32_t loopEnd = -1;
	params->GetInteger(Detail::kLoopStartKey, &loopStart);
	params->GetInteger(Detail::kLoopEndKey, &loopEnd);
	const bool looping = !params->ContainsFlag(Detail::kNoLoopingName);
	// The player only seeks an open movie: a request for any other slot would never be carried out.
	const bool open = m_services.player.GetSlot(slot).movie != nullptr;
	const int index =
	    !Detail::NoWait(params) && open ? m_services.player.QueueMovieRequest(RequestType::SeekDone, slot) : -1;
	// For a slot without an open movie the player ignores this call. The index is then -1, so the
	// script does not wait either.
	m_services.player.SeekMovie(slot, frame, loopStart, loopEnd, looping);
	WaitOnRequest(script, index);
	return true;
}

// Returns true even when a parameter is missing or the start is refused. A script learns that the
// movie is ready from IsMoviePreLoaded, not from this result.
bool CMovieScriptFunctions::PreLoadMovie(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	const char* name = nullptr;
	if (Detail::ReadSlot(params, "PreLoadMovie", slot) && Detail::ReadMovieName(params, "PreLoadMovie", name))
		m_services.player.PreLoadMovie(*params);
	return true;
}

bool CMovieScriptFunctions::StartPreLoadedMovie(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "StartPreLoadedMovie", slot))
		return false;
	m_services.player.StartPreLoadedMovie(slot);
	return true;
}

bool CMovieScriptFunctions::IsMoviePreLoaded(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	// A missing or bad slot is logged and answered with false, just like a movie that is not
	// ready.
	return Detail::ReadSlot(params, "IsMoviePreLoaded", slot) && m_services.player.IsMoviePreLoaded(slot);
}

bool CMovieScriptFunctions::PauseMovie(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "PauseMovie", slot))
		return false;
	m_services.player.PauseMovie(slot);
	return true;
}

bool CMovieScriptFunctions::ResumeMovie(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "ResumeMovie", slot))
		return false;
	m_services.player.ResumeMovie(slot);
	return true;
}

bool CMovieScriptFunctions::StopLoopingAndFinishMovie(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "StopLoopingAndFinishMovie", slot))
		return false;
	m_services.player.StopLoopingAndFinish(slot);
	return true;
}

bool CMovieScriptFunctions::IsMoviePlaying(Script::CStruct* params, Script::CScript*)
{
	int slot = 0;
	return Detail::ReadSlot(params, "IsMoviePlaying", slot) && m_services.player.IsMoviePlaying(slot);
}

// The frame number goes into the script's own parameters under `frame`, and the return value only
// tells whether the slot was good. The number is 0 when the slot has no open movie.
bool CMovieScriptFunctions::GetMovieFrame(Script::CStruct* params, Script::CScript* script)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "GetMovieFrame", slot))
		return false;
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddInteger(Detail::kFrameKey, static_cast<int32_t>(m_services.player.GetMovieFrame(slot)));
	return true;
}

bool CMovieScriptFunctions::WaitForMovieLoop(Script::CStruct* params, Script::CScript* script)
{
	int slot = 0;
	if (!Detail::ReadSlot(params, "WaitForMovieLoop", slot))
		return false;
	// If nothing is playing in the slot, the first check ends the wait, so the script is not
	// stuck.
	Detail::Block<Detail::CMovieLoopWaitHandler>(script, this, &m_waitList, slot);
	return true;
}

bool CMovieScriptFunctions::WaitForAllMoviesToFinish(Script::CStruct*, Script::CScript* script)
{
	// Idle slots are what counts here, so the wait lasts until the displays and textures have been
	// released as well.
	WaitUntilAllIdle(script);
	return true;
}

bool CMovieScriptFunctions::KillAllMovies(Script::CStruct* params, Script::CScript* script)
{
	m_services.player.KillAllMovies();
	// This function has no required key, so params may be null. The blocking wait looks at the
	// slots instead of Stopped requests, because a kill signals those before the movies are really
	// closed.
	if (params != nullptr && params->ContainsFlag(Detail::kBlockingFlag))
		WaitUntilAllIdle(script);
	return true;
}

bool CMovieScriptFunctions::AdjustTextureMovieSprite(Script::CStruct* params, Script::CScript*)
{
	const char* const kFunction = "AdjustTextureMovieSprite";
	int slot = 0;
	if (!Detail::ReadSlot(params, kFunction, slot))
		return false;
	float priority = 0.0f;
	float height = 0.0f;
	float width = 0.0f;
	float y = 0.0f;
	float x = 0.0f;
	// All five values are needed. Reading stops at the first one missing, which is logged, and the
	// rectangle stays as it was instead of being moved in part.
	if (!Detail::ReadRequiredFloat(params, kFunction, "z_priority", priority) ||
	    !Detail::ReadRequiredFloat(params, kFunction, "height", height) ||
	    !Detail::ReadRequiredFloat(params, kFunction, "width", width) ||
	    !Detail::ReadRequiredFloat(params, kFunction, "base_y", y) ||
	    !Detail::ReadRequiredFloat(params, kFunction, "base_x", x))
		return false;
	m_services.player.SetMovieRect(slot, x, y, width, height, priority);
	return true;
}

bool CMovieScriptFunctions::AllocateMovieBuffer(Script::CStruct* params, Script::CScript*)
{
	int index = 0;
	if (!Detail::ReadBuffer(params, "AllocateMovieBuffer", index))
		return false;
	const char* name = nullptr;
	uint32_t size = 0;
	// A movie name wins over a size: the block gets the size of that file. This only makes room,
	// and LoadMovieIntoBuffer still has to bring in the movie itself.
	if (params->GetString(Detail::kMovieKey, &name) && name != nullptr)
	{
		const std::string path = MoviePath(name);
		const std::optional<uint32_t> fileSize = m_services.sizes.GetFileSize(path);
		if (!fileSize)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "AllocateMovieBuffer: no movie file %s",
			          path.c_str());
			return false;
		}
		size = *fileSize;
	}
	else
	{
		int32_t value = 0;
		// Zero and negative sizes are refused before the cast below, where -1 would turn into
		// 4294967295 bytes.
		if (!params->GetInteger(Detail::kSizeKey, &value) || value <= 0)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "AllocateMovieBuffer: neither movie nor a positive size is given");
			return false;
		}
		size = static_cast<uint32_t>(value);
	}
	// An earlier block of this index is replaced, and a movie still playing from it is stopped.
	return m_services.player.AllocateMovieBuffer(index, size);
}

bool CMovieScriptFunctions::FreeMovieBuffer(Script::CStruct* params, Script::CScript*)
{
	int index = 0;
	// False also means that the buffer held no block, so freeing twice does no harm.
	return Detail::ReadBuffer(params, "FreeMovieBuffer", index) && m_services.player.FreeMovieBuffer(index);
}

bool CMovieScriptFunctions::HasMovieBuffer(Script::CStruct* params, Script::CScript*)
{
	int index = 0;
	return Detail::ReadBuffer(params, "HasMovieBuffer", index) && m_services.player.HasMovieBuffer(index);
}

bool CMovieScriptFunctions::LoadMovieIntoBuffer(Script::CStruct* params, Script::CScript*)
{
	int index = 0;
	const char* name = nullptr;
	if (!Detail::ReadBuffer(params, "LoadMovieIntoBuffer", index) ||
	    !Detail::ReadMovieName(params, "LoadMovieIntoBuffer", name))
		return false;
	// The buffer must have been allocated before and be at least as large as the file. The player
	// does not enlarge it, and returns false.
	return m_services.player.LoadMovieIntoBuffer(index, name);
}

bool CMovieScriptFunctions::PlayMovieFromBuffer(Script::CStruct* params, Script::CScript*)
{
	int index = 0;
	const char* name = nullptr;
	// A movie name picks the buffer by what it holds, and buffer_slot is then not looked at.
	// Without a name, buffer_slot is required.
	if (params != nullptr && params->GetString(Detail::kMovieKey, &name) && name != nullptr)
	{
		index = m_services.player.FindMovieBuffer(name);
		if (index < 0)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "PlayMovieFromBuffer: no buffer holds %s", name);
			return false;
		}
	}
	else if (!Detail::ReadBuffer(params, "PlayMovieFromBuffer", index))
	{
		return false;
	}
	int slot = 0;
	if (!Detail::ReadSlot(params, "PlayMovieFromBuffer", slot))
		return false;
	// Params cannot be null here, as ReadSlot has accepted it. Unlike PlayMovie, this never waits,
	// and it passes on whether the player accepted the start.
	return m_services.player.PlayMovieFromBuffer(index, *params);
}

bool CMovieScriptFunctions::IsMovieInBuffer(Script::CStruct* params, Script::CScript* script)
{
	const char* name = nullptr;
	if (!Detail::ReadMovieName(params, "IsMovieInBuffer", name))
		return false;
	const int index = m_services.player.FindMovieBuffer(name);
	if (index < 0)
		return false;
	// The index is stored under buffer_slot, the key that the other buffer functions read. Without
	// a script to store it in, the yes or no answer still holds.
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddInteger(Detail::kBufferSlotKey, index);
	return true;
}

} // namespace Movie
