// Decoded call statements of scripts that run on the caller's level with their arguments kept on the stack: leaf
// scripts that only return, and branching leaves.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

namespace InterpreterCallsDetail
{
namespace
{

// More arguments or returned values than this take the call's general way.
constexpr uint32_t kMaxStackItems = 8;

constexpr uint8_t TypeByteOf(ESymbolType type) { return static_cast<uint8_t>(static_cast<uint8_t>(type) << 1); }

bool IsWord(ESymbolType type)
{
	return type == ESymbolType::Integer || type == ESymbolType::Float || type == ESymbolType::Name;
}

// A structure over components on the stack for the length of a call. Its names are distinct, so the first of a
// name is the last one (lookups stop there). The loan ends when it goes; an empty structure owns nothing, so the
// structure itself needs no destruction (which would only clear an empty list).
class CStackList
{
public:
	CStackList(CComponent* items, uint32_t count)
	{
		for (uint32_t i = 0; i + 1 < count; ++i)
			items[i].next = &items[i + 1];
		CStruct* structure = ::new (static_cast<void*>(m_storage)) CStruct;
		structure->SetNamesUnique(true);
		structure->LendList(count != 0 ? items : nullptr);
	}
	~CStackList() { Get()->TakeBackList(); }
	CStackList(const CStackList&) = delete;
	CStackList& operator=(const CStackList&) = delete;

	CStruct* Get() { return std::launder(reinterpret_cast<CStruct*>(m_storage)); }

private:
	alignas(CStruct) std::byte m_storage[sizeof(CStruct)];
};

// A returned value that owns nothing: a number or a name.
struct SReturnedWord
{
	uint32_t name;
	uint8_t typeByte;
	UValue value;
};

// The values of a return as AddDecodedItems would build them over `args`, when each is a named number or name
// (or adds nothing); false, with nothing built, for any other return.
bool ReturnedWords(const CDecodedScript& decoded, const SDecodedStep& returned, const CStruct* args,
                   SReturnedWord* words, uint32_t* count)
{
	const std::span<const SDecodedItem> items = decoded.Items(returned);
	if (items.size() > kMaxStackItems)
		return false;
	uint32_t built = 0;
	for (const SDecodedItem& item : items)
	{
		// An unnamed value may be a flag, which the merge reads and removes.
		if (item.name == 0 || item.value.kind == EDecodedValue::String || item.value.kind == EDecodedValue::Structure)
			return false;
		CComponent value;
		if (item.value.kind == EDecodedValue::Parameter)
		{
			// As AddDecodedItem reads a parameter: a structure would be copied, so that is the general way.
			const CComponent* parameter = args->FindNamedComponent(item.value.word);
			if (parameter == nullptr)
				continue;
			if (!IsWord(parameter->GetType()))
				return false;
			value.typeByte = TypeByteOf(parameter->GetType());
			value.value = parameter->value;
		}
		else if (!ComputeDecodedValue(decoded, item.value, args, &value))
		{
			return false;
		}
		if (value.GetType() == ESymbolType::None)
			continue;
		if (!IsWord(value.GetType()))
			return false;
		words[built++] = {item.name, TypeByteOf(value.GetType()), value.value};
	}
	*count = built;
	return true;
}

// Whether a call statement's items may become arguments kept on the stack: few enough, each named once (a name given
// twice would not replace a view as it replaces a copy, and an unnamed one may merge a structure), and none a text
// or a structure literal, which would be values of their own.
bool ItemsFitStack(std::span<const SDecodedItem> items)
{
	if (items.size() > kMaxStackItems)
		return false;
	for (size_t i = 0; i < items.size(); ++i)
	{
		const SDecodedItem& item = items[i];
		if (item.name == 0 || item.value.kind == EDecodedValue::String || item.value.kind == EDecodedValue::Structure ||
		    item.value.kind == EDecodedValue::None)
			return false;
		for (size_t earlier = 0; earlier < i; ++earlier)
		{
			if (items[earlier].name == item.name)
				return false;
		}
	}
	return true;
}

// Looks the script that `name` calls up for a call site: its symbol, and its stream and decoded form when the
// cache holds both already and the script runs on the caller's level (a leaf that only returns, or a branching
// leaf: either reads nothing but its arguments and changes nothing before its return). The site keeps a null
// callee otherwise, until the next change of the resolution count.
void FindCallee(SDecodedCallSite& site, uint32_t name, CScriptCache* cache)
{
	const uint8_t stackItems = site.stackItems;
	site = SDecodedCallSite{};
	site.stackItems = stackItems;
	site.count = CResolutionCount::Now();
	site.cache = cache;
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr || entry->GetType() != ESymbolType::Script)
		return;
	TokenBytes tokens;
	const CDecodedScript* callee = cache->PeekDecoded(entry->name, &tokens);
	if (callee == nullptr || callee->IsNumberProgram())
		return;
	if (!callee->IsBranchingLeaf() &&
	    (!callee->IsLeaf() || !callee->LeafAssignments().empty() || !callee->Items(*callee->Defaults()).empty()))
		return;
	site.symbol = entry;
	site.callee = callee;
	site.tokens = tokens;
	site.cacheName = entry->name;
}

} // namespace
} // namespace InterpreterCallsDetail

bool CScript::BranchingLeafReturn(const CDecodedScript& decoded, TokenBytes tokens, const CStruct* args,
                                  const SDecodedStep** returned, uint32_t* tests)
{
	// Every step goes forward (the script was checked so when decoded), so the walk ends.
	size_t pc = decoded.Defaults()->end;
	*returned = nullptr;
	*tests = 0;
	for (;;)
	{
		const uint8_t code = PeekCode(tokens, pc);
		if (code == ToByte(EToken::EndOfLine) || code == ToByte(EToken::EndIf))
		{
			++pc;
			continue;
		}
		if (code == ToByte(EToken::EndOfLineNumber) && CanSkipToken(tokens, pc))
		{
			pc += 5;
			continue;
		}
		if (code == ToByte(EToken::EndScript))
			return true;
		const SDecodedStep* step = decoded.At(pc);
		if (step == nullptr)
			return false;
		if (step->step == EDecodedStep::LevelReturn)
		{
			*returned = step;
			return true;
		}
		if (step->step == EDecodedStep::LevelJump)
		{
			pc = step->after;
			continue;
		}
		if (step->step != EDecodedStep::LevelIf)
			return false;
		// An elseif met after the branch before it: to the end of its chain.
		if (step->elseIf)
		{
			pc = step->target;
			continue;
		}
		// A test, and the tests of the elseifs behind it while they fail.
		for (;;)
		{
			CComponent value;
			if (!EvaluateDecoded(decoded.Code(step->value), args, &value))
				return false;
			++*tests;
			if ((static_cast<uint32_t>(value.value.raw) != 0) != step->negated)
			{
				pc = step->end;
				break;
			}
			pc = step->after;
			if (PeekCode(tokens, pc) != ToByte(EToken::ElseIf))
				break;
			step = decoded.At(pc);
			if (step == nullptr || step->step != EDecodedStep::LevelIf)
				return false;
		}
	}
}

bool CScript::CallInPlace(const SDecodedStep& step, bool* result, bool started)
{
	using namespace InterpreterCallsDetail;
	SDecodedCallSite* const found = m_decoded->CallSite(step);
	if (found == nullptr)
		return false;
	SDecodedCallSite& site = *found;
	const std::span<const SDecodedItem> items = m_decoded->Items(step);
	if (site.stackItems == 0)
		site.stackItems = ItemsFitStack(items) ? 1 : 2;
	// What the walker's call and return would find first: a call past the frame limit is refused, and a caller whose
	// script was unloaded stops at the return. Those calls take the general way.
	CScriptCache* cache = CScriptSystem::Current().ScriptCache();
	if (site.stackItems != 1 || !m_running || m_frameCount >= kMaxFrames || cache == nullptr)
		return false;
	if (site.count != CResolutionCount::Now() || site.cache != cache)
		FindCallee(site, step.name, cache);
	if (site.callee == nullptr || !DecodedExecution())
		return false;
	if (m_tokenCopy.empty() && m_cacheName != 0 && (!site.callerKnown || site.callerName != m_name))
	{
		if (ResolveSymbol(m_name) == nullptr)
			return false;
		site.callerKnown = true;
		site.callerName = m_name;
	}
	const CDecodedScript* const callee = site.callee;
	const TokenBytes tokens = site.tokens;
	const uint32_t cacheName = site.cacheName;
	const CSymbolTableEntry* const entry = site.symbol;

	// The arguments as AddDecodedItems builds them with views, when they already are the parameters the callee's
	// level would get: a number, a name or a view of a structure parameter each (a missing parameter adds nothing).
	// Made one by one as they are added: constructing the whole array up front would clear every record.
	alignas(CComponent) std::byte argStorage[kMaxStackItems * sizeof(CComponent)];
	auto* const args = reinterpret_cast<CComponent*>(argStorage);
	uint32_t argCount = 0;
	bool views = false;
	for (const SDecodedItem& item : items)
	{
		CComponent& arg = *::new (static_cast<void*>(&args[argCount])) CComponent;
		if (item.value.kind == EDecodedValue::Parameter)
		{
			const CComponent* parameter = m_params != nullptr ? m_params->FindNamedComponent(item.value.word) : nullptr;
			if (parameter == nullptr)
				continue;
			const ESymbolType type = parameter->GetType();
			if (IsStructureType(type) && parameter->value.structure != nullptr)
			{
				arg.typeByte = TypeByteOf(ESymbolType::BorrowedStructure);
				views = true;
			}
			else if (IsWord(type))
			{
				arg.typeByte = TypeByteOf(type);
			}
			else
			{
				return false;
			}
			arg.value = parameter->value;
		}
		else
		{
			if (!ComputeDecodedValue(*m_decoded, item.value, m_params, &arg))
				return false;
			if (arg.GetType() == ESymbolType::None)
				continue;
			if (!IsWord(arg.GetType()) || arg.size != 0)
				return false;
			arg.typeByte = TypeByteOf(arg.GetType());
		}
		arg.name = item.name;
		++argCount;
	}

	// From here the call runs: the statement's arguments replace what the call arguments held.
	if (started)
	{
		if (IScriptHost* host = CScriptSystem::Current().StatementHost())
			host->RenderLoadingScreenIfActive();
	}
	if (m_callParams->GetHead() != nullptr)
		m_callParams->Clear();
	m_callArgsBorrowed = false;
	m_pc = step.end;
	*result = false;
	CStackList argList(args, argCount);
	const CStruct* const arguments = argList.Get();
	// Where the walker's level must run the callee: its use of the cached script and its parameters, as
	// CallResolved and CallBranchingLeaf hand them over.
	const auto takeUse = [&]()
	{
		uint32_t resolved = cacheName;
		const CDecodedScript* again = nullptr;
		cache->GetResolvedScript(step.name, entry, &resolved, &again);
	};
	const auto addArguments = [&](CStruct* target)
	{
		for (uint32_t i = 0; i < argCount; ++i)
			target->AddValue(args[i].name, args[i].typeByte, args[i].value, 0);
	};

	const SDecodedStep* returned = callee->LeafReturn();
	uint32_t tests = 0;
	if (callee->IsBranchingLeaf() && !BranchingLeafReturn(*callee, tokens, arguments, &returned, &tests))
	{
		// A test the walker must compute: the callee's level runs from its first statement (nothing changed yet).
		addArguments(m_callParams);
		takeUse();
		PushLevel(step.name, tokens, cacheName, callee, m_callParams, m_object, false, views);
		return true;
	}
	// Each test was a statement the walker started, keeping a loading screen drawn.
	if (tests != 0)
	{
		if (IScriptHost* host = CScriptSystem::Current().StatementHost())
		{
			for (uint32_t i = 0; i < tests; ++i)
				host->RenderLoadingScreenIfActive();
		}
	}

	// Returned numbers and names merge into the caller's parameters as the walker's merge adds them, in order, with
	// no list built between (named values carry no true or false flag, so the call statement is false).
	SReturnedWord words[kMaxStackItems];
	uint32_t wordCount = 0;
	if (returned == nullptr || ReturnedWords(*callee, *returned, arguments, words, &wordCount))
	{
		cache->TouchScript(cacheName);
		m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelReturnedTrue);
		if (m_params != nullptr)
		{
			for (uint32_t i = 0; i < wordCount; ++i)
				m_params->AddValue(words[i].name, words[i].typeByte, words[i].value, 0);
		}
		return true;
	}
	CStruct values;
	if (!AddDecodedItems(*callee, *returned, &values, arguments))
	{
		// The walker builds these values: the callee's level is pushed at its return, as its tests left it.
		CStruct* params = NewLevelParams();
		params->Clear();
		addArguments(params);
		OwnBorrowedStructures(params);
		takeUse();
		EnterLevel(step.name, tokens, cacheName, callee, params, m_object, false, returned->pc);
		return true;
	}
	cache->TouchScript(cacheName);
	FinishReturn(values, result);
	return true;
}

} // namespace Script
