// The interpreter loop of CScript: statements, conditionals, switch, loops and returns.
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "core/assert.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/values/value_compare.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_net.h"

namespace Script
{

namespace
{

// Statements naming no symbol fail only in this script, which tests for optional functions.
constexpr uint32_t kStrictScript = 0xFB11E6CD;

// Points to the script whose Update is running and owns nothing. It is null outside the outermost
// Update, because the guard in Update puts back the value it found.
CScript* sCurrent = nullptr;

const CFunctionRegistry& Registry() { return CScriptSystem::Current().Functions(); }

constexpr uint8_t InterpreterCode(EToken token) { return ToByte(token); }

// A value component that frees what it holds.
struct SValue
{
	// Clearing on destruction covers the early returns of the callers. Code that hands the value
	// on must first zero the component, as ExecuteAssignment does, or the value would be freed
	// under its new owner.
	~SValue() { component.ClearValue(); }
	CComponent component;
};

// Only integers are converted; any other type is read as a float, so callers check IsNumberType
// first. Large integers lose precision here: 16777217 becomes 16777216.0 and then equals that
// float.
float InterpreterAsFloat(const CComponent& c)
{
	return c.GetType() == ESymbolType::Integer ? static_cast<float>(c.value.integer) : c.value.number;
}

// Values of one type are compared by that type's own rule, so two integers never pass through
// float. Only an integer and a float are compared across types: 2 equals 2.0, while a name never
// equals a number.
bool ComponentsEqual(const CComponent& a, const CComponent& b)
{
	if (a.GetType() == b.GetType())
		return ValuesEqual(static_cast<uint8_t>(a.GetType()), &a.value, &b.value);
	if (IsNumberType(a.GetType()) && IsNumberType(b.GetType()))
		return InterpreterAsFloat(a) == InterpreterAsFloat(b);
	return false;
}

// A copy of the global's value under `name` into `target`; nothing for a missing global or a kind that is no value.
void AddGlobalValue(CStruct* target, uint32_t name, uint32_t global)
{
	// A failed lookup leaves the target without the component. ExecuteSwitch relies on this: it
	// finds no head in the target and treats the case as not matching.
	const CSymbolTableEntry* entry = ResolveSymbol(global);
	if (entry == nullptr)
		return;
	switch (entry->GetType())
	{
	case ESymbolType::Integer:
		target->AddInteger(name, entry->value.integer);
		break;
	case ESymbolType::Float:
		target->AddFloat(name, entry->value.number);
		break;
	case ESymbolType::Name:
		target->AddChecksum(name, entry->value.checksum);
		break;
	case ESymbolType::String:
		target->AddString(name, entry->value.string);
		break;
	case ESymbolType::LocalString:
		target->AddLocalString(name, entry->value.localString);
		break;
	case ESymbolType::Structure:
		target->AddStructure(name, entry->value.structure);
		break;
	case ESymbolType::Array:
		target->AddArray(name, entry->value.array);
		break;
	default:
		// Pairs, vectors and code are copied through their reference, which the readers resolve.
		target->AddGlobalReference(name, global);
		break;
	}
}

} // namespace

bool DecodedExecution() { return CScriptSystem::Current().DecodedExecution(); }

const CFunctionRegistry& ScriptFunctionRegistry() { return CScriptSystem::Current().Functions(); }

CScript* CScript::GetCurrentScript() { return sCurrent; }

// The target must lie inside the stream, and a target equal to its size is refused too, since no
// token can be read there. On failure m_pc keeps its old value and the script is marked malformed.
bool CScript::Jump(size_t target)
{
	if (target >= m_stream.size())
	{
		Malformed("jump outside the script");
		return false;
	}
	m_pc = target;
	return true;
}

// Runs statements until the script waits, ends or returns from an interrupt, and tells the caller
// which. Each pass of the loop deals with the wait first and then with the one token at m_pc.
// Update can be entered again while an outer call is still on the stack, which is what m_nesting
// counts.
EUpdateResult CScript::Update()
{
	++m_nesting;
	m_waitUpdated = false;
	struct SNestingGuard
	{
		CScript* script;
		CScript* previous;
		~SNestingGuard()
		{
			// What was retired during the run may still be in use by an outer Update of the same
			// script, so it is freed only when the outermost one leaves. The guard does this on
			// every return path of the loop.
			if (--script->m_nesting == 0)
				script->FreeRetired();
			sCurrent = previous;
		}
	} guard{this, sCurrent};

	while (m_running)
	{
		sCurrent = this;
		// A level without a wait has nothing to update.
		if (!m_waitUpdated && m_wait.InForce())
			UpdateWait();
		// A wait that is still in force after its update ends this Update without touching m_pc,
		// so the next Update resumes at the same statement once the wait is over. Event and
		// deadline waits are reported apart from the others.
		if (m_wait.InForce())
		{
			m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelInterrupt);
			m_waitUpdated = true;
			const EWaitKind kind = m_wait.GetKind();
			return kind == EWaitKind::Event || kind == EWaitKind::Deadline ? EUpdateResult::WaitingForEvent
			                                                               : EUpdateResult::Waiting;
		}
		// A wait handler may have stopped the script.
		if (!m_running)
			break;
		const size_t p = m_pc;
		const uint8_t code = PeekCode(m_stream, p);
		switch (static_cast<EToken>(code))
		{
		case EToken::EndOfLine:
		case EToken::EndIf:
		case EToken::EndSwitch:
			m_pc = p + 1;
			break;
		// The code byte is followed by a four-byte operand that does nothing at run time, hence
		// the step of 5. It must be known to fit in the stream before m_pc moves past it.
		case EToken::EndOfLineNumber:
			if (!CanSkipToken(m_stream, p))
				Malformed("cut line-number token");
			else
				m_pc = p + 5;
			break;
		case EToken::Begin:
		{
			// A loop that is no slot program opens as a level step, which runs on into its body.
			const SDecodedStep* step = m_decoded != nullptr ? m_decoded->At(p) : nullptr;
			bool result = false;
			if (step != nullptr && RunLevelSteps(*step, &result))
				break;
			// A pending if applies to the loop's first statement: that loop is the walker's.
			const SDecodedLoop* loop =
			    m_decoded != nullptr && (m_levelFlags & kLevelConditionPending) == 0 ? m_decoded->LoopAt(p) : nullptr;
			OwnLevelViews();
			ExecuteBegin();
			// ExecuteBegin has to come first, because the decoded loop runs on the entry it opens.
			// With too many loops open it stops the script without opening one, which is why
			// m_running is tested again.
			if (loop != nullptr && m_running)
				RunDecodedLoop(*loop);
			break;
		}
		case EToken::Repeat:
		case EToken::Break:
		{
			// A decoded step is tried first. When RunLevelSteps refuses it, the same token is
			// executed by the walker, so a refusal must leave the level as it was.
			const SDecodedStep* step = m_decoded != nullptr ? m_decoded->At(p) : nullptr;
			bool result = false;
			if (step != nullptr && RunLevelSteps(*step, &result))
				break;
			if (static_cast<EToken>(code) == EToken::Repeat)
				ExecuteRepeat();
			else
				ExecuteBreak();
			break;
		}
		case EToken::Switch:
			ExecuteSwitch();
			break;
		case EToken::If:
		{
			// An if under a pending if is the walker's (it sets up its own).
			const SDecodedStep* test =
			    m_decoded != nullptr && (m_levelFlags & kLevelConditionPending) == 0 ? m_decoded->At(p) : nullptr;
			bool result = false;
			if (test == nullptr || !RunLevelSteps(*test, &result))
				ExecuteIf();
			break;
		}
		case EToken::Else:
		{
			// Offsets count from their own operand, not from the token. An else at 100 with offset
			// 20 continues at 121. Running into an else means the branch before it was taken, so
			// the else body is skipped.
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, p + 1);
			if (!offset)
				Malformed("cut else token");
			else
				Jump(p + 1 + *offset);
			break;
		}
		case EToken::ElseIf:
		{
			// Arriving here in running order means an earlier branch was taken, so the rest of the
			// chain is skipped by the second offset of the token, at p + 3: an elseif at 100 with
			// offset 30 continues at 133. A failed condition does not come this way: ApplyIfResult
			// sets up the elseif's test itself.
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, p + 3);
			if (!offset)
				Malformed("cut elseif token");
			else
				Jump(p + 3 + *offset);
			break;
		}
		case EToken::ShortJump:
		{
			// The jump at the end of a case body or an if branch: straight to its target unless another jump or a
			// random branch waits there.
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, p + 1);
			const size_t target = offset ? p + 1 + *offset : 0;
			if (offset && target < m_stream.size() && !IsJumpOrRandom(PeekCode(m_stream, target)))
			{
				m_pc = target;
				break;
			}
			const std::optional<size_t> resolved = ResolveJumps(m_stream, p, this, StoredRandoms());
			if (!resolved)
				Malformed("bad jump or random branch");
			else
				m_pc = *resolved;
			break;
		}
		case EToken::Jump:
		case EToken::Random:
		case EToken::Random2:
		case EToken::RandomNoRepeat:
		case EToken::RandomPermute:
		{
			const std::optional<size_t> target = ResolveJumps(m_stream, p, this, StoredRandoms());
			if (!target)
				Malformed("bad jump or random branch");
			else
				m_pc = *target;
			break;
		}
		case EToken::EndScript:
			// The exit script runs before the level is left and may stop the whole script. In that
			// case there is no level to return from, and the loop ends by its own condition.
			RunOnExitScript();
			if (!m_running)
				break;
			if (ReturnFromCall(nullptr))
				return EUpdateResult::ReturnedFromInterrupt;
			break;
		case EToken::Return:
		{
			const SDecodedStep* statement = m_decoded != nullptr ? m_decoded->At(p) : nullptr;
			bool interrupted = false;
			bool result = false;
			if (statement != nullptr && RunLevelSteps(*statement, &result, &interrupted))
			{
				if (interrupted)
					return EUpdateResult::ReturnedFromInterrupt;
				break;
			}
			OwnLevelViews();
			if (ExecuteReturn())
				return EUpdateResult::ReturnedFromInterrupt;
			break;
		}
		default:
		{
			// A pending if reads the truth of the statement it was set up before. A run of decoded steps may end by
			// setting up an elseif's test, which the statement after it answers.
			const bool pending = (m_levelFlags & kLevelConditionPending) != 0;
			const bool result = ExecuteCommand();
			// The flag is read a second time because the statement may have left no condition
			// pending, for example when a decoded run has answered it already. The result would
			// then be applied to a condition that is gone.
			if (pending && m_running && (m_levelFlags & kLevelConditionPending) != 0)
				ApplyIfResult(result);
			break;
		}
		}
	}
	m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelInterrupt);
	return EUpdateResult::Finished;
}

// Returns true when the level left was an interrupt, which makes Update stop at once. The exit
// script runs before the return values are built in m_callParams, and a malformed list stops the
// script instead of returning.
bool CScript::ExecuteReturn()
{
	RunOnExitScript();
	if (!m_running)
		return false;
	const SReadContext context{m_params, this, nullptr, &Registry()};
	const SReadResult read = BuildParameters(m_callParams, m_stream, m_pc + 1, context);
	if (read.malformed)
	{
		m_pc = read.position;
		Malformed("malformed return values");
		return false;
	}
	return ReturnFromCall(m_callParams);
}

// Reads the name at m_pc and moves behind it. When there is no readable name, m_pc stays put and 0
// is returned. Since a missing parameter also gives 0, callers must compare m_pc, not the result,
// to detect failure.
uint32_t CScript::GetCommandName()
{
	const size_t p = m_pc;
	switch (static_cast<EToken>(PeekCode(m_stream, p)))
	{
	case EToken::Name:
		if (const std::optional<uint32_t> name = ReadWord(m_stream, p + 1))
		{
			m_pc = p + 5;
			return *name;
		}
		return 0;
	case EToken::Arg:
		if (PeekCode(m_stream, p + 1) == InterpreterCode(EToken::Name))
		{
			if (const std::optional<uint32_t> name = ReadWord(m_stream, p + 2))
			{
				// The argument token is one byte, the name token another and the name four, six in
				// all. m_pc moves even when the parameter is absent, so the statement still counts
				// as read.
				m_pc = p + 6;
				uint32_t value = 0;
				if (m_params != nullptr)
					m_params->GetChecksum(*name, &value);
				return value;
			}
		}
		return 0;
	case EToken::AllArgs:
	{
		m_pc = p + 1;
		uint32_t value = 0;
		// Key 0 asks for the checksum that was passed without a name.
		if (m_params != nullptr)
			m_params->GetChecksum(0, &value);
		return value;
	}
	default:
		return 0;
	}
}

// Builds the arguments in m_callParams, which every call on this script shares, so anything needed
// from an earlier list must be copied out first. m_pc is moved before the check, so a malformed
// list is reported at the place where reading stopped.
bool CScript::BuildFunctionParams()
{
	const SReadContext context{m_params, this, nullptr, &Registry()};
	// Inline packed structures have no reader here yet: such arguments are refused as malformed.
	const SReadResult read = BuildParameters(m_callParams, m_stream, m_pc, context);
	m_pc = read.position;
	if (read.malformed)
	{
		Malformed("malformed arguments");
		return false;
	}
	return true;
}

// Executes one statement and returns its truth, which Update applies to a pending if. The decoded
// form is tried first, and the walker takes over at the same token if it is refused. That requires
// m_pc to be still at p, because the code below reads from both.
bool CScript::ExecuteCommand()
{
	if (IScriptHost* host = CScriptSystem::Current().StatementHost())
		host->RenderLoadingScreenIfActive();

	const size_t p = m_pc;
	if (m_decoded != nullptr)
	{
		if (const SDecodedStep* statement = m_decoded->At(p))
		{
			bool result = false;
			if (RunLevelSteps(*statement, &result))
				return result;
		}
	}
	OwnLevelViews();
	const uint8_t code = PeekCode(m_stream, p);
	// These three tokens carry their target in a four-byte operand, so no symbol lookup is made: a
	// member name, an index into the member entries or a function of the registry. An unknown
	// index or function makes the statement false and does not stop the script.
	if (code == InterpreterCode(EToken::MemberCallByName) || code == InterpreterCode(EToken::MemberEntryCall) ||
	    code == InterpreterCode(EToken::FunctionCall))
	{
		const std::optional<uint32_t> operand = ReadWord(m_stream, p + 1);
		if (!operand)
		{
			Malformed("cut call token");
			return false;
		}
		m_pc = p + 5;
		if (!BuildFunctionParams())
			return false;
		if (code == InterpreterCode(EToken::MemberCallByName))
			return CallMemberFunctionByName(*operand, m_object);
		if (code == InterpreterCode(EToken::MemberEntryCall))
		{
			const SMemberEntry* entry = Registry().GetMemberEntry(*operand);
			return entry != nullptr && CallMemberFunctionEntry(*entry, m_object);
		}
		const CFunction function = Registry().GetFunction(*operand);
		if (function == nullptr)
			return false;
		return function(m_callParams, this);
	}

	uint32_t name = 0;
	if (code == InterpreterCode(EToken::OpenParenth))
	{
		SValue result;
		const SReadContext context{m_params, this, nullptr, &Registry()};
		const SReadResult read = EvaluateExpression(m_stream, p, context, &result.component);
		if (read.malformed || read.position == p)
		{
			m_pc = read.position;
			Malformed("malformed expression");
			return false;
		}
		m_pc = read.position;
		// An expression that is no name is a condition in itself, true when the low 32 bits of its
		// value are not zero. Integer 0 and float 0.0 are false, and 0.5 is true. A name is
		// instead called like a written one.
		if (result.component.GetType() != ESymbolType::Name)
			return static_cast<uint32_t>(result.component.value.raw) != 0;
		name = result.component.value.checksum;
		// A zero name calls nothing, so the name to call is read from the token behind the
		// expression.
		if (name == 0)
			name = GetCommandName();
	}
	else
	{
		name = GetCommandName();
		// An unmoved m_pc means no name was found. The script has to stop here, or the loop in
		// Update would meet the same token again without end.
		if (m_pc == p)
		{
			Malformed("statement that cannot be executed");
			return false;
		}
	}
	return ExecuteNamed(name);
}

// The token behind the name decides its meaning: a colon makes it the id of an object to call on,
// an equals sign makes it a parameter to assign, and anything else makes it a call on the script's
// own object.
bool CScript::ExecuteNamed(uint32_t name)
{
	const uint8_t next = PeekCode(m_stream, m_pc);
	if (next == InterpreterCode(EToken::Colon))
	{
		IScriptObject* object = CScriptSystem::Current().Host().GetObjectByID(name);
		if (object == nullptr)
		{
			// No such object: the rest of the line is passed over, so the statement is not run again.
			const size_t end = SkipToNextLine(m_stream, m_pc);
			if (end == m_pc)
				Malformed("line that cannot be passed over");
			else
				m_pc = end;
			return true;
		}
		// A jump or a random branch may stand between the colon and the name called, so it is
		// followed before the name is read.
		const std::optional<size_t> after = ResolveJumpsIfAny(m_stream, m_pc + 1, this, StoredRandoms());
		if (!after)
		{
			Malformed("bad jump after a colon");
			return false;
		}
		m_pc = *after;
		if (PeekCode(m_stream, m_pc) == InterpreterCode(EToken::MemberCallByName))
		{
			const std::optional<uint32_t> member = ReadWord(m_stream, m_pc + 1);
			if (!member)
			{
				Malformed("cut call token");
				return false;
			}
			m_pc += 5;
			if (!BuildFunctionParams())
				return false;
			return CallMemberFunctionByName(*member, object);
		}
		// The position is kept to tell a missing name from one whose value is 0, as in
		// ExecuteCommand.
		const size_t before = m_pc;
		const uint32_t called = GetCommandName();
		if (m_pc == before)
		{
			Malformed("call on an object without a name");
			return false;
		}
		if (!BuildFunctionParams())
			return false;
		return CallResolved(called, object);
	}
	if (next == InterpreterCode(EToken::Equals))
		return ExecuteAssignment(name);
	if (!BuildFunctionParams())
		return false;
	return CallResolved(name, m_object);
}

// Calls what the name stands for, with the arguments waiting in m_callParams. Functions run to
// their end here and return their truth; a script may only have its level pushed and then runs in
// the loop of Update. The borrowed flag is taken and cleared at once, so it cannot be mistaken for
// one belonging to a later call.
bool CScript::CallResolved(uint32_t name, IScriptObject* object)
{
	// Views of the caller's structures go only to a script: a leaf or number program run on this level, or a level
	// of its own that keeps them while it only reads them (m_levelViews). Functions get the copies the walker's
	// arguments are.
	const bool borrowed = std::exchange(m_callArgsBorrowed, false);
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (borrowed && (entry == nullptr || entry->GetType() != ESymbolType::Script))
		OwnBorrowedStructures(m_callParams);
	if (entry == nullptr)
	{
		NoteMissingScript(name);
		// Anywhere but in kStrictScript a missing name counts as true, so an if testing it takes
		// its branch. In that one script the same test is false.
		return m_name != kStrictScript;
	}
	switch (entry->GetType())
	{
	case ESymbolType::Script:
	{
		CScriptCache* cache = CScriptSystem::Current().ScriptCache();
		uint32_t resolved = name;
		const CDecodedScript* decoded = nullptr;
		const TokenBytes tokens =
		    cache != nullptr ? cache->GetResolvedScript(name, entry, &resolved, &decoded) : TokenBytes{};
		if (tokens.empty())
		{
			if (borrowed)
				OwnBorrowedStructures(m_callParams);
			if (cache == nullptr)
			{
				Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
				          "script %08X cannot be loaded; call from %08X skipped", name, m_name);
				return false;
			}
			// Its payload was refused. The caller stops: passing over the call would leave a caller that waits only
			// in what it calls (a loop around the call) running on within one frame for ever.
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "script %08X cannot be loaded", name);
			Malformed("call of a script that cannot be loaded");
			return false;
		}
		// The call statement's truth is its return's, applied when the callee returns: by the return of a pushed
		// level, or by the interpreter loop to the truth of a call run on this level.
		bool truth = false;
		// The forms that run on this level are tried in turn, and the first that accepts the call
		// ends the search. They share this level's object, so a call on another object needs a
		// level of its own. For a pushed level the truth is still false here and is settled by its
		// return.
		if (decoded == nullptr || object != m_object ||
		    (!CallNumbers(name, resolved, *decoded, &truth) && !CallLeaf(name, tokens, resolved, *decoded, &truth) &&
		     !CallBranchingLeaf(name, tokens, resolved, *decoded, &truth)))
		{
			// A level with no decoded form runs on the walker from its first statement: it gets copies at once.
			if (borrowed && decoded == nullptr)
				OwnBorrowedStructures(m_callParams);
			PushLevel(name, tokens, resolved, decoded, m_callParams, object, false, borrowed && decoded != nullptr);
		}
		return truth;
	}
	case ESymbolType::ScriptFunction:
	{
		// A function may reach the running level's parameters.
		OwnLevelViews();
		const CFunction function = Registry().GetFunction(entry->value.checksum);
		return function != nullptr && function(m_callParams, this);
	}
	case ESymbolType::MemberFunction:
		OwnLevelViews();
		return CallMember(entry->value.checksum, entry->name, object);
	default:
		return false;
	}
}

// A member symbol holds either an index into the registry's entries or kNoMemberEntry. In the
// second case the object has to find the function by its name.
bool CScript::CallMember(uint32_t index, uint32_t name, IScriptObject* object)
{
	if (index != kNoMemberEntry)
	{
		const SMemberEntry* member = Registry().GetMemberEntry(index);
		return member != nullptr && CallMemberFunctionEntry(*member, object);
	}
	return CallMemberFunctionByName(name, object);
}

// The entry's class key selects the receiver: the two object keys go to the object itself, any
// other key to the component of that class. The object's asset context is in force for the whole
// call. RunScript calls this with no script, so `script` may be null.
bool DispatchMemberFunction(const SMemberEntry& entry, CStruct* params, IScriptObject* object, CScript* script)
{
	if (object == nullptr)
		return false;
	CAssetContextScope context(object->GetAssetContext());
	if (entry.classKey == kObjectClassKey || entry.classKey == kCompositeObjectClassKey)
		return object->CallMemberFunctionEntry(entry, params, script);
	IScriptComponent* component = object->GetComponent(entry.classKey);
	if (component == nullptr)
	{
		// The entry belongs to a component class the object does not have: the call fails.
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "member function %08X: object %08X has no component %08X", entry.method, object->GetId(),
		          entry.classKey);
		return false;
	}
	return component->CallMemberFunctionEntry(entry, params, script) != 0;
}

bool CScript::CallMemberFunctionEntry(const SMemberEntry& entry, IScriptObject* object)
{
	// A null object means the script's own one. A script may run without any object, and a member
	// call then fails quietly.
	if (object == nullptr)
		object = m_object;
	if (object == nullptr)
		return false;
	CAssetContextScope context(object->GetAssetContext());
	return DispatchMemberFunction(entry, m_callParams, object, this);
}

bool CScript::CallMemberFunctionByName(uint32_t name, IScriptObject* object)
{
	if (object == nullptr)
		object = m_object;
	if (object == nullptr)
		return false;
	CAssetContextScope context(object->GetAssetContext());
	return object->CallMemberFunction(name, m_callParams, this);
}

// Assigns to a parameter of the running level, with m_pc on the equals sign. A parenthesis starts
// an expression, and anything else is read as a single value. Reading that makes no progress is
// treated as malformed, so a missing value cannot pass as an empty one.
bool CScript::ExecuteAssignment(uint32_t name)
{
	const std::optional<size_t> start = ResolveJumpsIfAny(m_stream, m_pc + 1, this, StoredRandoms());
	if (!start)
	{
		Malformed("bad jump in an assignment");
		return false;
	}
	SValue value;
	const SReadContext context{m_params, this, nullptr, &Registry()};
	const SReadResult read = PeekCode(m_stream, *start) == InterpreterCode(EToken::OpenParenth)
	                             ? EvaluateExpression(m_stream, *start, context, &value.component)
	                             : ReadValue(m_stream, *start, context, &value.component);
	if (read.malformed || read.position == *start)
	{
		m_pc = read.position;
		Malformed("malformed assigned value");
		return false;
	}
	m_pc = read.position;
	// The global is looked up now and its value stored under the new name, where its type allows,
	// instead of a reference to it. An unknown global adds nothing, yet the statement is still
	// true.
	if (value.component.GetType() == ESymbolType::GlobalReference)
	{
		AddGlobalValue(m_params, name, value.component.value.checksum);
		return true;
	}
	if (value.component.GetType() == ESymbolType::None)
		return true;
	m_params->AddValue(name, value.component.typeByte, value.component.value, value.component.size);
	// The parameters now own what the value points to. Zeroing the component keeps the destructor
	// of SValue from freeing it a second time.
	value.component.value.raw = 0;
	value.component.typeByte = 0;
	return true;
}

// Tests nothing itself: it records where to go on failure and leaves the next statement to deliver
// the truth. An if at 200 with offset 50 fails to 251 and has its condition at 203, or at 204 when
// a not stands at 203.
void CScript::ExecuteIf()
{
	const size_t p = m_pc;
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, p + 1);
	if (!offset)
	{
		Malformed("cut if token");
		return;
	}
	m_levelFlags |= kLevelConditionPending;
	m_pendingFalse = p + 1 + *offset;
	m_pc = p + 3;
	if (PeekCode(m_stream, m_pc) == InterpreterCode(EToken::Not))
	{
		++m_pc;
		m_levelFlags |= kLevelNegated;
	}
	else
	{
		m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelNegated);
	}
}

// Prepares an elseif whose earlier branches have failed, as ExecuteIf does for an if. It uses the
// first offset of the token; the second is for skipping the chain after a taken branch. At 300
// with offset 40, failure leads to 341 and the condition starts at 305.
void CScript::SetUpElseIf(size_t q)
{
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, q + 1);
	if (!offset)
	{
		Malformed("cut elseif token");
		return;
	}
	m_levelFlags |= kLevelConditionPending;
	if (*offset < 4)
	{
		m_pendingFalse = q + *offset;
		m_pc = q + 4;
	}
	else
	{
		m_pendingFalse = q + 1 + *offset;
		m_pc = q + 5;
	}
	if (PeekCode(m_stream, m_pc) == InterpreterCode(EToken::Not))
	{
		++m_pc;
		m_levelFlags |= kLevelNegated;
	}
	else
	{
		m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~kLevelNegated);
	}
}

void CScript::ApplyIfResult(bool result)
{
	const bool negated = (m_levelFlags & kLevelNegated) != 0;
	const size_t target = m_pendingFalse;
	// The flags are cleared before the jump because SetUpElseIf may set them again for the next
	// condition, which must not be wiped afterwards.
	m_levelFlags = static_cast<uint8_t>(m_levelFlags & ~(kLevelConditionPending | kLevelNegated));
	m_pendingFalse = 0;
	// The condition holds when the result is true without a not, or false with one. The branch
	// then simply follows at m_pc.
	if (result != negated)
		return;
	if (!Jump(target))
		return;
	// The elseif must be set up here and not left to Update, which takes an elseif it meets as the
	// end of a taken branch and would skip the whole chain.
	if (PeekCode(m_stream, target) == InterpreterCode(EToken::ElseIf))
		SetUpElseIf(target);
}

// Walks the labels in order, compares each value with the switch value and jumps to the first
// matching body. Without a match or a default it continues behind the endswitch. False is returned
// only when the script is malformed.
bool CScript::ExecuteSwitch()
{
	if (m_decoded != nullptr)
	{
		if (const SDecodedStep* decodedSwitch = m_decoded->At(m_pc);
		    decodedSwitch != nullptr && decodedSwitch->step == EDecodedStep::LevelSwitch)
		{
			bool result = false;
			if (RunLevelSteps(*decodedSwitch, &result))
				return true;
		}
	}
	OwnLevelViews();
	const SReadContext context{m_params, this, nullptr, &Registry()};
	SReadResult read = BuildParameters(m_callParams, m_stream, m_pc + 1, context);
	if (read.malformed || m_callParams->GetHead() == nullptr)
	{
		m_pc = read.position;
		Malformed(read.malformed ? "malformed switch value" : "switch without a value");
		return false;
	}
	// Each case label builds its value in m_callParams, overwriting the switch value, so that is
	// copied first. `value` points into this copy, which therefore has to live until the walk
	// ends.
	CStruct switchValue;
	switchValue.CopyFrom(m_callParams);
	CStruct resolved;
	const CComponent* value = switchValue.GetHead();

	size_t pos = read.position;
	for (;;)
	{
		const uint8_t code = PeekCode(m_stream, pos);
		if (code == InterpreterCode(EToken::Switch))
		{
			// A nested switch is passed over whole.
			int depth = 0;
			do
			{
				const uint8_t c = PeekCode(m_stream, pos);
				if (c == InterpreterCode(EToken::Switch))
					++depth;
				else if (c == InterpreterCode(EToken::EndSwitch))
					--depth;
				const size_t next = SkipToken(m_stream, pos);
				if (next == pos)
				{
					m_pc = pos;
					Malformed("unterminated nested switch");
					return false;
				}
				pos = next;
			} while (depth > 0);
			continue;
		}
		if (code == InterpreterCode(EToken::EndSwitch))
		{
			m_pc = pos + 1;
			return true;
		}
		// The default is taken as soon as it is met, so cases written behind it are never
		// compared. Its label is followed by a three-byte jump, and the body starts after these
		// four bytes.
		if (code == InterpreterCode(EToken::Default))
		{
			m_pc = pos + 4;
			return Jump(m_pc);
		}
		if (code == InterpreterCode(EToken::Case))
		{
			// A label is the case code, a short-jump code and a two-byte offset, then the value.
			// The offset counts from its own position: a case at 500 with offset 60 has its value
			// at 504 and the next label at 562.
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 2);
			if (!offset || PeekCode(m_stream, pos + 1) != InterpreterCode(EToken::ShortJump))
			{
				m_pc = pos;
				Malformed("malformed case label");
				return false;
			}
			const size_t nextCase = pos + 2 + *offset;
			read = BuildParameters(m_callParams, m_stream, pos + 4, context);
			if (read.malformed)
			{
				m_pc = read.position;
				Malformed("malformed case value");
				return false;
			}
			const CComponent* candidate = m_callParams->GetHead();
			if (candidate != nullptr && candidate->GetType() == ESymbolType::GlobalReference)
			{
				// The holder is emptied for each label, so an unknown global cannot leave the
				// value of an earlier case behind to be compared.
				resolved.Clear();
				AddGlobalValue(&resolved, 0, candidate->value.checksum);
				candidate = resolved.GetHead();
			}
			if (candidate != nullptr && ComponentsEqual(*value, *candidate))
			{
				// Labels with empty bodies directly behind the match fall through into the next body.
				size_t body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, read.position));
				// A jump as the first token marks an empty body. With one at 600, the next label
				// is at 603. Behind its four bytes, at 607, comes the value of a case or the body
				// of a default. Any other token at 603 ends the search.
				while (PeekCode(m_stream, body) == InterpreterCode(EToken::ShortJump))
				{
					const uint8_t label = PeekCode(m_stream, body + 3);
					if (label == InterpreterCode(EToken::Case))
						body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, body + 7));
					else if (label == InterpreterCode(EToken::Default))
						body = SkipEndOfLines(m_stream, body + 7);
					else
						break;
				}
				return Jump(body);
			}
			// Labels have to lead strictly forward. This is what guarantees that the walk ends,
			// since each pass then moves `pos` closer to the end of the stream.
			if (nextCase <= pos || nextCase >= m_stream.size())
			{
				m_pc = pos;
				Malformed("case label jumps backwards or outside the script");
				return false;
			}
			pos = nextCase;
			continue;
		}
		const size_t next = SkipToken(m_stream, pos);
		if (next == pos)
		{
			m_pc = pos;
			Malformed("switch without endswitch");
			return false;
		}
		pos = next;
	}
}

// Opens a loop and moves into its body. m_loopTop is the index of the innermost open loop and -1
// when there is none, so at most kMaxLoops can be open at once across all call levels.
void CScript::ExecuteBegin()
{
	if (m_loopTop + 1 >= kMaxLoops)
	{
		Malformed("too many open loops");
		return;
	}
	// A single loop needs no allocation. The second one, with index 1, creates the full array, and
	// the open outer loop is copied to entry 0 so that it keeps its start and count.
	if (m_loopTop + 1 >= 1 && !m_heapLoops)
	{
		m_heapLoops = std::make_unique<SLoop[]>(kMaxLoops);
		m_heapLoops[0] = m_inlineLoop;
	}
	ZUB_ASSERT_MSG(m_loopTop + 1 < kMaxLoops && (m_loopTop + 1 == 0 || m_heapLoops), "a new loop fits the loop stack");
	SLoop& loop = Loops()[++m_loopTop];
	loop = SLoop{};
	loop.start = m_pc + 1;
	m_pc = loop.start;
}

// Goes back to the start of the loop or closes it. With a decoded step, false means the step could
// not be carried out and the walker must do the repeat. Without one, the result is true even when
// the script was stopped.
bool CScript::ExecuteRepeat(const SDecodedStep* decoded)
{
	if (m_loopTop <= LevelLoopBase())
	{
		if (decoded != nullptr)
			return false;
		Malformed("repeat without begin");
		return true;
	}
	ZUB_ASSERT_MSG(m_loopTop < kMaxLoops && (m_loopTop == 0 || m_heapLoops), "the open loop is on the loop stack");
	SLoop& loop = Loops()[m_loopTop];
	if (loop.firstPass)
	{
		// The count is read once, on the first pass; it is left in the call arguments.
		if (decoded != nullptr)
		{
			OwnLevelViews();
			m_callParams->Clear();
			// Giving up here leaves firstPass set and the entry unchanged, so the walker can still
			// read the count itself.
			if (!AddDecodedItems(*m_decoded, *decoded, m_callParams, m_params))
				return false;
			loop.end = decoded->after;
		}
		else
		{
			const SReadContext context{m_params, this, nullptr, &Registry()};
			const SReadResult read = BuildParameters(m_callParams, m_stream, m_pc + 1, context);
			if (read.malformed)
			{
				m_pc = read.position;
				Malformed("malformed repeat count");
				return true;
			}
			loop.end = SkipToNextLine(m_stream, read.position);
		}
		int32_t count = 0;
		loop.hasCount = m_callParams->GetInteger(0, &count);
		loop.count = count;
		loop.firstPass = false;
	}
	// The count is the number of passes: with 3 it drops to 2 and 1, going back each time, then to
	// 0, which closes the loop after the third pass. Without a count only a break or leaving the
	// script ends it.
	if (!loop.hasCount || --loop.count != 0)
	{
		m_pc = loop.start;
		return true;
	}
	m_pc = loop.end;
	--m_loopTop;
	return true;
}

// Leaves the innermost loop by continuing behind its repeat. The walker searches forward for that
// repeat, and each begin met on the way makes one later repeat belong to a nested loop. False
// means only that the decoded step could not be carried out.
bool CScript::ExecuteBreak(const SDecodedStep* decoded)
{
	if (decoded != nullptr)
	{
		// The repeat ending the loop was found when decoded; its count is read as below.
		OwnLevelViews();
		m_callParams->Clear();
		if (!AddDecodedItems(*m_decoded, *decoded, m_callParams, m_params))
			return false;
		m_pc = decoded->after;
	}
	else
	{
		size_t pos = m_pc;
		int depth = 0;
		for (;;)
		{
			const uint8_t code = PeekCode(m_stream, pos);
			if (code == InterpreterCode(EToken::Begin))
				++depth;
			else if (code == InterpreterCode(EToken::Repeat))
			{
				if (depth == 0)
					break;
				--depth;
			}
			const size_t next = SkipToken(m_stream, pos);
			// The search must not run past the end of this script, and a token that cannot be
			// skipped would hold it in place for ever.
			if (next == pos || code == InterpreterCode(EToken::EndScript))
			{
				Malformed("break outside a loop");
				return true;
			}
			pos = next;
		}
		const SReadContext context{m_params, this, nullptr, &Registry()};
		// The count is no longer needed, but reading it is how the walker finds where the repeat
		// statement ends.
		const SReadResult read = BuildParameters(m_callParams, m_stream, pos + 1, context);
		if (read.malformed)
		{
			m_pc = read.position;
			Malformed("malformed repeat count");
			return true;
		}
		m_pc = read.position;
	}
	if (m_loopTop > LevelLoopBase())
		--m_loopTop;
	return true;
}

// Only loops opened on this call level are its repeats' and breaks': the entries below belong to the callers. A
// callee counting one down, or popping one and then reusing its entry for a loop of its own, would leave a caller's
// loop that never ends.
int CScript::LevelLoopBase() const { return m_frameCount > 0 ? Frames()[m_frameCount - 1].loopTop : -1; }

// Runs a script or function to its end before returning, and returns its truth. Unknown names and
// symbols of other kinds give false.
bool RunScript(uint32_t name, const CStruct* params, IScriptObject* object, bool network, ERunSource source)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr)
	{
		// What a peer names is no script of ours to miss.
		if (source != ERunSource::Network)
			NoteMissingScript(name);
		return false;
	}
	const ESymbolType type = entry->GetType();
	if (type != ESymbolType::Script && type != ESymbolType::ScriptFunction && type != ESymbolType::MemberFunction)
		return false;
	// A peer may start only scripts marked as network-callable, never functions. The test stands
	// before the sending and the running, so a refused request has no effect beyond the log entry.
	if (source == ERunSource::Network && (type != ESymbolType::Script || !IsNetworkCallableScript(name)))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "a peer asked to run %08X, which is no network-callable script; refused", name);
		return false;
	}
	// The call is sent before it runs here, so it reaches the network even if the script then
	// fails to load or ends with false.
	if (network)
		SendRunScript(name, object, params);

	switch (type)
	{
	case ESymbolType::Script:
	{
		std::unique_ptr<CScript> script;
		{
			// The scope closes right after the allocation, so the memory context applies to the
			// CScript object and not to what the script allocates while running.
			const Mem::ScopedContext bottomUp;
			script = std::make_unique<CScript>();
		}
		if (!script->SetScript(name, params, object))
			return false;
		// The updates follow each other with nothing in between, so a wait for something outside
		// this loop may never end. The limit keeps such a script from blocking the caller; it is
		// then destroyed unfinished.
		for (int i = 0; i < kMaxRunScriptUpdates; ++i)
		{
			if (script->Update() == EUpdateResult::Finished)
				return (script->GetLevelFlags() & CScript::kLevelReturnedTrue) != 0 && !script->WasStoppedMalformed();
		}
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "script %08X run at once did not end after %d updates; stopped", name, kMaxRunScriptUpdates);
		return false;
	}
	case ESymbolType::ScriptFunction:
	{
		const CFunction function = Registry().GetFunction(entry->value.checksum);
		if (function == nullptr)
			return false;
		// Functions receive a structure they may change, so they work on a copy and the caller's
		// parameters stay as they were. Null parameters become an empty structure.
		CStruct copy;
		if (params != nullptr)
			copy.CopyFrom(params);
		return function(&copy, nullptr);
	}
	default:
	{
		if (object == nullptr)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "member function %08X run without an object; nothing done", name);
			return false;
		}
		CStruct copy;
		if (params != nullptr)
			copy.CopyFrom(params);
		const SMemberEntry* member =
		    entry->value.checksum != kNoMemberEntry ? Registry().GetMemberEntry(entry->value.checksum) : nullptr;
		if (member != nullptr)
			return DispatchMemberFunction(*member, &copy, object, nullptr);
		return object->CallMemberFunction(entry->name, &copy, nullptr);
	}
	}
}

// Appends the parameters left by the script to `result`, keeping what that already holds. True
// means the script was loaded and started, not that it returned true.
bool RunScriptGetResult(uint32_t name, const CStruct* params, IScriptObject* object, CStruct* result)
{
	auto script = std::make_unique<CScript>();
	if (!script->SetScript(name, params, object))
		return false;
	// There is a single update, so a script that waits is cut off at its first wait and gives the
	// parameters it has at that point.
	script->Update();
	if (result != nullptr && script->GetParams() != nullptr)
		result->AppendStructure(script->GetParams());
	return true;
}

} // namespace Script
