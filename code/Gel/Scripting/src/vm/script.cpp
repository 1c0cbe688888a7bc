/*
 * Carries a script record through its life: starting a token stream, nesting calls and interrupts,
 * returning from them and stopping. The running level sits in the record's own members; EnterLevel
 * saves it into the next frame and ReturnFromCall brings it back, so frame 0 is the outermost
 * script. A level that came from the script cache holds its entry by name until it returns or is
 * freed. Records form one linked list, and each keeps a chain of the references that point to it.
 * Stopping goes through ClearScript, which deals with on-exit scripts before it frees the levels.
 */
#include "gel/scripting/vm/script.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_system.h"
#include "vm/spawn_internal.h"

namespace Script
{

namespace
{
// Starts at 1, so no record gets the number 0 unless the 32-bit counter wraps.
uint32_t sNextUniqueId = 1;
int sLiveScripts = 0;
CScript* sFirstScript = nullptr;

} // namespace

// m_pushed is computed through m_host, so the class must declare m_host first: members are
// initialised in declaration order.
CAssetContextScope::CAssetContextScope(uint32_t context)
    : m_host(&CScriptSystem::Current().Host()), m_pushed(m_host->PushAssetContext(context))
{
}

// ---- References

void CScriptRef::Set(CScript* script)
{
	if (script == m_target)
		return;
	if (m_target != nullptr)
	{
		// A reference without a predecessor is the head of its target's chain, so the target's own
		// pointer has to move on instead.
		if (m_previous != nullptr)
			m_previous->m_next = m_next;
		else
			m_target->m_refs = m_next;
		if (m_next != nullptr)
			m_next->m_previous = m_previous;
	}
	m_target = script;
	m_previous = nullptr;
	m_next = nullptr;
	if (script != nullptr)
	{
		m_next = script->m_refs;
		if (m_next != nullptr)
			m_next->m_previous = this;
		script->m_refs = this;
	}
}

// ---- Records and the list

CScript::CScript() : m_uniqueId(sNextUniqueId++)
{
	++sLiveScripts;
	// New records go in front of the head, so a walk already under way does not meet scripts
	// created during it.
	m_next = sFirstScript;
	if (sFirstScript != nullptr)
		sFirstScript->m_previous = this;
	sFirstScript = this;
}

CScript::~CScript()
{
	// Comes first because on-exit scripts can still run here, while the record is linked and its
	// event table attached.
	ClearScript();
	if (m_eventTable != nullptr)
	{
		m_eventTable->UnregisterFromTracker(this);
		m_eventTable->ClearGroup(kAllGroups, this);
	}
	delete m_callbackParams;
	m_callbackParams = nullptr;
	delete m_spareParams;
	m_spareParams = nullptr;
	// Called before the unlinking, while the record's neighbours can still be read from it.
	NoteScriptLeavingList(this);
	if (m_previous != nullptr)
		m_previous->m_next = m_next;
	else
		sFirstScript = m_next;
	if (m_next != nullptr)
		m_next->m_previous = m_previous;
	ReleaseStoredRandoms(this);
	if (m_eventTable != nullptr)
		m_eventTable->ScriptDestroyed();
	m_eventTable = nullptr;
	--sLiveScripts;
	// Set(nullptr) takes the head reference off the chain, so m_refs advances with each pass and
	// the loop ends with no reference left pointing here.
	while (m_refs != nullptr)
		m_refs->Set(nullptr);
	// ClearScript may have put structures on the retired list instead of deleting them, so the
	// list is emptied after it.
	FreeRetired();
}

int CScript::GetNumScripts() { return sLiveScripts; }

CScript* CScript::GetNextScript(const CScript* previous)
{
	return previous != nullptr ? previous->m_next : sFirstScript;
}

// Compares start addresses, for the running level and for each waiting frame. A script that runs
// its own token copy has a different address and does not match the source stream.
bool CScript::RunsStream(const uint8_t* stream) const
{
	if (m_running && m_stream.data() == stream)
		return true;
	const SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].stream.data() == stream)
			return true;
	}
	return false;
}

void CScript::StopScriptsRunning(const uint8_t* stream)
{
	for (CScript* script = sFirstScript; script != nullptr; script = script->m_next)
	{
		if (script->RunsStream(stream))
		{
			// Logged before ClearScript, which sets m_name to 0. ClearScript does not itself
			// unlink the record, so the walk goes on from it.
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
			          "script %08X stopped: the code it ran was replaced", script->m_name);
			script->ClearScript();
		}
	}
}

// A script standing on its end token counts as finished even though m_running is still set.
bool CScript::IsFinished() const { return !m_running || PeekCode(m_stream, m_pc) == ToByte(EToken::EndScript); }

bool CScript::RunsScript(uint32_t name) const
{
	if (m_running && m_name == name)
		return true;
	const SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].name == name)
			return true;
	}
	return false;
}

// With calls in progress the outermost script is in frame 0; without frames the level in the
// members is the base itself.
uint32_t CScript::GetBaseScriptName() const { return m_frameCount > 0 ? Frames()[0].name : m_name; }

// Checks waiting levels too, since each will be returned to. A name that now belongs to a symbol
// of another type counts as not loaded.
bool CScript::AllScriptsLoaded() const
{
	auto loaded = [](uint32_t name)
	{
		const CSymbolTableEntry* entry = ResolveSymbol(name);
		return entry != nullptr && entry->GetType() == ESymbolType::Script;
	};
	if (m_running && !loaded(m_name))
		return false;
	const SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (!loaded(frames[i].name))
			return false;
	}
	return true;
}

// Also refreshes m_sourceChecksum. When the symbol is gone the last known value stays.
const CSymbolTableEntry* CScript::FindSymbol()
{
	const CSymbolTableEntry* entry = ResolveSymbol(GetBaseScriptName());
	if (entry != nullptr)
		m_sourceChecksum = entry->source;
	return entry;
}

void CScript::SetPaused(bool paused)
{
	m_flags = static_cast<uint8_t>(paused ? (m_flags | kFlagPaused) : (m_flags & ~kFlagPaused));
}

// Replaces the earlier callback and its parameters. A name of 0 removes the callback, and params
// is then ignored; otherwise the record keeps its own copy.
void CScript::SetCallback(uint32_t name, const CStruct* params)
{
	delete m_callbackParams;
	m_callbackParams = nullptr;
	m_callback = name;
	if (name != 0 && params != nullptr)
	{
		const Mem::ScopedContext bottomUp;
		m_callbackParams = new CStruct(*params);
	}
}

// A script has one state buffer: a new request frees the earlier one, so pointers into it become
// invalid. The block comes back zeroed, or null if the allocation fails, and lasts until the next
// request, FreeStateBuffer or ClearScript.
void* CScript::AllocStateBuffer(size_t size)
{
	FreeStateBuffer();
	const Mem::ScopedContext bottomUp;
	m_stateBlock = Mem::AlignedAlloc(size);
	if (m_stateBlock != nullptr)
		std::memset(m_stateBlock, 0, size);
	return m_stateBlock;
}

void CScript::FreeStateBuffer()
{
	Mem::AlignedFree(m_stateBlock);
	m_stateBlock = nullptr;
}

// ---- Objects

bool CScript::RunsOnObject(const IScriptObject* object) const
{
	// Without this test a level that has no object would match a null argument.
	if (object == nullptr)
		return false;
	if (m_object == object)
		return true;
	const SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].object == object)
			return true;
	}
	return false;
}

// An object lists a script once, however many levels run on it. The level being left must have
// dropped its pointer before this call, or the object would still seem in use.
void CScript::DetachObjectIfUnused(IScriptObject* object)
{
	if (object != nullptr && !RunsOnObject(object))
		object->RemoveScript(this);
}

void CScript::SetObject(IScriptObject* object)
{
	if (object == m_object)
		return;
	IScriptObject* old = m_object;
	// Has to be asked before m_object changes: afterwards the answer would be yes for any non-null
	// object and AddScript would not be called.
	const bool alreadyListed = RunsOnObject(object);
	m_object = object;
	DetachObjectIfUnused(old);
	if (object != nullptr && !alreadyListed)
		object->AddScript(this);
}

bool CScript::ObjectHasFlags(uint32_t flags) const
{
	// Each requested bit must be set: asking for 6 on an object that has 2 gives 2, not 6, and
	// fails. Asking for 0 succeeds on any object.
	return m_object != nullptr && (m_object->GetFlags() & flags) == flags;
}

bool CScript::ObjectIsOfType(uint32_t type) const { return m_object != nullptr && m_object->GetType() == type; }

void CScript::RemoveReferencesToObject(IScriptObject* object)
{
	if (object == nullptr)
		return;
	// Taken before the pointers are cleared, because afterwards no level would match and the
	// object would keep listing this script.
	const bool listed = RunsOnObject(object);
	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].object == object)
			frames[i].object = nullptr;
	}
	if (m_object == object)
		m_object = nullptr;
	if (listed)
		object->RemoveScript(this);
	ClearWait();
}

// ---- Starting

void CScript::ReleaseLevelStream(uint32_t cacheName)
{
	// A cacheName of 0 marks a level without a cache hold, such as one that runs a private copy.
	// Callers zero the stored name after a release so that the same hold is not given back twice.
	if (cacheName == 0)
		return;
	if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
		cache->ReleaseScript(cacheName);
}

bool CScript::SetScript(const char* name, const CStruct* params, IScriptObject* object)
{
	return SetScript(Crc::GenerateChecksumValue(name), {}, params, object);
}

// Empty tokens mean a lookup of the name in the cache, and the hold that this takes then belongs
// to the new level. A failed lookup clears the script and removes its event handlers; malformed
// defaults clear it and set m_malformed but leave the handlers.
bool CScript::SetScript(uint32_t name, TokenBytes tokens, const CStruct* params, IScriptObject* object)
{
	uint32_t cacheName = 0;
	const CDecodedScript* decoded = nullptr;
	if (tokens.empty())
	{
		CScriptCache* cache = CScriptSystem::Current().ScriptCache();
		uint32_t resolved = name;
		if (cache != nullptr)
			tokens = cache->GetScript(name, &resolved, &decoded);
		if (tokens.empty())
		{
			ClearScript();
			RemoveEventHandlers();
			return false;
		}
		cacheName = resolved;
	}

	// The new parameters are completed before ClearScript runs, because params may belong to the
	// level that it frees.
	auto* fresh = new CStruct;
	const SReadResult defaults = ReadDefaults(fresh, tokens, decoded);
	if (defaults.malformed)
	{
		delete fresh;
		ReleaseLevelStream(cacheName);
		ClearScript();
		m_malformed = true;
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "malformed default parameters in script %08X at offset %zu; not run", name, defaults.position);
		return false;
	}
	// Added after the defaults, so an argument wins over a default of the same name: a default of
	// 10 and an argument of 25 leave 25.
	if (params != nullptr)
		fresh->AppendStructure(params);

	// Tokens from the script's own copy stay: the copy's buffer moves, it is not freed.
	std::vector<uint8_t> ownCopy;
	if (!m_tokenCopy.empty() && tokens.data() >= m_tokenCopy.data() &&
	    tokens.data() < m_tokenCopy.data() + m_tokenCopy.size())
		ownCopy = std::move(m_tokenCopy);
	ClearScript();
	m_tokenCopy = std::move(ownCopy);
	m_malformed = false;
	m_params = fresh;
	m_stream = tokens;
	m_decoded = decoded;
	m_cacheName = cacheName;
	// Running starts behind the default parameters, which have already been read.
	m_pc = defaults.position;
	m_running = true;
	m_callParams = new CStruct;
	m_name = name;
	// ClearScript has dropped the previous object, so even the same object is registered again
	// here.
	SetObject(object);
	return true;
}

// The tokens are copied before ClearScript because they may lie in the current copy. The level
// takes no cache hold, so the cached script may go while this one runs.
bool CScript::SetScriptCopy(uint32_t name, TokenBytes tokens, const CStruct* params, IScriptObject* object)
{
	const size_t end = SkipToEndOfScript(tokens, 0);
	std::vector<uint8_t> copy;
	{
		const Mem::ScopedContext bottomUp;
		copy.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(end));
		// The stream must end where the walkers stop even when the source had no endscript.
		copy.push_back(ToByte(EToken::EndOfFile));
	}
	// `params` may belong to the level that ClearScript frees.
	CStruct kept;
	if (params != nullptr)
		kept.CopyFrom(params);
	ClearScript();
	// The end marker keeps the copy from being empty, so SetScript runs these bytes and does not
	// look the name up in the cache.
	m_tokenCopy = std::move(copy);
	return SetScript(name, TokenBytes(m_tokenCopy), params != nullptr ? &kept : nullptr, object);
}

// Starts the outermost script again with its parameters as they stand now, including values that
// were returned into them. A script with its own token copy reuses that copy; otherwise the name
// is looked up again and may give newer code.
bool CScript::Restart()
{
	const bool framed = m_frameCount > 0;
	const uint32_t name = framed ? Frames()[0].name : m_name;
	const CStruct* params = framed ? Frames()[0].params : m_params;
	IScriptObject* object = framed ? Frames()[0].object : m_object;
	// ClearScript leaves the name at 0, so a cleared record has nothing to restart.
	if (name == 0)
		return false;
	CStruct copy;
	if (params != nullptr)
		copy.CopyFrom(params);
	if (!m_tokenCopy.empty())
	{
		const std::vector<uint8_t> tokens = m_tokenCopy;
		return SetScriptCopy(name, TokenBytes(tokens), &copy, object);
	}
	return SetScript(name, &copy, object);
}

// ---- Stopping

void CScript::RetireStructure(CStruct* structure)
{
	if (structure == nullptr)
		return;
	// A script function that stops its own script still reads its parameters after the stop.
	if (m_nesting > 0)
		m_retired.push_back(structure);
	else
		delete structure;
}

// Deletes what RetireStructure held back, so it must not run while a script function can still
// read those structures.
void CScript::FreeRetired()
{
	for (CStruct* structure : m_retired)
		delete structure;
	m_retired.clear();
}

void CScript::FreeLevels()
{
	// A level that has stopped running has already given up its hold, so 0 is passed for it.
	ReleaseLevelStream(m_running ? m_cacheName : 0);
	m_cacheName = 0;
	m_running = false;
	m_stream = {};
	m_decoded = nullptr;
	m_pc = 0;
	RetireStructure(m_params);
	m_params = nullptr;
	m_levelViews = false;
	RetireStructure(m_callParams);
	m_callParams = nullptr;

	// Objects are gathered while the frames are wiped and detached once m_frameCount is 0, since
	// RunsOnObject would otherwise still find them. Each is noted once: frames on A, B and A give
	// two entries. An object that the running level also uses stays listed until ClearScript drops
	// m_object.
	IScriptObject* frameObjects[kMaxFrames];
	int objectCount = 0;
	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		ReleaseLevelStream(frames[i].cacheName);
		delete frames[i].params;
		delete frames[i].onExitParams;
		frames[i].wait.Clear(this);
		IScriptObject* object = frames[i].object;
		if (object != nullptr &&
		    std::find(frameObjects, frameObjects + objectCount, object) == frameObjects + objectCount)
			frameObjects[objectCount++] = object;
		frames[i] = SFrame{};
	}
	m_frameCount = 0;
	m_heapFrames.reset();
	m_loopTop = -1;
	m_heapLoops.reset();
	for (int i = 0; i < objectCount; ++i)
		DetachObjectIfUnused(frameObjects[i]);
}

void CScript::ClearScript()
{
	// On-exit scripts need the levels, parameters and object that the following steps take away.
	RunAllOnExitScripts();
	FreeLevels();
	m_wait.Clear(this);
	m_tokenCopy.clear();
	// m_object is emptied first; otherwise RunsOnObject would count it and the object would keep
	// its entry for this script.
	IScriptObject* object = m_object;
	m_object = nullptr;
	DetachObjectIfUnused(object);
	m_name = 0;
	m_waitUpdated = false;
	m_levelFlags = 0;
	m_pendingFalse = 0;
	m_onExit = 0;
	// Parameters can remain without a name, because Malformed zeroes m_onExit and leaves them to
	// be freed here.
	delete m_onExitParams;
	m_onExitParams = nullptr;
	FreeStateBuffer();
}

// ---- On-exit scripts

void CScript::SetOnExitScript(uint32_t name, const CStruct* params)
{
	delete m_onExitParams;
	m_onExitParams = nullptr;
	m_onExit = name;
	if (params != nullptr)
		m_onExitParams = new CStruct(*params);
}

// Pushes the script as an interrupt above the running level, on that level's object, and runs it
// with one Update call. The result says whether the script was found, not whether it could be
// entered.
bool CScript::RunOnExitOf(uint32_t name, CStruct* params)
{
	CScriptCache* cache = CScriptSystem::Current().ScriptCache();
	uint32_t resolved = name;
	const TokenBytes tokens = cache != nullptr ? cache->GetScript(name, &resolved) : TokenBytes{};
	if (tokens.empty())
		return false;
	if (CallScript(name, tokens, resolved, params, m_object, true))
		Update();
	return true;
}

void CScript::RunOnExitScript()
{
	if (m_onExit == 0)
		return;
	// Name and parameters are taken off the level before the run, so a ClearScript reached from
	// inside it cannot start the same on-exit script again. The local pointer keeps the parameters
	// alive until the run is over.
	const uint32_t name = m_onExit;
	m_onExit = 0;
	std::unique_ptr<CStruct> params(m_onExitParams);
	m_onExitParams = nullptr;
	RunOnExitOf(name, params.get());
}

void CScript::RunAllOnExitScripts()
{
	// A script that is not running gets no on-exit run: names and parameters are just dropped.
	if (!m_running)
	{
		ClearOnExitScripts();
		return;
	}
	// The running level is innermost, so its turn comes before the frames.
	RunOnExitScript();
	// Each frame's on-exit script, innermost first; a script that runs changes nothing below it.
	for (int i = m_frameCount - 1; i >= 0 && i < m_frameCount; --i)
	{
		// The frame is fetched anew on each pass because running a script can move the frames from
		// the inline array to the heap. The loop's upper bound and the m_running test end the work
		// if that script tore the levels down.
		SFrame& frame = Frames()[i];
		if (frame.onExit == 0 || !m_running)
			continue;
		const uint32_t name = frame.onExit;
		frame.onExit = 0;
		std::unique_ptr<CStruct> params(frame.onExitParams);
		frame.onExitParams = nullptr;
		RunOnExitOf(name, params.get());
	}
}

void CScript::ClearOnExitScripts()
{
	m_onExit = 0;
	delete m_onExitParams;
	m_onExitParams = nullptr;
	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		frames[i].onExit = 0;
		delete frames[i].onExitParams;
		frames[i].onExitParams = nullptr;
	}
}

// ---- Call levels

bool CScript::CallScript(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CStruct* params,
                         IScriptObject* object, bool interrupt)
{
	// A level without a cache entry has no decoded form and is read from its tokens.
	CScriptCache* cache = cacheName != 0 ? CScriptSystem::Current().ScriptCache() : nullptr;
	const CDecodedScript* decoded = cache != nullptr ? cache->GetDecoded(cacheName, tokens) : nullptr;
	return PushLevel(name, tokens, cacheName, decoded, params, object, interrupt);
}

// Takes over the caller's hold on cacheName: the new level keeps it, and each failing path
// releases it. With views set, m_callParams may contain structures that are borrowed and not
// copied. After a false result for too many calls or malformed defaults the whole script has been
// stopped.
bool CScript::PushLevel(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript* decoded,
                        const CStruct* params, IScriptObject* object, bool interrupt, bool views)
{
	// Borrowed structures can stay only while the calling level waits in a frame below. A fresh
	// start or a refused call leaves no such frame, so they become owned copies first.
	if (views && (!m_running || m_frameCount >= kMaxFrames))
	{
		OwnBorrowedStructures(m_callParams);
		views = false;
	}
	// There is no level to come back to, so the script starts as the base and no frame is used.
	if (!m_running)
	{
		const bool started = SetScript(name, tokens, params, object);
		// SetScript took no hold of the cache entry the caller obtained.
		if (started)
		{
			m_cacheName = cacheName;
			m_decoded = decoded;
		}
		else
			ReleaseLevelStream(cacheName);
		// Set after SetScript, whose ClearScript resets the level flags to 0.
		m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~kLevelInterrupt) | (interrupt ? kLevelInterrupt : 0));
		return started;
	}
	if (m_frameCount >= kMaxFrames)
	{
		// The hold is not yet stored in any level, so the ClearScript inside Malformed would not
		// find and release it.
		ReleaseLevelStream(cacheName);
		Malformed("too many nested calls");
		return false;
	}

	CStruct* fresh = NewLevelParams();
	const SReadResult defaults = ReadDefaults(fresh, tokens, decoded);
	if (defaults.malformed)
	{
		RecycleLevelParams(fresh);
		ReleaseLevelStream(cacheName);
		Malformed("malformed default parameters of a called script");
		return false;
	}
	// A default of a view's name would be replaced by a copy but not by a view: then the copies are made.
	if (views)
	{
		for (const CComponent* argument = m_callParams->GetHead(); argument != nullptr && views;
		     argument = argument->next)
		{
			if (argument->GetType() == ESymbolType::BorrowedStructure &&
			    fresh->FindNamedComponent(argument->name) != nullptr)
			{
				OwnBorrowedStructures(m_callParams);
				views = false;
			}
		}
	}
	// The arguments of a call statement are built anew for the next statement: they move into the callee's level.
	if (params != nullptr && params == m_callParams)
		fresh->AppendStructureMoving(m_callParams);
	else if (params != nullptr)
		fresh->AppendStructure(params);
	// The steps that can be refused are over, so from here the new level owns both the parameters
	// and the cache hold.
	EnterLevel(name, tokens, cacheName, decoded, fresh, object, interrupt, defaults.position);
	m_levelViews = views;
	return true;
}

void CScript::EnterLevel(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CDecodedScript* decoded,
                         CStruct* params, IScriptObject* object, bool interrupt, size_t pc)
{
	// The first kInlineFrames frames live in the record. The next call moves them together into
	// one block of kMaxFrames, which stays until FreeLevels. References to frames do not survive
	// this move.
	if (m_frameCount == kInlineFrames && !m_heapFrames)
	{
		const Mem::ScopedContext bottomUp;
		m_heapFrames = std::make_unique<SFrame[]>(kMaxFrames);
		for (int i = 0; i < kInlineFrames; ++i)
		{
			m_heapFrames[i] = std::move(m_inlineFrames[i]);
			m_inlineFrames[i] = SFrame{};
		}
	}
	ZUB_ASSERT_MSG(m_frameCount < kMaxFrames && (m_frameCount < kInlineFrames || m_heapFrames),
	               "a call frame fits the frames in use");
	SFrame& frame = Frames()[m_frameCount++];
	frame.name = m_name;
	frame.params = m_params;
	frame.stream = m_stream;
	frame.decoded = m_decoded;
	frame.cacheName = m_cacheName;
	frame.pc = m_pc;
	frame.running = m_running;
	frame.object = m_object;
	// The loop stack is shared by the levels: m_loopTop is not reset for the callee, whose loops
	// go on top, and the return cuts back to this depth.
	frame.loopTop = m_loopTop;
	frame.onExit = m_onExit;
	frame.onExitParams = m_onExitParams;
	// The caller's wait is set aside and comes back on return, so an interrupt does not by itself
	// end it.
	frame.wait = std::move(m_wait);
	frame.flags = static_cast<uint8_t>(m_levelFlags & 7u);
	frame.pendingFalse = m_pendingFalse;
	frame.views = m_levelViews;

	m_name = name;
	m_levelViews = false;
	m_stream = tokens;
	m_decoded = decoded;
	m_cacheName = cacheName;
	m_pc = pc;
	m_params = params;
	// The frame already holds the old object and is counted, so SetObject finds it still in use
	// and leaves it registered.
	SetObject(object);
	m_levelFlags = static_cast<uint8_t>((m_levelFlags & kLevelReturnedTrue) | (interrupt ? kLevelInterrupt : 0));
	m_pendingFalse = 0;
	m_onExit = 0;
	m_onExitParams = nullptr;
}

// Ends the running level and hands its return values to the level below. The values are taken out
// first, because returned may be part of the parameters that are recycled next. The result tells
// whether the ended level was an interrupt.
bool CScript::ReturnFromCall(const CStruct* returned)
{
	ReleaseLevelStream(m_cacheName);
	m_cacheName = 0;
	// Read now, because restoring the frame overwrites m_levelFlags.
	const bool wasInterrupt = (m_levelFlags & kLevelInterrupt) != 0;

	// Return values built by the return statement are not read again: they move.
	CStruct values;
	if (returned != nullptr && returned == m_callParams)
		values.MoveFrom(m_callParams);
	else if (returned != nullptr)
		values.CopyFrom(returned);
	m_wait.Clear(this);
	if (m_frameCount > 0)
	{
		RecycleLevelParams(m_params);
		ZUB_ASSERT_MSG(m_frameCount <= kMaxFrames && (m_frameCount <= kInlineFrames || m_heapFrames),
		               "the frames in use hold every call frame");
		SFrame& frame = Frames()[--m_frameCount];
		m_name = frame.name;
		m_params = frame.params;
		m_stream = frame.stream;
		m_decoded = frame.decoded;
		m_cacheName = frame.cacheName;
		m_pc = frame.pc;
		m_running = frame.running;
		IScriptObject* leaving = m_object;
		// Assigned directly and not through SetObject: the object stayed registered while its
		// frame waited. The object being left is checked after the frame is gone from the count.
		m_object = frame.object;
		m_loopTop = frame.loopTop;
		ZUB_ASSERT_MSG(m_loopTop >= -1 && m_loopTop < kMaxLoops, "a call frame's loop depth is a loop stack depth");
		delete m_onExitParams;
		m_onExit = frame.onExit;
		m_onExitParams = frame.onExitParams;
		m_wait = std::move(frame.wait);
		// The low three bits belong to the level and are restored; higher bits stay as the callee
		// left them. Live flags of 10 and saved flags of 5 give 8 | 5 = 13.
		m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~7u) | frame.flags);
		m_pendingFalse = frame.pendingFalse;
		m_levelViews = frame.views;
		frame.ResetAfterWaitMoved();
		if (leaving != m_object)
			DetachObjectIfUnused(leaving);
		// A cached level whose script was unloaded meanwhile cannot go on.
		if (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr)
		{
			// Its parameters stay readable after the levels below may be gone.
			OwnLevelViews();
			ReleaseLevelStream(m_cacheName);
			m_cacheName = 0;
			m_decoded = nullptr;
			m_running = false;
		}
	}
	else
	{
		// The base level has ended; its parameters are not recycled, so the return values can
		// still be added to them.
		m_running = false;
	}
	FinishReturn(values);
	return wasInterrupt;
}

// Takes the true or false flag out of the values, passes the outcome on, and moves the rest into
// the parameters of the level that is now current. With neither flag present the outcome is false.
void CScript::FinishReturn(CStruct& values, bool* truth)
{
	bool condition = false;
	bool returnedTrue = false;
	// Flags (and the structures a flag may be included from) are unnamed: values that are all named hold none.
	bool unnamed = false;
	for (const CComponent* value = values.GetHead(); value != nullptr && !unnamed; value = value->next)
		unnamed = value->name == 0;
	if (unnamed && values.ContainsFlag(kTrueChecksum))
	{
		// A return of the true flag and x = 3 sets the condition and leaves just x = 3 to be
		// merged.
		condition = returnedTrue = true;
		values.RemoveFlag(kTrueChecksum);
	}
	else if (unnamed && values.ContainsFlag(kFalseChecksum))
	{
		values.RemoveFlag(kFalseChecksum);
	}
	// A caller that asks for the outcome handles it itself, so a pending condition is then not
	// applied.
	if (truth != nullptr)
		*truth = condition;
	else if (m_running && (m_levelFlags & kLevelConditionPending) != 0)
		ApplyIfResult(condition);
	m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~kLevelReturnedTrue) | (returnedTrue ? kLevelReturnedTrue : 0));
	if (m_params != nullptr)
	{
		if (m_levelViews) [[unlikely]]
		{
			for (const CComponent* value = values.GetHead(); value != nullptr; value = value->next)
			{
				// Before a returned structure meets a borrowed one of the same name, the level is
				// given its own copy, so the merge does not reach into a structure it does not
				// own.
				if (IsStructureType(value->GetType()))
					OwnLevelViewsNamed(value->name);
			}
		}
		m_params->AppendStructureMoving(&values);
	}
	if (!m_running && m_frameCount == 0)
	{
		// Nothing runs any more: the stream and its loops go, the parameters stay readable.
		m_stream = {};
		m_decoded = nullptr;
		m_loopTop = -1;
	}
}

void CScript::OwnLevelViewsNow()
{
	OwnBorrowedStructures(m_params);
	m_levelViews = false;
}

// One match turns the borrowed structures of the whole level into owned ones, not just the named
// one, so the search ends there. m_params must not be null.
void CScript::OwnLevelViewsIfNamed(uint32_t name)
{
	for (const CComponent* component = m_params->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name == name && component->GetType() == ESymbolType::BorrowedStructure)
		{
			OwnLevelViewsNow();
			return;
		}
	}
}

// Fills params with the script's defaults and returns the offset where running begins. The decoded
// form is tried first; if it has no defaults line or its items cannot be added, the tokens are
// read from offset 0.
SReadResult CScript::ReadDefaults(CStruct* params, TokenBytes tokens, const CDecodedScript* decoded)
{
	if (decoded != nullptr)
	{
		if (const SDecodedStep* line = decoded->Defaults())
		{
			params->Clear();
			if (AddDecodedItems(*decoded, *line, params, params))
				return SReadResult{line->end, false};
		}
	}
	SReadContext context{params, this};
	SReadResult read = BuildParameters(params, tokens, 0, context);
	// On malformed input the position is left alone, so the error log can give the offset of the
	// fault.
	if (!read.malformed)
		read.position = SkipToNextLine(tokens, read.position);
	return read;
}

// Uses up the single spare structure if there is one, which saves an allocation per call. The
// caller owns the result either way.
CStruct* CScript::NewLevelParams()
{
	CStruct* params = m_spareParams;
	m_spareParams = nullptr;
	return params != nullptr ? params : new CStruct;
}

void CScript::RecycleLevelParams(CStruct* params)
{
	if (params == nullptr)
		return;
	// One spare is enough to serve the next call, so a second structure is deleted.
	if (m_spareParams != nullptr)
	{
		delete params;
		return;
	}
	// Contents and both marks are reset, so the next level does not inherit the state of the last
	// one.
	params->Clear();
	params->SetEmbedded(false);
	params->SetNamesUnique(false);
	m_spareParams = params;
}

EUpdateResult CScript::Interrupt(uint32_t name, const CStruct* params)
{
	CScriptCache* cache = CScriptSystem::Current().ScriptCache();
	uint32_t resolved = name;
	const TokenBytes tokens = cache != nullptr ? cache->GetScript(name, &resolved) : TokenBytes{};
	// Nothing to run: the interruption is over at once.
	if (tokens.empty())
		return EUpdateResult::ReturnedFromInterrupt;
	// CallScript fails after stopping the script, so the caller is told that it has finished.
	if (!CallScript(name, tokens, resolved, params, m_object, true))
		return EUpdateResult::Finished;
	return Update();
}

void CScript::UnblockInterruptedScript()
{
	SFrame* frames = Frames();
	// Looks for the innermost interrupt and clears the wait of the level just below it. The
	// running level's flags are in m_levelFlags, the others in their frames: with two frames and a
	// running interrupt, level is 2 and frames[1] is unblocked. Level 0 has nothing below it.
	for (int level = m_frameCount; level > 0; --level)
	{
		const uint8_t flags = level == m_frameCount ? m_levelFlags : frames[level].flags;
		if ((flags & kLevelInterrupt) != 0)
		{
			frames[level - 1].wait.Clear(this);
			return;
		}
	}
}

void CScript::Malformed(const char* what)
{
	// Both the log and the cache note come before ClearScript, which resets the names and the
	// offset that they report.
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s in script %08X at offset %zu; script stopped", what,
	          m_name, m_pc);
	if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
		cache->NoteStopped(m_name, GetBaseScriptName());
	// On-exit scripts of a broken script are not run: they could meet the same fault.
	m_onExit = 0;
	for (int i = 0; i < m_frameCount; ++i)
		Frames()[i].onExit = 0;
	ClearScript();
	m_malformed = true;
}

// Hashes the name to the checksum by which scripts are known and leaves the rest to RunScript.
bool RunScriptByName(const char* name, const CStruct* params, IScriptObject* object, bool network)
{
	return RunScript(Crc::GenerateChecksumValue(name), params, object, network);
}

} // namespace Script
