// Running decoded slot programs (decoded_script.h): loops over slots and calls of number programs, with the effects of
// walking their tokens.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "vm/decoded_switch_labels.h"

namespace Script
{

namespace
{

// A named number: an argument or a return value of a number program's call.
struct SNamedNumber
{
	uint32_t name;
	SDecodedNumber number;
};

// Copies a slot field by field: a whole-record copy reads back in one wide load what was just stored in two narrow
// stores, which stalls the processor on every step of a loop.
inline void CopySlot(SDecodedNumber& to, const SDecodedNumber& from)
{
	to.type = from.type;
	to.value = from.value;
}

// Whether assigning a value of type `added` to a parameter that holds `held` (None: not there) replaces it. A number
// and a name of one parameter name live side by side, which one slot cannot stand for.
[[gnu::always_inline]] inline bool SlotTakes(ESymbolType held, ESymbolType added)
{
	return held == ESymbolType::None || held == added || (IsNumberType(held) && IsNumberType(added));
}

// "<name> = constant" or "<name> != constant" over a slot holding a name that names no global (the walker would read
// the global's value): the operator table's comparison, which reads the constant as the global it names, if any.
// False when the code is not of that form or the walker must compute it.
[[gnu::noinline]] bool CompareNameSlot(const CDecodedScript& script, std::span<const SDecodedCode> code,
                                       const SDecodedNumber* slots, SDecodedNumber* out)
{
	if (code[2].op != EDecodedOp::Operator || code[0].op != EDecodedOp::Parameter ||
	    slots[code[0].word].type != ESymbolType::Name ||
	    (code[2].token != ToByte(EToken::Equals) && code[2].token != ToByte(EToken::NotEqual)))
		return false;
	const uint32_t held = slots[code[0].word].value.checksum;
	if (script.ResolveName(held) != nullptr)
		return false;
	const CSymbolTableEntry* constant = script.ResolveName(code[1].word);
	if (constant != nullptr && constant->GetType() == ESymbolType::ScriptFunction)
		return false;
	const bool equal = constant == nullptr
	                       ? code[1].word == held
	                       : constant->GetType() == ESymbolType::Name && constant->value.checksum == held;
	const bool truth = equal != (code[2].token == ToByte(EToken::NotEqual));
	*out = {ESymbolType::Integer, UValue::FromChecksum(truth ? 1u : 0u)};
	return true;
}

// A number program's value over a frame's slots; type None for a missing parameter; false when the walker must
// compute it. Always inlined: it is most of a loop step, and the loop runners are too large for the compiler to
// inline it into on its own.
[[gnu::always_inline]] inline bool NumberOf(const CDecodedScript& script, const SDecodedValue& value,
                                            const SDecodedNumber* slots, SDecodedNumber* out,
                                            const CArray* const* arrays = nullptr)
{
	switch (value.kind)
	{
	case EDecodedValue::Integer:
		*out = {ESymbolType::Integer, UValue::FromChecksum(value.word)};
		return true;
	case EDecodedValue::Float:
		*out = {ESymbolType::Float, UValue::FromChecksum(value.word)};
		return true;
	case EDecodedValue::Parameter:
		CopySlot(*out, slots[value.word]);
		return true;
	case EDecodedValue::Name:
		// Only a loop's assignments and switches have name values.
		*out = {ESymbolType::Name, UValue::FromChecksum(value.word)};
		return true;
	case EDecodedValue::Expression:
	{
		// Most expressions are one operator over two integers, or one element of an array (of numbers or names):
		// computed here, as the operator table and the index operator do.
		const std::span<const SDecodedCode> code = script.Code(value);
		if (code.size() == 1 && code[0].op == EDecodedOp::Element && arrays != nullptr)
		{
			const SDecodedCode& step = code[0];
			const CArray* array = arrays[step.word];
			uint32_t at = step.member;
			if (step.token != 0)
			{
				if (slots[step.member].type != ESymbolType::Integer)
					return false;
				at = slots[step.member].value.checksum;
			}
			// A slot holds a name too: an element of an array of names is assigned or switched over as one.
			if (at >= array->GetSize() ||
			    (array->GetType() != ESymbolType::Integer && array->GetType() != ESymbolType::Float &&
			     array->GetType() != ESymbolType::Name))
				return false;
			*out = {array->GetType(), array->GetData()[at]};
			return true;
		}
		if (code.size() == 3 && code[2].op == EDecodedOp::Operator)
		{
			uint32_t operands[2];
			bool integers = true;
			for (int k = 0; k < 2 && integers; ++k)
			{
				const SDecodedCode& step = code[static_cast<size_t>(k)];
				if (step.op == EDecodedOp::Integer)
					operands[k] = step.word;
				else if (step.op == EDecodedOp::Parameter && slots[step.word].type == ESymbolType::Integer)
					operands[k] = slots[step.word].value.checksum;
				else
					integers = false;
			}
			if (integers && IsIntegerFormOperator(code[2].token))
			{
				*out = {ESymbolType::Integer,
				        UValue::FromChecksum(ApplyIntegerOperator(code[2].token, operands[0], operands[1]))};
				return true;
			}
		}
		// "<name> = constant": out of line, so that the number steps' code stays as small as it was.
		if (code.size() == 3 && code[1].op == EDecodedOp::Name && CompareNameSlot(script, code, slots, out))
			return true;
		return EvaluateDecodedSlots(code, slots, out, arrays);
	}
	default:
		return false;
	}
}

// The step a loop's switch over `value` goes to, comparing as a level's switch does; `left` gets what it leaves in the
// call arguments: the last label read, or the value when there is none.
uint32_t RunLoopSwitch(std::span<const SDecodedSwitchLabel> labels, uint32_t otherwise, const SDecodedNumber& value,
                       SDecodedNumber* left)
{
	const uint32_t word = value.value.checksum;
	const SDecodedSwitchLabel* matched = MatchLabel(labels, value.type, word);
	const SDecodedSwitchLabel* last = matched != nullptr ? matched : labels.empty() ? nullptr : &labels.back();
	*left = last != nullptr ? SDecodedNumber{LabelType(last->kind), UValue::FromChecksum(last->word)}
	                        : SDecodedNumber{value.type, UValue::FromChecksum(word)};
	return matched != nullptr ? static_cast<uint32_t>(matched->body) : otherwise;
}

// The items of a call or return over a frame's slots, missing parameters left out; false as for NumberOf.
bool NumbersOf(const CDecodedScript& script, std::span<const SDecodedItem> items, const SDecodedNumber* slots,
               SNamedNumber* out, uint32_t* count)
{
	*count = 0;
	for (const SDecodedItem& item : items)
	{
		SDecodedNumber number;
		if (!NumberOf(script, item.value, slots, &number))
			return false;
		if (number.type != ESymbolType::None)
			out[(*count)++] = {item.name, number};
	}
	return true;
}

// The arrays a decoded loop pushes onto (Push steps): each parameter's own array, grown in place, and the order of
// the assignments that the walker's pushes and the assignments behind them would leave, for the write-back. Kept
// apart from the loop's hot steps, which run in registers.
class CLoopPushes
{
public:
	// The arrays the steps push onto; false when there are more than a loop may push onto.
	[[gnu::noinline]] bool Collect(std::span<const SDecodedStep> steps)
	{
		for (const SDecodedStep& step : steps)
		{
			if (step.step != EDecodedStep::Push ||
			    std::find(m_names, m_names + m_count, step.name) != m_names + m_count)
				continue;
			if (m_count == kMaxDecodedLoopPushes)
				return false;
			m_names[m_count++] = step.name;
		}
		return true;
	}
	// Takes the parameter `component` when it is one pushed onto; false when the loop cannot run over it (a second
	// component of that name, or no array).
	[[gnu::noinline]] bool Take(const CComponent* component)
	{
		for (uint32_t i = 0; i < m_count; ++i)
		{
			if (m_names[i] != component->name)
				continue;
			if (m_arrays[i] != nullptr || component->GetType() != ESymbolType::Array ||
			    component->value.array == nullptr)
				return false;
			m_arrays[i] = component->value.array;
		}
		return true;
	}
	// Whether every array pushed onto is there.
	[[gnu::noinline]] bool Complete() const
	{
		for (uint32_t i = 0; i < m_count; ++i)
		{
			if (m_arrays[i] == nullptr)
				return false;
		}
		return true;
	}

	// The push of the value of `step` onto its array, as the decoded push of a parameter's own array
	// (PushNumberInPlace) and the assignment behind it: a number or a name of the array's type (any type when it is
	// empty) grows the array in place. Gives the next stamp after the two assignments it stands for (`array`, then the
	// parameter), or 0, with nothing changed, when the walker must run the push.
	[[gnu::noinline]] uint32_t Push(const CDecodedScript& decoded, const SDecodedStep& step,
	                                const SDecodedNumber* slots, const CArray* const* arrays, uint32_t stamp)
	{
		SDecodedNumber value{ESymbolType::None, UValue{}};
		if (!NumberOf(decoded, step.value, slots, &value, arrays))
			return 0;
		const auto push = static_cast<uint32_t>(std::find(m_names, m_names + m_count, step.name) - m_names);
		CArray* held = m_arrays[push];
		const uint32_t size = held->GetSize();
		if ((value.type != ESymbolType::Integer && value.type != ESymbolType::Float &&
		     value.type != ESymbolType::Name) ||
		    (size != 0 && held->GetType() != value.type) ||
		    !(size == 0 ? held->SetSizeAndType(1, value.type) : held->Resize(size + 1)))
			return 0;
		held->GetData()[size] = value.value;
		m_resultAssigned = ++stamp;
		m_resultPush = push;
		m_assigned[push] = ++stamp;
		return stamp;
	}

	// The stamp of the first assignment left to write back, or UINT32_MAX.
	[[gnu::noinline]] uint32_t NextStamp() const
	{
		uint32_t next = m_resultAssigned != 0 ? m_resultAssigned : UINT32_MAX;
		for (uint32_t i = 0; i < m_count; ++i)
		{
			if (m_assigned[i] != 0 && m_assigned[i] < next)
				next = m_assigned[i];
		}
		return next;
	}

	// Writes back the first assignment left: `array` as a copy of the result (it shares the grown array's block), or
	// an array parameter's own grown array, moved into the component its assignment adds.
	[[gnu::noinline]] void WriteNext(CStruct* params)
	{
		const uint32_t next = NextStamp();
		if (next == m_resultAssigned)
		{
			auto* result = new CArray;
			CopyArray(result, m_arrays[m_resultPush], false);
			params->AddValue(kArrayPushArrayKey, kArrayTypeByte, UValue::FromPointer(result), 0);
			m_resultAssigned = 0;
			return;
		}
		for (uint32_t i = 0; i < m_count; ++i)
		{
			if (m_assigned[i] != next)
				continue;
			for (CComponent* holder = params->GetHead(); holder != nullptr; holder = holder->next)
			{
				if (holder->GetType() == ESymbolType::Array && holder->value.array == m_arrays[i])
				{
					holder->value.array = nullptr;
					break;
				}
			}
			params->AddValue(m_names[i], kArrayTypeByte, UValue::FromPointer(m_arrays[i]), 0);
			m_assigned[i] = 0;
			return;
		}
	}

private:
	static constexpr uint8_t kArrayTypeByte = static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Array) << 1);

	uint32_t m_names[kMaxDecodedLoopPushes] = {};
	CArray* m_arrays[kMaxDecodedLoopPushes] = {};
	uint32_t m_count = 0;
	uint32_t m_assigned[kMaxDecodedLoopPushes] = {};
	uint32_t m_resultAssigned = 0;
	uint32_t m_resultPush = 0;
};

// What a loop's call arguments hold when its run ends: as before the loop, the repeat count (read at the end of the
// first pass), nothing (a call moves its arguments into the callee's level and its return values out, a push builds
// none) or the last label a switch read.
enum class ELoopCallParams : uint8_t
{
	Unchanged,
	Count,
	Empty,
	SwitchLabel,
};

// The state of a decoded loop's run beside its slots: its counts, and what the write-back and the walker's take-over
// need of where it ended.
struct SLoopState
{
	// The loop's repeat count, and the counts of its nested loops by the parameter holding each.
	int32_t count = 0;
	const uint32_t* innerCountNames = nullptr;
	const int32_t* innerCounts = nullptr;
	uint32_t innerCountCount = 0;
	// The arrays the loop pushes onto (none without Push steps).
	CLoopPushes* pushes = nullptr;
	// The order of the slots' last assignments (0: not assigned), so that the write-back leaves the components in the
	// order the walker's assignments and returns leave them.
	uint32_t assigned[kMaxDecodedLoopSlots] = {};
	uint32_t stamp = 0;
	ELoopCallParams callParams = ELoopCallParams::Unchanged;
	// What the last switch left in the call arguments: its last label read (or its value when it has none).
	SDecodedNumber switchLeft{ESymbolType::None, UValue{}};
	// The count the last repeat to read one left there.
	int32_t countLeft = 0;
	// The nested loop running: its Enter step, its count and the pass it is in (counted from 1; 0: none running).
	size_t innerEnter = 0;
	int32_t innerCount = 0;
	int32_t innerPass = 0;
	// The pass running (counted from 0; the count once every pass has run).
	int32_t pass = 0;
	// A number program was called.
	bool called = false;
};

// The slot of parameter `name` among a frame's slot names, or the count of them: a plain search, as a frame has a few.
inline size_t SlotOf(std::span<const uint32_t> names, uint32_t name)
{
	size_t i = 0;
	while (i < names.size() && names[i] != name)
		++i;
	return i;
}

// A frame of a slot program: the program's steps, the slots standing for the parameters it names and the arrays its
// code reads elements of.
struct SSlotFrame
{
	const CDecodedScript& script;
	std::span<const SDecodedStep> steps;
	// The parameter name of each slot (a number program's are read from it where needed, which keeps them out of
	// the registers of its run).
	std::span<const uint32_t> names;
	SDecodedNumber* slots;
	const CArray* const* arrays;
	// A number program's call depth above the level that started the run (a loop's body: 0).
	int depth;
};

// Where a number program's return values go.
struct SReturnedValues
{
	SNamedNumber* values;
	uint32_t* count;
};

// A run of slot programs for one call from a script level or one decoded loop. A number program changes nothing
// outside its frames, so when one of its steps needs the walker the whole call is handed back and the walker runs it
// from the start; a loop's body hands the walker the loop at the step it cannot take. The scripts it calls are taken
// from the cache once each and given back at the end (the symbol table cannot change meanwhile: nothing but numbers
// runs).
class CSlotRun
{
public:
	// `frames`: the call levels of the running script (calls past kMaxFrames levels are refused).
	explicit CSlotRun(int frames) : m_frames(frames) {}
	~CSlotRun()
	{
		for (uint32_t i = 0; i < m_calleeCount; ++i)
		{
			if (m_callees[i].release)
				ReleaseCached(m_callees[i].cacheName);
		}
	}
	CSlotRun(const CSlotRun&) = delete;
	CSlotRun& operator=(const CSlotRun&) = delete;

	// The script the call statement names is already held by the caller.
	void AddHeld(uint32_t name, const CDecodedScript* script) { m_callees[m_calleeCount++] = {name, 0, script, false}; }

	// The arguments of a call step, read from the caller's slots as the callee's frame is set up.
	struct SStepArguments
	{
		const CDecodedScript& caller;
		std::span<const SDecodedItem> items;
		const SDecodedNumber* slots;
	};

	// Runs the number program `script` at call depth `depth` (its level would be the running script's depth-th above
	// the caller's) with `args`, or, when `items` is given, with the named numbers of a call step's items (read into
	// the callee's slots as they are computed, with no list between); its return values to `returned`. False when the
	// walker must make the call.
	bool Run(const CDecodedScript& script, const SNamedNumber* args, uint32_t argCount, const SStepArguments* items,
	         int depth, SNamedNumber* returned, uint32_t* returnedCount)
	{
		SDecodedNumber slots[kMaxNumberSlots];
		const std::span<const uint32_t> names = script.NumberSlots();
		for (size_t i = 0; i < names.size(); ++i)
			slots[i] = {ESymbolType::None, UValue{}};
		const std::span<const SDecodedStep> ops = script.NumberSteps();
		size_t i = 0;
		// The defaults, then the arguments over them.
		for (; i < script.NumberBodyStart(); ++i)
		{
			SDecodedNumber value;
			if (!NumberOf(script, ops[i].value, slots, &value))
				return false;
			if (value.type != ESymbolType::None)
				CopySlot(slots[ops[i].slot], value);
		}
		if (items != nullptr)
		{
			// The arguments only read the caller's slots, so reading them after the defaults leaves the same frame;
			// a missing parameter passes nothing.
			for (const SDecodedItem& item : items->items)
			{
				SDecodedNumber value;
				if (!NumberOf(items->caller, item.value, items->slots, &value))
					return false;
				if (value.type == ESymbolType::None)
					continue;
				const uint32_t slot = script.NumberSlotOf(item.name);
				if (slot != kMaxNumberSlots)
					CopySlot(slots[slot], value);
			}
		}
		for (uint32_t a = 0; a < argCount; ++a)
		{
			const uint32_t slot = script.NumberSlotOf(args[a].name);
			if (slot != kMaxNumberSlots)
				CopySlot(slots[slot], args[a].number);
		}
		const SSlotFrame frame{script, ops, names, slots, nullptr, depth};
		const SReturnedValues out{returned, returnedCount};
		return Steps<false, false>(frame, i, nullptr, &out);
	}

	// The one runner of slot programs: runs the steps of `frame` from step `i`. A number program's (Loop false) ends at
	// its return or endscript, with its return values in `out`; false when a step needs the walker. A loop's body
	// (Loop true, `loop` its state) runs pass after pass up to the loop's count (a Push step only with Pushes); false
	// when a step needs the walker, which then takes the loop over at step `i`, in the pass and nested pass `loop`
	// holds. Every statement it runs that the walker would start is counted in Statements().
	template <bool Loop, bool Pushes>
	[[gnu::always_inline]] inline bool Steps(const SSlotFrame& frame, size_t& i, SLoopState* loop,
	                                         const SReturnedValues* out);

	// The call step `op` of `frame`: runs the number program it calls and adds its return values to the frame's
	// slots; false, with the slots unchanged, when the walker must make the call.
	template <bool Loop>
	[[gnu::always_inline]] inline bool CallStep(const SSlotFrame& frame, const SDecodedStep& op, SLoopState* loop);
	[[gnu::noinline]] bool LoopCall(const SSlotFrame& frame, const SDecodedStep& op, SLoopState* loop)
	{
		return CallStep<true>(frame, op, loop);
	}

	// The number program called by `name`, or null when the walker must make the call. Those called before are
	// found in place (most calls); the first call of a script takes it from the cache out of line.
	[[gnu::always_inline]] const CDecodedScript* Callee(uint32_t name)
	{
		const SCallee* held = Held(name);
		return held != nullptr ? held->script : TakeCallee(name);
	}

	// The statements the run went through, each of which the walker starts by keeping a loading screen drawn.
	uint64_t Statements() const { return m_statements; }

private:
	struct SCallee
	{
		uint32_t name;
		uint32_t cacheName;
		const CDecodedScript* script;
		bool release;
	};

	// The callee of `name` taken before in this run, or null.
	[[gnu::always_inline]] const SCallee* Held(uint32_t name) const
	{
		for (uint32_t i = 0; i < m_calleeCount; ++i)
		{
			if (m_callees[i].name == name)
				return &m_callees[i];
		}
		return nullptr;
	}

	// The first call of `name` from a call step: its arguments computed first (a call they refuse takes nothing from
	// the cache), then the callee taken; null when either fails.
	[[gnu::noinline]] const CDecodedScript* TakeCalleeOfStep(const CDecodedScript& script,
	                                                         std::span<const SDecodedItem> items,
	                                                         const SDecodedNumber* slots, uint32_t name)
	{
		SNamedNumber args[kMaxNumberItems];
		uint32_t argCount = 0;
		return NumbersOf(script, items, slots, args, &argCount) ? TakeCallee(name) : nullptr;
	}

	[[gnu::noinline]] const CDecodedScript* TakeCallee(uint32_t name)
	{
		if (m_calleeCount == kMaxCallees)
			return nullptr;
		const CSymbolTableEntry* entry = ResolveSymbol(name);
		CScriptCache* cache = CScriptSystem::Current().ScriptCache();
		if (entry == nullptr || entry->GetType() != ESymbolType::Script || cache == nullptr)
			return nullptr;
		uint32_t resolved = name;
		const CDecodedScript* decoded = nullptr;
		if (cache->GetResolvedScript(name, entry, &resolved, &decoded).empty())
			return nullptr;
		if (decoded == nullptr || !decoded->IsNumberProgram())
			decoded = nullptr;
		m_callees[m_calleeCount++] = {name, resolved, decoded, true};
		return decoded;
	}

	static constexpr uint32_t kMaxCallees = 8;

	static void ReleaseCached(uint32_t cacheName)
	{
		if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
			cache->ReleaseScript(cacheName);
	}

	int m_frames;
	SCallee m_callees[kMaxCallees];
	uint32_t m_calleeCount = 0;
	uint64_t m_statements = 0;
};

template <bool Loop> inline bool CSlotRun::CallStep(const SSlotFrame& frame, const SDecodedStep& op, SLoopState* loop)
{
	const CDecodedScript& script = frame.script;
	SDecodedNumber* const slots = frame.slots;
	// A callee taken before (most calls) reads its arguments from the slots as its frame is set up; the
	// first call of a script computes them before taking it, so that a call the arguments refuse takes
	// nothing from the cache.
	const std::span<const SDecodedItem> items = script.StepItems(op);
	const SCallee* held = Held(op.name);
	const CDecodedScript* callee = held != nullptr ? held->script : TakeCalleeOfStep(script, items, slots, op.name);
	// The call's level would be refused past the frame limit; the walker refuses it.
	if (m_frames + frame.depth >= CScript::kMaxFrames || callee == nullptr)
		return false;
	// The call statement is one the walker starts, before the callee's; the statements of a call a loop
	// hands back are the walker's to run again (a number program's frame hands back the whole run).
	[[maybe_unused]] uint64_t before = 0;
	if constexpr (Loop)
		before = m_statements;
	++m_statements;
	SNamedNumber values[kMaxNumberItems];
	uint32_t valueCount = 0;
	const SStepArguments arguments{script, items, slots};
	const bool ran = Run(*callee, nullptr, 0, &arguments, frame.depth + 1, values, &valueCount);
	if constexpr (Loop)
		callee->NoteNumberRun(ran);
	bool taken = ran;
	// A number program's slots hold numbers only; a loop's may hold a name beside which a returned number
	// cannot stand.
	if constexpr (Loop)
	{
		const std::span<const uint32_t> names = frame.names;
		for (uint32_t v = 0; v < valueCount && taken; ++v)
		{
			const size_t slot = SlotOf(names, values[v].name);
			taken = slot == names.size() || SlotTakes(slots[slot].type, values[v].number.type);
		}
	}
	if (!taken)
	{
		if constexpr (Loop)
			m_statements = before;
		return false;
	}
	// The return values added to this frame's parameters: a number replaces a number of its name.
	for (uint32_t v = 0; v < valueCount; ++v)
	{
		const std::span<const uint32_t> names = Loop ? frame.names : script.NumberSlots();
		const size_t slot = SlotOf(names, values[v].name);
		if (slot == names.size())
			continue;
		CopySlot(slots[slot], values[v].number);
		if constexpr (Loop)
			loop->assigned[slot] = ++loop->stamp;
	}
	if constexpr (Loop)
	{
		loop->callParams = ELoopCallParams::Empty;
		loop->called = true;
	}
	return true;
}

template <bool Loop, bool Pushes>
inline bool CSlotRun::Steps(const SSlotFrame& frame, size_t& i, SLoopState* loop, const SReturnedValues* out)
{
	const CDecodedScript& script = frame.script;
	SDecodedNumber* const slots = frame.slots;
	// Only a loop's code reads elements of arrays.
	const CArray* const* const arrays = Loop ? frame.arrays : nullptr;
	for (;;)
	{
		if constexpr (Loop)
		{
			// The end of a pass: the first one's end leaves the count in the call arguments, as its repeat reads it.
			if (i == frame.steps.size())
			{
				if (loop->pass == 0)
				{
					loop->callParams = ELoopCallParams::Count;
					loop->countLeft = loop->count;
				}
				if (++loop->pass == loop->count)
					return true;
				i = 0;
				continue;
			}
		}
		const SDecodedStep& op = frame.steps[i];
		switch (op.step)
		{
		case EDecodedStep::Assign:
		{
			SDecodedNumber value;
			if (!NumberOf(script, op.value, slots, &value, arrays))
				return false;
			// A missing parameter assigns nothing; a loop hands that, and a number beside a name, to the walker.
			if constexpr (Loop)
			{
				if (value.type == ESymbolType::None || !SlotTakes(slots[op.slot].type, value.type))
					return false;
			}
			++m_statements;
			if (value.type != ESymbolType::None)
				CopySlot(slots[op.slot], value);
			if constexpr (Loop)
				loop->assigned[op.slot] = ++loop->stamp;
			++i;
			break;
		}
		case EDecodedStep::Test:
		{
			SDecodedNumber value;
			if (!NumberOf(script, op.value, slots, &value, arrays) || value.type == ESymbolType::None)
				return false;
			// The condition is a statement the walker starts.
			++m_statements;
			const bool truth = static_cast<uint32_t>(value.value.raw) != 0;
			i = truth != op.negated ? i + 1 : op.target;
			break;
		}
		case EDecodedStep::Jump:
			i = op.target;
			break;
		case EDecodedStep::Call:
			// A loop's calls run out of line: their state would take registers from the loop's other steps.
			if constexpr (Loop)
			{
				if (!LoopCall(frame, op, loop))
					return false;
			}
			else if (!CallStep<false>(frame, op, nullptr))
				return false;
			++i;
			break;
		case EDecodedStep::Return:
			if constexpr (Loop)
				return false;
			else
				return NumbersOf(script, script.StepItems(op), slots, out->values, out->count);
		case EDecodedStep::End:
			if constexpr (Loop)
				return false;
			else
			{
				*out->count = 0;
				return true;
			}
		case EDecodedStep::Switch:
		{
			// Switches and nested loops are steps of loops only.
			if constexpr (!Loop)
				return false;
			else
			{
				SDecodedNumber value;
				if (!NumberOf(script, op.value, slots, &value, arrays) || value.type == ESymbolType::None)
					return false;
				i = RunLoopSwitch(script.StepLabels(op), op.target, value, &loop->switchLeft);
				loop->callParams = ELoopCallParams::SwitchLabel;
				break;
			}
		}
		case EDecodedStep::Enter:
			if constexpr (!Loop)
				return false;
			else
			{
				loop->innerEnter = i;
				loop->innerCount = static_cast<int32_t>(op.value.word);
				if (op.value.kind == EDecodedValue::Parameter)
					loop->innerCount =
					    loop->innerCounts[std::find(loop->innerCountNames,
					                                loop->innerCountNames + loop->innerCountCount, op.value.word) -
					                      loop->innerCountNames];
				loop->innerPass = 1;
				++i;
				break;
			}
		case EDecodedStep::Repeat:
			if constexpr (!Loop)
				return false;
			else
			{
				// The first repeat of each entry reads the count, as the walker's does.
				if (loop->innerPass == 1)
				{
					loop->callParams = ELoopCallParams::Count;
					loop->countLeft = loop->innerCount;
				}
				if (loop->innerPass < loop->innerCount)
				{
					++loop->innerPass;
					i = op.target;
				}
				else
				{
					loop->innerPass = 0;
					++i;
				}
				break;
			}
		case EDecodedStep::Push:
			if constexpr (!Pushes)
				return false;
			else
			{
				const uint32_t pushed = loop->pushes->Push(script, op, slots, arrays, loop->stamp);
				if (pushed == 0)
					return false;
				loop->stamp = pushed;
				// The push and the assignment are two statements the walker starts; the push's call leaves no
				// arguments behind (as the decoded push builds none).
				m_statements += 2;
				loop->callParams = ELoopCallParams::Empty;
				++i;
				break;
			}
		default:
			return false;
		}
	}
}

} // namespace

void CScript::RunDecodedLoop(const SDecodedLoop& loop)
{
	if (loop.pushes != 0)
		RunDecodedLoopOf<true>(loop);
	else
		RunDecodedLoopOf<false>(loop);
}

template <bool Pushes> void CScript::RunDecodedLoopOf(const SDecodedLoop& loop)
{
	const CDecodedScript& decoded = *m_decoded;
	if (m_params == nullptr || m_pc != loop.begin + 1)
		return;
	const std::span<const SDecodedStep> assigns = decoded.Steps(loop);
	// The parameters the slots stand for: those the body names, then the return values of the scripts it calls,
	// which must all be number programs (a call of any other script is the walker's, and so is the loop).
	uint32_t names[kMaxDecodedLoopSlots];
	uint32_t nameCount = 0;
	for (const uint32_t name : decoded.Slots(loop))
		names[nameCount++] = name;
	CSlotRun run(m_frameCount);
	if (loop.calls)
	{
		// What the walker's call and return would refuse or stop first, as for a call on its own.
		if (m_frameCount >= kMaxFrames || (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr))
			return;
		for (const SDecodedStep& assign : assigns)
		{
			const CDecodedScript* callee = assign.step == EDecodedStep::Call ? run.Callee(assign.name) : nullptr;
			if (assign.step != EDecodedStep::Call)
				continue;
			if (callee == nullptr || !callee->NumberRunsWorthTrying())
				return;
			for (const SDecodedStep& op : callee->NumberSteps())
			{
				if (op.step != EDecodedStep::Return)
					continue;
				for (const SDecodedItem& item : callee->StepItems(op))
				{
					if (std::find(names, names + nameCount, item.name) != names + nameCount)
						continue;
					if (nameCount == kMaxDecodedLoopSlots)
						return;
					names[nameCount++] = item.name;
				}
			}
		}
	}

	// The parameters holding the counts of nested loops.
	uint32_t innerCountNames[kMaxDecodedLoopSlots];
	uint32_t innerCountCount = 0;
	for (const SDecodedStep& assign : assigns)
	{
		if (assign.step != EDecodedStep::Enter || assign.value.kind != EDecodedValue::Parameter ||
		    std::find(innerCountNames, innerCountNames + innerCountCount, assign.value.word) !=
		        innerCountNames + innerCountCount)
			continue;
		if (innerCountCount == kMaxDecodedLoopSlots)
			return;
		innerCountNames[innerCountCount++] = assign.value.word;
	}
	// A nested loop opens a loop record where the walker takes it over: there must be room for one, as its begin
	// would check.
	if (loop.nested && m_loopTop + 1 >= kMaxLoops)
		return;

	// The arrays the code reads and the repeat counts stay as they are while the loop runs: no step assigns them,
	// so no return value may either.
	const std::span<const uint32_t> arrayNames = decoded.Arrays(loop);
	for (uint32_t i = static_cast<uint32_t>(decoded.Slots(loop).size()); i < nameCount; ++i)
	{
		if (names[i] == loop.countName ||
		    std::find(arrayNames.begin(), arrayNames.end(), names[i]) != arrayNames.end() ||
		    std::find(innerCountNames, innerCountNames + innerCountCount, names[i]) !=
		        innerCountNames + innerCountCount)
			return;
	}

	// The slots start from the parameters, which must hold each named one at most once, as a number, with nothing
	// that a name lookup would search besides the plain list (an include, a lookup index, a packed block); each
	// array read is there once as an array, and a count read from a parameter is an integer of at least 1.
	SDecodedNumber slots[kMaxDecodedLoopSlots];
	for (SDecodedNumber& slot : slots)
		slot = {ESymbolType::None, UValue{}};
	const CArray* arrays[kMaxDecodedLoopArrays] = {};
	// The arrays the loop pushes onto.
	CLoopPushes pushes;
	if constexpr (Pushes)
	{
		if (m_params->GetNamesUnique() || !pushes.Collect(assigns))
			return;
	}
	int32_t count = loop.countName != 0 ? 0 : loop.count;
	int32_t innerCounts[kMaxDecodedLoopSlots] = {};
	for (const CComponent* component = m_params->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (type == ESymbolType::LookupIndex || type == ESymbolType::CompactStructure ||
		    type == ESymbolType::CompactStructureInBlock ||
		    (component->name == 0 && type == ESymbolType::GlobalReference))
			return;
		for (uint32_t i = 0; i < nameCount; ++i)
		{
			if (names[i] != component->name)
				continue;
			// A name is taken as a value to assign or switch over; the walker computes any operator over it.
			if (slots[i].type != ESymbolType::None ||
			    (type != ESymbolType::Integer && type != ESymbolType::Float && type != ESymbolType::Name))
				return;
			slots[i] = {type, component->value};
		}
		if (Pushes && !pushes.Take(component))
			return;
		for (size_t i = 0; i < arrayNames.size(); ++i)
		{
			if (arrayNames[i] != component->name)
				continue;
			if (arrays[i] != nullptr || type != ESymbolType::Array || component->value.array == nullptr)
				return;
			arrays[i] = component->value.array;
		}
		if (loop.countName != 0 && component->name == loop.countName)
		{
			if (count != 0 || type != ESymbolType::Integer || component->value.integer < 1)
				return;
			count = component->value.integer;
		}
		for (uint32_t i = 0; i < innerCountCount; ++i)
		{
			if (innerCountNames[i] != component->name)
				continue;
			if (innerCounts[i] != 0 || type != ESymbolType::Integer || component->value.integer < 1)
				return;
			innerCounts[i] = component->value.integer;
		}
	}
	if (count < 1)
		return;
	for (uint32_t i = 0; i < innerCountCount; ++i)
	{
		if (innerCounts[i] < 1)
			return;
	}
	for (size_t i = 0; i < arrayNames.size(); ++i)
	{
		if (arrays[i] == nullptr)
			return;
	}
	if (Pushes && !pushes.Complete())
		return;

	IScriptHost* host = CScriptSystem::Current().StatementHost();
	bool integers = loop.integerForm;
	for (uint32_t i = 0; i < nameCount && integers; ++i)
		integers = slots[i].type == ESymbolType::Integer;
	if (integers)
	{
		// Every pass runs: integer-form code cannot fail.
		uint32_t values[kMaxDecodedLoopSlots];
		for (uint32_t i = 0; i < nameCount; ++i)
			values[i] = slots[i].value.checksum;
		for (int32_t pass = 0; pass < count; ++pass)
		{
			for (const SDecodedStep& assign : assigns)
			{
				const uint32_t value = RunDecodedIntegerValue(assign.value, decoded.Code(assign.value), values);
				if (host != nullptr)
					host->RenderLoadingScreenIfActive();
				values[assign.slot] = value;
			}
		}
		for (const uint32_t slot : decoded.WriteBackOrder(loop))
			m_params->AddValue(names[slot], static_cast<uint8_t>(static_cast<uint8_t>(ESymbolType::Integer) << 1),
			                   UValue::FromChecksum(values[slot]), 0);
		m_callParams->Clear();
		m_callParams->AddInteger(0, count);
		m_pc = loop.end;
		--m_loopTop;
		return;
	}

	// The one slot runner runs the passes; the slots and the state tell the write-back and the walker where it ended.
	SLoopState state;
	state.count = count;
	state.innerCountNames = innerCountNames;
	state.innerCounts = innerCounts;
	state.innerCountCount = innerCountCount;
	if constexpr (Pushes)
		state.pushes = &pushes;
	const SSlotFrame frame{decoded, assigns, std::span<const uint32_t>(names, nameCount), slots, arrays, 0};
	size_t stopped = 0;
	const bool finished = run.Steps<true, Pushes>(frame, stopped, &state, nullptr);
	// Each statement the walker runs first keeps a loading screen drawn.
	if (host != nullptr)
	{
		for (uint64_t k = 0; k < run.Statements(); ++k)
			host->RenderLoadingScreenIfActive();
	}

	// Write-back in the order of the last assignments: each moves its component to the end, as the walker's does.
	for (;;)
	{
		uint32_t next = kMaxDecodedLoopSlots;
		for (uint32_t i = 0; i < nameCount; ++i)
		{
			if (state.assigned[i] != 0 && (next == kMaxDecodedLoopSlots || state.assigned[i] < state.assigned[next]))
				next = i;
		}
		const uint32_t slotStamp = next != kMaxDecodedLoopSlots ? state.assigned[next] : UINT32_MAX;
		const uint32_t pushStamp = Pushes ? pushes.NextStamp() : UINT32_MAX;
		if (slotStamp == UINT32_MAX && pushStamp == UINT32_MAX)
			break;
		if (pushStamp < slotStamp)
		{
			pushes.WriteNext(m_params);
			continue;
		}
		m_params->AddValue(names[next], static_cast<uint8_t>(static_cast<uint8_t>(slots[next].type) << 1),
		                   slots[next].value, 0);
		state.assigned[next] = 0;
	}
	// A number program's return carries no true flag.
	if (state.called)
		m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelReturnedTrue);
	if (state.callParams != ELoopCallParams::Unchanged)
		m_callParams->Clear();
	if (state.callParams == ELoopCallParams::Count)
		m_callParams->AddInteger(0, state.countLeft);
	if (state.callParams == ELoopCallParams::SwitchLabel)
		m_callParams->AddValue(0, static_cast<uint8_t>(static_cast<uint8_t>(state.switchLeft.type) << 1),
		                       state.switchLeft.value, 0);

	SLoop& record = Loops()[m_loopTop];
	if (finished)
	{
		// Every pass ran: the last repeat leaves the loop.
		m_pc = loop.end;
		--m_loopTop;
		return;
	}
	// Stopped in pass `pass` (counted from 1): the walker runs that statement and the rest of the loop, whose first
	// repeat has read the count when that pass is not the first.
	const int32_t pass = state.pass + 1;
	if (pass > 1)
	{
		record.end = loop.end;
		record.hasCount = true;
		record.firstPass = false;
		record.count = count - (pass - 1);
	}
	if (state.innerPass != 0)
	{
		// Stopped inside a nested loop: its record as its begin opened it and its repeats left it.
		if (!m_heapLoops)
		{
			m_heapLoops = std::make_unique<SLoop[]>(kMaxLoops);
			m_heapLoops[0] = m_inlineLoop;
		}
		SLoop& inner = Loops()[++m_loopTop];
		inner = SLoop{};
		inner.start = assigns[state.innerEnter].pc + 1;
		if (state.innerPass > 1)
		{
			inner.end = assigns[state.innerEnter].end;
			inner.hasCount = true;
			inner.firstPass = false;
			inner.count = state.innerCount - (state.innerPass - 1);
		}
	}
	m_pc = assigns[stopped].pc;
	// A condition of an elseif is taken over as the walker's jump to the elseif sets it up.
	if (assigns[stopped].elseIf)
		SetUpElseIf(m_pc);
}

bool CScript::CallNumbers(uint32_t name, uint32_t cacheName, const CDecodedScript& decoded, bool* truth)
{
	// As for a leaf call: the walker's call and return would refuse or stop these first.
	if (!decoded.IsNumberProgram() || !decoded.NumberRunsWorthTrying() || !m_running || m_frameCount >= kMaxFrames ||
	    (m_tokenCopy.empty() && m_cacheName != 0 && ResolveSymbol(m_name) == nullptr))
		return false;
	// The arguments the callee reads: numbers named once, with nothing a name lookup would search besides the list.
	SNamedNumber args[kMaxNumberItems];
	uint32_t argCount = 0;
	uint32_t seen = 0;
	for (const CComponent* component = m_callParams->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (component->name == 0 || type == ESymbolType::LookupIndex || type == ESymbolType::CompactStructure ||
		    type == ESymbolType::CompactStructureInBlock)
			return false;
		const uint32_t slot = decoded.NumberSlotOf(component->name);
		if (slot == kMaxNumberSlots)
			continue;
		if ((seen & (1u << slot)) != 0 || (type != ESymbolType::Integer && type != ESymbolType::Float))
			return false;
		seen |= 1u << slot;
		args[argCount++] = {component->name, {type, component->value}};
	}

	SNamedNumber values[kMaxNumberItems];
	uint32_t valueCount = 0;
	uint64_t statements = 0;
	{
		CSlotRun run(m_frameCount);
		run.AddHeld(name, &decoded);
		const bool ran = run.Run(decoded, args, argCount, nullptr, 1, values, &valueCount);
		decoded.NoteNumberRun(ran);
		if (!ran)
			return false;
		statements = run.Statements();
	}
	if (IScriptHost* host = CScriptSystem::Current().StatementHost())
	{
		for (uint64_t i = 0; i < statements; ++i)
			host->RenderLoadingScreenIfActive();
	}
	// The return, as ReturnFromCall and FinishReturn make it: the callee's stream and the arguments moved into its
	// parameters go; named numbers carry no true or false flag, so the call statement is false.
	ReleaseLevelStream(cacheName);
	m_callParams->Clear();
	*truth = false;
	m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelReturnedTrue);
	if (m_params != nullptr)
	{
		for (uint32_t v = 0; v < valueCount; ++v)
			m_params->AddValue(values[v].name, static_cast<uint8_t>(static_cast<uint8_t>(values[v].number.type) << 1),
			                   values[v].number.value, 0);
	}
	if (!m_running && m_frameCount == 0)
	{
		m_stream = {};
		m_decoded = nullptr;
		m_loopTop = -1;
	}
	return true;
}

} // namespace Script
