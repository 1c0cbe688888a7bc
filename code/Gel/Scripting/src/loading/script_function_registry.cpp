
/*
 * Turns script-function names and member tables into symbols keyed by name checksum. The free
 * functions take the current symbol table and pass it to one process-wide registry, so a table
 * must be current before they are called. Script functions get symbols only for slots that are
 * filled, so their rows have to be added before registration runs.
 */
#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"

namespace Script
{

CFunctionRegistry::CFunctionRegistry(CChecksumNameTable* names) : m_names(names) {}

void CFunctionRegistry::MarkServiceMissing(std::string_view service)
{
	// A service is listed once, however often it is reported.
	if (!IsServiceMissing(service))
		m_missingServices.emplace_back(service);
}

bool CFunctionRegistry::IsServiceMissing(std::string_view service) const
{
	return std::find(m_missingServices.begin(), m_missingServices.end(), service) != m_missingServices.end();
}

const char* CFunctionRegistry::GetMissingService(uint32_t index) const
{
	const char* needs = m_functions.GetNeeds(index);
	// The null test must come first, because a string view cannot be made from a null pointer. The
	// need is returned only for a filled slot whose service is marked missing.
	return needs != nullptr && m_functions.GetFunction(index) != nullptr && IsServiceMissing(needs) ? needs : nullptr;
}

uint32_t CFunctionRegistry::RegisterScriptFunctions(ISymbolSink& symbols) const
{
	auto names = ScriptFunctionNames();
	uint32_t made = 0;
	for (uint32_t index = 0; index < kScriptFunctionCount; ++index)
	{
		// Empty slots get no symbol, and the others keep their slot number: with only slots 0 and
		// 2 filled, the symbols carry 0 and 2 and the result is 2.
		if (m_functions.GetFunction(index) == nullptr)
			continue;
		uint32_t checksum = Crc::GenerateChecksumValue(names[index]);
		if (m_names != nullptr)
			m_names->Add(checksum, names[index]);
		symbols.AddScriptFunction(checksum, index);
		++made;
	}
	return made;
}

uint32_t CFunctionRegistry::RegisterMemberFunctionNames(ISymbolSink& symbols) const
{
	uint32_t made = 0;
	for (const char* name : MemberFunctionNames())
	{
		uint32_t checksum = Crc::GenerateChecksumValue(name);
		if (m_names != nullptr)
			m_names->Add(checksum, name);
		// The name becomes known without a method behind it, so a call found through this symbol
		// is bound by name.
		symbols.AddMemberFunction(checksum, kNoMemberEntry);
		++made;
	}
	return made;
}

uint32_t CFunctionRegistry::RegisterMemberFunctions(uint32_t, std::span<const SMemberEntry> table, ISymbolSink& symbols)
{
	uint32_t made = 0;
	for (const SMemberEntry& entry : table)
	{
		// A zero method ends the table early, and rows after it are ignored.
		if (entry.method == 0)
			break;
		symbols.AddMemberFunction(entry.method, m_members.Add(entry));
		++made;
	}
	return made;
}

CFunctionRegistry& FunctionRegistry()
{
	static CFunctionRegistry registry(&ChecksumNames());
	return registry;
}

namespace
{

ISymbolSink* RegistrationSymbols(const char* what)
{
	// Without a current table the reason is logged and null is returned, which the callers turn
	// into false.
	CSymbolTable* table = GetCurrentSymbolTable();
	if (table == nullptr)
		Core::LogUnavailable(Core::LogChannel::Script, Core::Unavailable::NotStarted, what,
		                     "no symbol table to register into");
	return table;
}

} // namespace

bool AddScriptFunctions(std::span<const SFunctionRow> rows) { return FunctionRegistry().AddScriptFunctions(rows); }

bool RegisterScriptFunctions()
{
	ISymbolSink* symbols = RegistrationSymbols("script-function registration");
	if (symbols == nullptr)
		return false;
	FunctionRegistry().RegisterScriptFunctions(*symbols);
	return true;
}

bool RegisterMemberFunctionNames()
{
	ISymbolSink* symbols = RegistrationSymbols("member-function name registration");
	if (symbols == nullptr)
		return false;
	FunctionRegistry().RegisterMemberFunctionNames(*symbols);
	return true;
}

bool RegisterMemberFunctions(uint32_t classKey, std::span<const SMemberEntry> table)
{
	ISymbolSink* symbols = RegistrationSymbols("member-function registration");
	if (symbols == nullptr)
		return false;
	FunctionRegistry().RegisterMemberFunctions(classKey, table, *symbols);
	return true;
}

} // namespace Script
