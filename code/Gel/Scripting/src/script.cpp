/*
 * Starts scripts, nests calls inside them, returns from those calls and tears everything down. The
 * current level lives in the members of CScript: CallScript moves them into a frame, and
 * ReturnFromCall moves them back. Each level owns its parameter structures and its hold on a cache
 * entry, so both have to be passed on or released exactly once on every path. Teardown goes
 * through ClearScript, which runs pending on-exit scripts before it frees the levels they need.
 * Live scripts are also linked in one list, so that those running replaced code can be found and
 * stopped.
 */
#include "gel/scripting/script.h"

#include <cstdio>
#include <cstring>

#include "core/crc.h"
#include "gel/scripting/arg_reader.h"
#include "gel/scripting/random_branches.h"
#include "gel/scripting/script_cache.h"
#include "gel/scripting/struct.h"
#include "gel/scripting/symbol_lookup.h"
#include "gel/scripting/token_walk.h"

namespace Script
{

namespace
{
IScriptHost* g_host = nullptr;
uint32_t g_nextUniqueId = 1;
int g_liveScripts = 0;
CScript* g_firstScript = nullptr;
} // namespace

void SetScriptHost(IScriptHost* host) { g_host = host; }
IScriptHost* GetScriptHost() { return g_host; }

// New scripts go to the front of the list, and ids are handed out from a counter that starts at 1.
CScript::CScript() : m_uniqueId(g_nextUniqueId++)
{
	++g_liveScripts;
	m_next = g_firstScript;
	if (g_firstScript != nullptr)
		g_firstScript->m_previous = this;
	g_firstScript = this;
}

CScript::~CScript()
{
	// The clear comes first because it may still run on-exit scripts on this object, which must be
	// whole and linked while they run.
	ClearScript();
	ReleaseStoredRandoms(this);
	if (m_previous != nullptr)
		m_previous->m_next = m_next;
	else
		g_firstScript = m_next;
	if (m_next != nullptr)
		m_next->m_previous = m_previous;
	--g_liveScripts;
}

int CScript::GetNumScripts() { return g_liveScripts; }

// A stream is identified by its start address and not by its contents. Suspended callers count
// too, since they would go on in that code after a return.
bool CScript::RunsStream(const uint8_t* stream) const
{
	if (m_running && m_stream.data() == stream)
		return true;
	// Once the heap array exists it holds all the frames, so only one of the two arrays has to be
	// searched.
	const SFrame* frames = m_heapFrames ? m_heapFrames.get() : m_inlineFrames;
	for (int i = 0; i < m_frameCount; ++i)
	{
		if (frames[i].stream.data() == stream)
			return true;
	}
	return false;
}

void CScript::StopScriptsRunning(const uint8_t* stream)
{
	for (CScript* script = g_firstScript; script != nullptr; script = script->m_next)
	{
		if (script->RunsStream(stream))
		{
			std::fprintf(stderr, "Script: script %08X stopped: the code it ran was replaced\n", script->m_name);
			// ClearScript empties the script but leaves it linked, as only the destructor unlinks
			// it, so the walk can go on through m_next.
			script->ClearScript();
		}
	}
}

bool CScript::IsFinished() const { return !m_running || PeekCode(m_stream, m_pc) == ToByte(EToken::EndScript); }

// A name of 0 marks a level whose code did not come from the cache and which therefore has nothing
// to give back.
void CScript::ReleaseLevelStream(uint32_t cacheName)
{
	if (cacheName == 0)
		return;
	if (CScriptCache* cache = CScriptCache::Instance())
		cache->ReleaseScript(cacheName);
}

bool CScript::SetScript(const char* name, const CStruct* params, void* object)
{
	return SetScript(Crc::GenerateChecksumValue(name), {}, params, object);
}

// Empty `tokens` means that the code is fetched from the cache by name. On every failure the
// script that ran before is cleared as well.
bool CScript::SetScript(uint32_t name, TokenBytes tokens, const CStruct* params, void* object)
{
	uint32_t cacheName = 0;
	if (tokens.empty())
	{
		CScriptCache* cache = CScriptCache::Instance();
		uint32_t resolved = name;
		if (cache != nullptr)
			tokens = cache->GetScript(name, &resolved);
		if (tokens.empty())
		{
			ClearScript();
			return false;
		}
		cacheName = resolved;
	}

	// The new parameters are complete before ClearScript runs, because `params` may belong to the
	// script that is being replaced and would be freed by it.
	auto* fresh = new CStruct;
	SReadContext context{fresh, this};
	const SReadResult defaults = BuildParameters(fresh, tokens, 0, context);
	if (defaults.malformed)
	{
		delete fresh;
		ReleaseLevelStream(cacheName);
		ClearScript();
		m_malformed = true;
		std::fprintf(stderr, "Script: malformed default parameters in script %08X at offset %zu; not run\n", name,
		             defaults.position);
		return false;
	}
	if (params != nullptr)
		fresh->AppendStructure(params);

	ClearScript();
	// Reset only after ClearScript, since an on-exit script that runs there can set it.
	m_malformed = false;
	m_params = fresh;
	m_stream = tokens;
	m_cacheName = cacheName;
	// The defaults stand at the start of the stream, so execution begins on the line after the
	// place where reading them stopped.
	m_pc = SkipToNextLine(tokens, defaults.position);
	m_running = true;
	m_callParams = new CStruct;
	m_name = name;
	m_object = object;
	return true;
}

bool CScript::SetScriptCopy(uint32_t name, TokenBytes tokens, const CStruct* params, void* object)
{
	const size_t end = SkipToEndOfScript(tokens, 0);
	// The bytes are copied out before ClearScript is called, because `tokens` may point into
	// m_tokenCopy, which that call empties.
	std::vector<uint8_t> copy(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(end));
	// The stream must end where the walkers stop even when the source had no endscript.
	copy.push_back(ToByte(EToken::EndOfFile));
	ClearScript();
	m_tokenCopy = std::move(copy);
	if (!SetScript(name, TokenBytes(m_tokenCopy), params, object))
		return false;
	return true;
}

// Frees the current level and all frames without running on-exit scripts; ClearScript has dealt
// with those by then.
void CScript::FreeLevels()
{
	// A level that has stopped running already gave its hold back in ReturnFromCall.
	ReleaseLevelStream(m_running ? m_cacheName : 0);
	m_cacheName = 0;
	m_running = false;
	m_stream = {};
	m_pc = 0;
	delete m_params;
	m_params = nullptr;
	delete m_callParams;
	m_callParams = nullptr;

	SFrame* frames = Frames();
	for (int i = 0; i < m_frameCount; ++i)
	{
		ReleaseLevelStream(frames[i].cacheName);
		delete frames[i].params;
		delete frames[i].onExitParams;
		// Inline frames outlive this call, so the freed pointers are wiped from them.
		frames[i] = SFrame{};
	}
	m_frameCount = 0;
	m_heapFrames.reset();
	m_loopTop = -1;
	m_heapLoops.reset();
}

void CScript::ClearScript()
{
	// On-exit scripts need the levels, their parameters and the object, so they run before any of
	// these is dropped.
	RunAllOnExitScripts();
	FreeLevels();
	m_tokenCopy.clear();
	m_object = nullptr;
	m_name = 0;
	m_levelFlags = 0;
	m_pendingFalse = 0;
	m_onExit = 0;
	delete m_onExitParams;
	m_onExitParams = nullptr;
}

// Each level has one on-exit script: a second call replaces the first, and a name of 0 removes it.
// The parameters are copied, so the caller keeps its own.
void CScript::SetOnExitScript(uint32_t name, const CStruct* params)
{
	delete m_onExitParams;
	m_onExitParams = nullptr;
	m_onExit = name;
	if (params != nullptr)
		m_onExitParams = new CStruct(*params);
}

void CScript::RunOnExitScript()
{
	if (m_onExit == 0)
		return;
	const uint32_t name = m_onExit;
	// The name and the parameters are taken out of the members before the call. Otherwise
	// CallScript would save them in the frame, and the return would bring the same on-exit script
	// back.
	m_onExit = 0;
	std::unique_ptr<CStruct> params(m_onExitParams);
	m_onExitParams = nullptr;
	CScriptCache* cache = CScriptCache::Instance();
	uint32_t resolved = name;
	TokenBytes tokens = cache != nullptr ? cache->GetScript(name, &resolved) : TokenBytes{};
	if (tokens.empty())
		return;
	// CallScript only sets up the level; the Update after it is what runs it.
	if (CallScript(name, tokens, resolved, params.get(), m_object, true))
		Update();
}

void CScript::RunAllOnExitScripts()
{
	if (!m_running)
	{
		// A script that is not running has its on-exit script forgotten and not run.
		m_onExit = 0;
		return;
	}
	RunOnExitScript();
	// Each frame's on-exit script, innermost first; a script that runs changes nothing below it.
	for (int i = m_frameCount - 1; i >= 0 && i < m_frameCount; --i)
	{
		// The frame is looked up anew each time, as a call made in the round before may have moved
		// the frames to the heap.
		SFrame& frame = Frames()[i];
		if (frame.onExit == 0 || !m_running)
			continue;
		const uint32_t name = frame.onExit;
		frame.onExit = 0;
		std::unique_ptr<CStruct> params(frame.onExitParams);
		frame.onExitParams = nullptr;
		CScriptCache* cache = CScriptCache::Instance();
		uint32_t resolved = name;
		TokenBytes tokens = cache != nullptr ? cache->GetScript(name, &resolved) : TokenBytes{};
		if (!tokens.empty() && CallScript(name, tokens, resolved, params.get(), m_object, true))
			Update();
	}
}

// Enters a script as a new level above the current one, or as the first level when nothing runs.
// It takes over the caller's hold on `cacheName` on every path: the new level keeps it on success,
// and it is released on failure.
bool CScript::CallScript(uint32_t name, TokenBytes tokens, uint32_t cacheName, const CStruct* params, void* object,
                         bool interrupt)
{
	if (!m_running)
	{
		const bool started = SetScript(name, tokens, params, object);
		// SetScript took no hold of the cache entry the caller obtained.
		if (started)
			m_cacheName = cacheName;
		else
			ReleaseLevelStream(cacheName);
		// Set after SetScript, whose ClearScript zeroes the flags.
		m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~kLevelInterrupt) | (interrupt ? kLevelInterrupt : 0));
		return started;
	}
	if (m_frameCount >= kMaxFrames)
	{
		ReleaseLevelStream(cacheName);
		Malformed("too many nested calls");
		return false;
	}

	auto* fresh = new CStruct;
	SReadContext context{fresh, this};
	const SReadResult defaults = BuildParameters(fresh, tokens, 0, context);
	if (defaults.malformed)
	{
		delete fresh;
		ReleaseLevelStream(cacheName);
		Malformed("malformed default parameters of a called script");
		return false;
	}
	if (params != nullptr)
		fresh->AppendStructure(params);

	// When the inline frames are full, all of them move at once to an array of the maximum size.
	// No later growth is needed, and the frames are never split between two arrays.
	if (m_frameCount == kInlineFrames && !m_heapFrames)
	{
		m_heapFrames = std::make_unique<SFrame[]>(kMaxFrames);
		for (int i = 0; i < kInlineFrames; ++i)
		{
			m_heapFrames[i] = m_inlineFrames[i];
			m_inlineFrames[i] = SFrame{};
		}
	}
	SFrame& frame = Frames()[m_frameCount++];
	frame.name = m_name;
	// The pointers change owner here: the frame now holds the caller's parameters, so m_params is
	// overwritten below without a delete.
	frame.params = m_params;
	frame.stream = m_stream;
	frame.cacheName = m_cacheName;
	frame.pc = m_pc;
	frame.running = m_running;
	frame.object = m_object;
	// Only the height of the loop stack is saved. The called script goes on above its caller's
	// loops, and the return drops whatever it left there.
	frame.loopTop = m_loopTop;
	frame.onExit = m_onExit;
	frame.onExitParams = m_onExitParams;
	// Just the low three flag bits belong to the frame; ReturnFromCall restores them with the same
	// mask and leaves the higher bits as the called level set them.
	frame.flags = static_cast<uint8_t>(m_levelFlags & 7u);
	frame.pendingFalse = m_pendingFalse;

	m_name = name;
	m_stream = tokens;
	m_cacheName = cacheName;
	m_pc = SkipToNextLine(tokens, defaults.position);
	m_params = fresh;
	m_object = object;
	m_levelFlags = static_cast<uint8_t>((m_levelFlags & kLevelReturnedTrue) | (interrupt ? kLevelInterrupt : 0));
	m_pendingFalse = 0;
	m_onExit = 0;
	m_onExitParams = nullptr;
	return true;
}

bool CScript::ReturnFromCall(const CStruct* returned)
{
	ReleaseLevelStream(m_cacheName);
	m_cacheName = 0;
	// Read now, because the caller's flags replace these further down.
	const bool wasInterrupt = (m_levelFlags & kLevelInterrupt) != 0;

	// The returned values are copied first, as `returned` may point at the parameters that are
	// deleted below.
	CStruct values;
	if (returned != nullptr)
		values.CopyFrom(returned);
	if (m_frameCount > 0)
	{
		delete m_params;
		SFrame& frame = Frames()[--m_frameCount];
		m_name = frame.name;
		m_params = frame.params;
		m_stream = frame.stream;
		m_cacheName = frame.cacheName;
		m_pc = frame.pc;
		m_running = frame.running;
		m_object = frame.object;
		m_loopTop = frame.loopTop;
		// The finished level's on-exit parameters are freed here; its on-exit script is not run by
		// this method.
		delete m_onExitParams;
		m_onExit = frame.onExit;
		m_onExitParams = frame.onExitParams;
		m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~7u) | frame.flags);
		m_pendingFalse = frame.pendingFalse;
		// The pointers belong to the members again, so the frame must not keep a second copy.
		frame = SFrame{};
		// A cached level whose script was unloaded meanwhile cannot go on.
		if (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr)
		{
			ReleaseLevelStream(m_cacheName);
			m_cacheName = 0;
			m_running = false;
		}
	}
	else
	{
		m_running = false;
	}

	// A result with neither flag counts as false. The flag that decided is removed, so that it
	// does not end up among the caller's parameters.
	bool condition = false;
	bool returnedTrue = false;
	if (values.ContainsFlag(kTrueChecksum))
	{
		condition = returnedTrue = true;
		values.RemoveFlag(kTrueChecksum);
	}
	else if (values.ContainsFlag(kFalseChecksum))
	{
		values.RemoveFlag(kFalseChecksum);
	}
	// The flags are the caller's by now. If it was waiting on a condition, the answer of the call
	// settles it.
	if (m_running && (m_levelFlags & kLevelConditionPending) != 0)
		ApplyIfResult(condition);
	// Records the answer in the level that is now current; CallScript hands this flag on to the
	// next level it enters.
	m_levelFlags = static_cast<uint8_t>((m_levelFlags & ~kLevelReturnedTrue) | (returnedTrue ? kLevelReturnedTrue : 0));
	if (m_params != nullptr)
		m_params->AppendStructure(&values);
	if (!m_running && m_frameCount == 0)
	{
		// Nothing runs any more: the stream and its loops go, the parameters stay readable.
		m_stream = {};
		m_loopTop = -1;
	}
	return wasInterrupt;
}

void CScript::Malformed(const char* what)
{
	// Printed before the clear, which zeroes the name and the offset.
	std::fprintf(stderr, "Script: %s in script %08X at offset %zu; script stopped\n", what, m_name, m_pc);
	// On-exit scripts of a broken script are not run: they could meet the same fault.
	m_onExit = 0;
	for (int i = 0; i < m_frameCount; ++i)
		Frames()[i].onExit = 0;
	ClearScript();
	// Set last, since ClearScript does not touch it and the failure stays readable until another
	// script starts successfully.
	m_malformed = true;
}

bool RunScriptByName(const char* name, const CStruct* params, void* object)
{
	return RunScript(Crc::GenerateChecksumValue(name), params, object);
}

} // namespace Script
