// The decoded form of a script body: the statements the interpreter runs most, read once from the token stream into
// records made for running them (names and numbers already read, expressions turned into postfix code), looked up by
// the token offset the statement starts at.
//
// The token stream stays the truth and the token walker stays the reference: a statement is decoded only when its
// tokens have one plain meaning (no jump or random token inside, no object call, no packed structure), and running a
// decoded statement does exactly what walking its tokens does. Whatever the decoded form meets at run time that it
// does not cover (a parameter of another type than it handles, an operator error such as a division by zero) makes
// it hand the statement back to the walker before changing anything the walker would not change the same way. So a
// script whose statements are only partly decoded runs the rest through the walker, unchanged.
//
// Built by the script cache for each cached stream on first use and dropped with it; a level running that stream
// keeps a use of the cache entry, so its decoded form outlives the level. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gel/scripting/tokens.h"

namespace Script
{

class CComponent;
class CStruct;

// One step of an expression's postfix code.
enum class EDecodedOp : uint8_t
{
	Integer,   // pushes `word`
	Float,     // pushes the float whose bits are `word`
	Parameter, // pushes the number parameter `word`
	Member,    // pushes the number `member` of the structure parameter `word`
	Operator,  // applies operator token `token` to the two top values
};

struct SDecodedCode
{
	EDecodedOp op = EDecodedOp::Integer;
	uint8_t token = 0;
	uint32_t word = 0;
	uint32_t member = 0;
};

// Where a value comes from.
enum class EDecodedValue : uint8_t
{
	None,       // nothing (an empty structure literal has no value here; see SDecodedStatement)
	Integer,    // `word`
	Float,      // the float whose bits are `word`
	Name,       // the checksum `word`
	Parameter,  // a copy of the parameter `word` (a missing one adds nothing)
	Expression, // the result of `codeCount` steps of code from `firstCode`
};

struct SDecodedValue
{
	EDecodedValue kind = EDecodedValue::None;
	uint32_t word = 0;
	uint32_t firstCode = 0;
	uint32_t codeCount = 0;
};

// A named (or, with name 0, unnamed) argument, return value or structure-literal component.
struct SDecodedItem
{
	uint32_t name = 0;
	SDecodedValue value;
};

enum class EDecodedStatement : uint8_t
{
	Condition,       // "(expression)": true when the result's low word is not zero
	Assign,          // "name = value"
	AssignStructure, // "name = {items}"
	Call,            // "name items": the arguments, then the call as the walker resolves it (also the defaults line)
	Return,          // "return items"
};

struct SDecodedStatement
{
	EDecodedStatement kind = EDecodedStatement::Condition;
	uint32_t name = 0;
	SDecodedValue value;
	uint32_t firstItem = 0;
	uint32_t itemCount = 0;
	// Where the walker's instruction pointer stands after the statement.
	size_t end = 0;
	// After `end` and the end-of-line tokens that follow it, which the walker steps over doing nothing else.
	size_t afterLine = 0;
};

class CDecodedScript
{
public:
	// Reads every statement that starts at a token boundary of `stream` and has a decoded form.
	explicit CDecodedScript(TokenBytes stream);

	// The statement starting at offset `pc`, or null for one that only the walker runs.
	const SDecodedStatement* At(size_t pc) const
	{
		if (pc >= m_index.size() || m_index[pc] == 0)
			return nullptr;
		return &m_statements[m_index[pc] - 1];
	}
	std::span<const SDecodedItem> Items(const SDecodedStatement& statement) const
	{
		return std::span<const SDecodedItem>(m_items).subspan(statement.firstItem, statement.itemCount);
	}
	std::span<const SDecodedCode> Code(const SDecodedValue& value) const
	{
		return std::span<const SDecodedCode>(m_code).subspan(value.firstCode, value.codeCount);
	}

	// The defaults line at the start of the stream as a statement of kind Call (its items, and `end` where the body
	// starts as the walker finds it), or null when only the walker reads it.
	const SDecodedStatement* Defaults() const { return m_hasDefaults ? &m_defaults : nullptr; }

	size_t StatementCount() const { return m_statements.size(); }
	// The stream it was decoded from (to check that a level runs the same bytes).
	const uint8_t* StreamData() const { return m_streamData; }
	size_t StreamSize() const { return m_streamSize; }

private:
	class CDecoder;

	std::vector<SDecodedStatement> m_statements;
	std::vector<SDecodedItem> m_items;
	std::vector<SDecodedCode> m_code;
	// Statement index + 1 by token offset; 0 where no decoded statement starts.
	std::vector<uint32_t> m_index;
	SDecodedStatement m_defaults;
	bool m_hasDefaults = false;
	const uint8_t* m_streamData = nullptr;
	size_t m_streamSize = 0;
};

// Computes expression code over `params` into `out` (empty on entry): true with an integer or float result; false
// when the walker must compute it (a missing or non-number operand, an operator error), with `out` left empty.
bool EvaluateDecoded(std::span<const SDecodedCode> code, const CStruct* params, CComponent* out);

// Adds `item` to `target` as the walker's argument reader adds it; false (and possibly some items already added) when
// the walker must read the items instead.
bool AddDecodedItem(const CDecodedScript& script, CStruct* target, const SDecodedItem& item, const CStruct* params);

// Fills `target` with the items of `statement` in order; false as for AddDecodedItem.
bool AddDecodedItems(const CDecodedScript& script, const SDecodedStatement& statement, CStruct* target,
                     const CStruct* params);

} // namespace Script
