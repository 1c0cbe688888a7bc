/*
 * Loads a tokenised script file into the symbol table: top-level constants become symbols with
 * values, and script definitions go to AddCompressedScript. The LoadScriptText functions end in
 * Load, which copies the tokens, fixes the byte order of constant wide strings, then has
 * CTextLoader record names and walk the stream definition by definition. Statics hold the file
 * being loaded and the last error, so source lookups can name the file while a load runs. A load
 * that fails part-way keeps the definitions it had already made.
 */
#include "gel/scripting/vm/script_text_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/script_payload.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kScriptHeapName = "ScriptHeap"_crc;
constexpr uint32_t kDebugHeapName = "DebugHeap"_crc;
constexpr uint32_t kDebugHeapChecksum = "debug"_crc; // the memory manager's debug heap
constexpr size_t kMessageSize = 512;

// Zero means no load is running; GetSourceScriptName relies on that to choose between this file's
// text and the script cache.
uint32_t sLoadingFile = 0;
std::string sLoadingFileText;
std::string sLastError;

uint8_t LoaderCode(EToken token) { return ToByte(token); }

// A script or constant of the same name is added beside these entries instead of replacing them,
// so callers test this before DestroySymbol.
bool LoaderIsRegisteredFunction(const CSymbolTableEntry* entry)
{
	return entry->GetType() == ESymbolType::ScriptFunction || entry->GetType() == ESymbolType::MemberFunction;
}

// An explicit setting wins over the memory manager. Auto looks for the heap itself, and with no
// manager the answer is false, so DebugHeap sections are then skipped.
bool DebugHeapPresent(EScriptTextDebugHeap setting)
{
	if (setting != EScriptTextDebugHeap::Auto)
		return setting == EScriptTextDebugHeap::Present;
	const Mem::Manager* manager = Mem::Manager::Instance();
	return manager != nullptr && manager->GetHeapByName(kDebugHeapChecksum, false) != nullptr;
}

// The wide strings of a compiled file are stored big-endian. Those of constants are swapped here so that the value
// readers see them in machine order; script bodies (top-level scripts and script literals) keep the stored order,
// which preparation converts when the script cache decodes them.
void SwapConstantWideStrings(MutableTokenBytes stream)
{
	size_t pos = 0;
	// Tested before an operand is touched, so a token cut short by the end of the stream stops the
	// walk and ReadWord below has its four bytes.
	while (CanSkipToken(stream, pos))
	{
		const uint8_t code = PeekCode(stream, pos);
		if (code == LoaderCode(EToken::Script))
		{
			// The script is stepped over in one go so that its wide strings keep the stored order.
			// No progress means no end was found, and the rest is left as it is.
			const size_t end = SkipToEndOfScript(stream, pos);
			if (end == pos)
				return;
			pos = end;
			continue;
		}
		if (code == LoaderCode(EToken::WideString))
		{
			// The operand is a length in bytes, and the text starts five bytes in: one for the
			// code, four for the length. A count of 6 swaps the pairs at offsets 0, 2 and 4; with
			// an odd count the last byte is left alone.
			const uint32_t count = *ReadWord(stream, pos + 1);
			for (size_t i = 0; i + 1 < count; i += 2)
				SwapHalfWord(stream, pos + 5 + i);
		}
		pos = SkipToken(stream, pos);
	}
}

// Walks one token stream from front to back. The stream, options and result are borrowed, so the
// caller must keep them alive as long as the loader; the text of the file name is owned.
class CTextLoader
{
public:
	CTextLoader(uint32_t fileName, std::string fileText, TokenBytes stream, const SScriptTextOptions& options,
	            SScriptTextResult& result)
	    : m_fileName(fileName), m_fileText(std::move(fileText)), m_stream(stream), m_options(options), m_result(result)
	{
	}

	// Makes a pass of its own because Run stops at the first ChecksumName token. Doing it before
	// Run also lets Run's messages show names that this same file supplies.
	void RecordNames()
	{
		size_t pos = 0;
		while (CanSkipToken(m_stream, pos))
		{
			if (PeekCode(m_stream, pos) == LoaderCode(EToken::ChecksumName))
			{
				// An entry is the code byte, a four-byte checksum and then zero-terminated text,
				// hence the offsets 1 and 5.
				const char* text = reinterpret_cast<const char*>(m_stream.data() + pos + 5);
				// An empty text names nothing: recording it would keep the real name out of the table.
				if (*text != '\0')
					AddChecksumName(*ReadWord(m_stream, pos + 1), text);
			}
			pos = SkipToken(m_stream, pos);
		}
	}

	// Dispatches on the token that opens each top-level item. A handler moves pos past what it
	// consumed, or fills in the result and returns false, which ends the load at the first error.
	bool Run()
	{
		size_t pos = 0;
		bool skipping = false; // inside a DebugHeap section without the debug memory
		for (;;)
		{
			pos = SkipEndOfLines(m_stream, pos);
			const uint8_t code = PeekCode(m_stream, pos);
			// Name entries count as the end of the definitions, just as EndOfFile does.
			if (code == LoaderCode(EToken::EndOfFile) || code == LoaderCode(EToken::ChecksumName))
				return true;
			// A token cut short by the end of the stream has no operands to read.
			if (!CanSkipToken(m_stream, pos))
				return Confused(pos);
			// Checked before the skipping test, because a later UseHeap is what ends a skipped
			// section.
			if (code == LoaderCode(EToken::UseHeap))
			{
				if (!UseHeap(&pos, &skipping))
					return false;
				continue;
			}
			if (skipping)
			{
				// Goes token by token, not definition by definition, so the contents of a skipped
				// section define nothing and are not checked for form.
				const size_t next = SkipToken(m_stream, pos);
				if (next == pos)
					return Confused(pos);
				pos = next;
				continue;
			}
			if (code == LoaderCode(EToken::Name))
			{
				if (!Constant(&pos))
					return false;
				continue;
			}
			if (code == LoaderCode(EToken::Script))
			{
				if (!ScriptDefinition(&pos))
					return false;
				continue;
			}
			return Confused(pos);
		}
	}

private:
	int LineAt(size_t pos) const
	{
		const int line = GetLineNumber(m_stream, pos);
		return line > 0 ? line : 0;
	}

	const char* FileText() const { return m_fileText.c_str(); }

	// Names the file an earlier symbol came from. The current file is compared first, so its text
	// comes from this load and does not depend on the name table.
	std::string SourceText(uint32_t source) const
	{
		if (source == m_fileName)
			return m_fileText;
		if (source == 0)
			return "the engine";
		return FindChecksumName(source);
	}

	// Stores the formatted message and the line in the result, then returns false so that callers
	// can report and leave in one statement. Text beyond 511 characters is cut; the report buffer
	// has 128 bytes more for its prefix.
	bool Fail(int line, const char* format, ...)
	{
		char message[kMessageSize];
		va_list args;
		va_start(args, format);
		std::vsnprintf(message, sizeof(message), format, args);
		va_end(args);
		m_result.message = message;
		m_result.line = line;
		char report[kMessageSize + 128];
		const char* file = std::strrchr(__FILE__, '/');
		std::snprintf(report, sizeof(report), "File %s, line %d:\n%s\n", file != nullptr ? file + 1 : __FILE__,
		              __LINE__, message);
		m_result.report = report;
		return false;
	}

	bool Confused(size_t pos)
	{
		const int line = LineAt(pos);
		return Fail(line,
		            "Confused by line %d of %s.\nExpected either a script definition (Script ... EndScript)\nor a "
		            "constant definition (Something=...)",
		            line, FileText());
	}

	// Reads the heap name after the keyword and decides whether the definitions that follow are
	// skipped. On failure pos and skipping keep their values; on success pos moves past the name's
	// code byte and four-byte checksum.
	bool UseHeap(size_t* pos, bool* skipping)
	{
		const size_t at = *pos;
		const size_t next = at + 1;
		const uint8_t code = PeekCode(m_stream, next);
		if (code == LoaderCode(EToken::Equals))
			return Fail(LineAt(at),
			            "Keyword 'UseHeap' must not have an = after it, just the name of the heap\n(line %d of %s)",
			            LineAt(at), FileText());
		if (code != LoaderCode(EToken::Name) || !CanSkipToken(m_stream, next))
			return Fail(LineAt(at), "Keyword 'UseHeap' must be followed by a name\n(line %d of %s)", LineAt(at),
			            FileText());
		const uint32_t heap = *ReadWord(m_stream, next + 1);
		if (heap == kScriptHeapName)
			*skipping = false;
		else if (heap == kDebugHeapName)
			*skipping = !DebugHeapPresent(m_options.debugHeap);
		else
			return Fail(LineAt(at),
			            "Unsupported UseHeap type of '%s'\nValid types are DebugHeap, ScriptHeap\n(line %d of %s)",
			            FindChecksumName(heap), LineAt(at), FileText());
		*pos = next + 5;
		return true;
	}

	// The newest symbol of the name, removed unless it is a registered function (a definition hides those). In
	// strict mode an existing symbol is an error: false with `duplicate` set.
	bool Clear(uint32_t name, bool* duplicate, uint32_t* existingSource)
	{
		*duplicate = false;
		// The source is copied out before DestroySymbol, after which the entry must not be read.
		CSymbolTableEntry* existing = FindSymbol(name);
		if (existing == nullptr)
			return true;
		*existingSource = existing->source;
		if (m_options.strict)
		{
			*duplicate = true;
			return false;
		}
		if (!LoaderIsRegisteredFunction(existing))
			DestroySymbol(existing);
		return true;
	}

	// Handles a name, an equals sign and a value. The old symbol is cleared only after the equals
	// sign has been seen, so a stray command outside a script leaves an existing symbol alone.
	bool Constant(size_t* pos)
	{
		const size_t at = *pos;
		const uint32_t name = *ReadWord(m_stream, at + 1);
		const size_t equals = SkipEndOfLines(m_stream, at + 5);
		if (PeekCode(m_stream, equals) != LoaderCode(EToken::Equals))
			return Fail(LineAt(at),
			            "Expected an equals sign to follow '%s' at line %d, %s\nThe most likely explanation is that "
			            "you have a command\noutside of a script ... endscript",
			            FindChecksumName(name), LineAt(at), FileText());
		bool duplicate = false;
		uint32_t existingSource = 0;
		if (!Clear(name, &duplicate, &existingSource))
			return Fail(LineAt(at), "The symbol '%s' is defined twice, in %s and %s\n Try running Ferrolt ",
			            FindChecksumName(name), SourceText(existingSource).c_str(), FileText());

		CSymbolTableEntry* symbol = NewSymbol(name);
		if (symbol == nullptr)
			return Fail(LineAt(at), "No symbol table to define '%s' in (line %d of %s)", FindChecksumName(name),
			            LineAt(at), FileText());
		symbol->source = m_fileName;
		// The last field is false for a constant and true for a script.
		m_result.definitions.push_back({name, LineAt(at), false});

		// Line ends may stand before the equals sign but are not skipped here: the value is looked
		// for right behind it.
		const size_t valueAt = equals + 1;
		const uint8_t code = PeekCode(m_stream, valueAt);
		CComponent value;
		// Starting at the value's own position means a token that no case reads is not consumed,
		// and Run meets it next.
		SReadResult read{valueAt, false};
		switch (static_cast<EToken>(code))
		{
		case EToken::OpenParenth:
		{
			// A parenthesis opens an expression, and its result becomes the constant.
			CExpressionEvaluator evaluator;
			read = evaluator.Evaluate(m_stream, valueAt, SReadContext{}, &value);
			break;
		}
		case EToken::StartStruct:
		case EToken::StartArray:
		case EToken::Name:
		case EToken::Integer:
		case EToken::Float:
		case EToken::String:
		case EToken::WideString:
		case EToken::Vector:
		case EToken::Pair:
		case EToken::GlobalRef:
			read = ReadValue(m_stream, valueAt, SReadContext{}, &value);
			break;
		default:
			break; // the symbol stays without a value
		}
		// The symbol takes the value over.
		symbol->SetType(value.GetType());
		symbol->value = value.value;
		// Resetting the local leaves the symbol as the sole holder of whatever the value points
		// to.
		value.value.raw = 0;
		value.SetType(ESymbolType::None);
		*pos = read.position;
		return true;
	}

	// Finds the extent of the script, compares it with an existing symbol and stores it. Outside
	// strict mode a script with unchanged contents is left in place, so a reload replaces only
	// what differs, yet it is still listed among the definitions.
	bool ScriptDefinition(size_t* pos)
	{
		const size_t at = *pos;
		if (PeekCode(m_stream, at + 1) != LoaderCode(EToken::Name) || !CanSkipToken(m_stream, at + 1))
			return Fail(LineAt(at), "Keyword 'script' must be followed by a name, line %d of %s", LineAt(at),
			            FileText());
		// One byte for Script, one for Name and four for the checksum put the name at offset 2 and
		// the body at offset 6.
		const uint32_t name = *ReadWord(m_stream, at + 2);
		const size_t body = at + 6;
		size_t end = body;
		// Moving by whole tokens keeps a byte inside an operand that happens to equal the
		// EndScript code from being taken for the end.
		while (PeekCode(m_stream, end) != LoaderCode(EToken::EndScript))
		{
			const size_t next = SkipToken(m_stream, end);
			if (next == end)
				return Fail(LineAt(at), "Script '%s' at line %d of %s has no endscript", FindChecksumName(name),
				            LineAt(at), FileText());
			end = next;
		}
		end = SkipToEndOfScript(m_stream, end);
		// Cut after end has moved past EndScript, so the stored tokens include it.
		const TokenBytes tokens = m_stream.subspan(body, end - body);
		const uint32_t contentId = CalculateScriptContentsChecksum(m_stream, body);
		*pos = end;

		CSymbolTableEntry* existing = FindSymbol(name);
		if (existing != nullptr)
		{
			if (m_options.strict)
				return Fail(LineAt(at), "The symbol '%s' is defined twice, in %s and %s", FindChecksumName(name),
				            SourceText(existing->source).c_str(), FileText());
			if (existing->GetType() == ESymbolType::Script)
			{
				if (existing->value.script == nullptr)
					return Fail(LineAt(at), "NULL p_existing_entry->mValue.GetScript() ??");
				uint32_t existingId = 0;
				// A stored script begins with its contents checksum; memcpy reads it without
				// requiring the data to be aligned.
				std::memcpy(&existingId, existing->value.script, sizeof(existingId));
				if (existingId == contentId)
				{
					m_result.definitions.push_back({name, LineAt(at), true});
					return true;
				}
			}
			if (!LoaderIsRegisteredFunction(existing))
				DestroySymbol(existing);
		}
		if (!AddCompressedScript(name, contentId, tokens, m_fileName))
			return Fail(LineAt(at), "Script '%s' at line %d of %s could not be stored", FindChecksumName(name),
			            LineAt(at), FileText());
		m_result.definitions.push_back({name, LineAt(at), true});
		return true;
	}

	uint32_t m_fileName;
	std::string m_fileText;
	TokenBytes m_stream;
	const SScriptTextOptions& m_options;
	SScriptTextResult& m_result;
};

// Without a result from the caller a local one is used. A reused result is emptied first, so
// definitions from an earlier load do not mix in.
bool Load(uint32_t fileName, std::string fileText, TokenBytes tokens, const SScriptTextOptions& options,
          SScriptTextResult* result)
{
	SScriptTextResult local;
	SScriptTextResult& out = result != nullptr ? *result : local;
	out = SScriptTextResult{};

	// Constants are read from a copy whose wide strings are in machine order.
	std::vector<uint8_t> copy(tokens.begin(), tokens.end());
	SwapConstantWideStrings(copy);

	// Saved here and put back at the end, so that a load started inside another restores the outer
	// file's name.
	const uint32_t previousFile = sLoadingFile;
	std::string previousText = std::move(sLoadingFileText);
	sLoadingFile = fileName;
	// Must be copied before fileText is moved into the loader below.
	sLoadingFileText = fileText;
	// Without the heaps (sanitizer builds) allocations go to the system allocator anyway.
	const Mem::Manager* manager = Mem::Manager::Instance();
	{
		const Mem::ScopedContext bottomUp(manager != nullptr ? manager->GetHeap(1) : nullptr);
		CTextLoader loader(fileName, std::move(fileText), copy, options, out);
		if (!options.skipNames)
			loader.RecordNames();
		out.ok = loader.Run();
	}
	sLoadingFile = previousFile;
	sLoadingFileText = std::move(previousText);
	sLastError = out.ok ? std::string() : out.report;
	return out.ok;
}

} // namespace

bool LoadScriptText(uint32_t fileName, TokenBytes tokens, bool strict, bool skipNames)
{
	SScriptTextOptions options;
	options.strict = strict;
	options.skipNames = skipNames;
	return LoadScriptText(fileName, tokens, options, nullptr);
}

// Only the checksum is given, so the text for messages has to come from the checksum name lookup.
bool LoadScriptText(uint32_t fileName, TokenBytes tokens, const SScriptTextOptions& options, SScriptTextResult* result)
{
	const char* known = FindChecksumNameOrNull(fileName);
	return Load(fileName, known != nullptr ? known : FindChecksumName(fileName), tokens, options, result);
}

bool LoadScriptTextFromMemory(const char* fileName, TokenBytes tokens, bool strict, bool skipNames)
{
	SScriptTextOptions options;
	options.strict = strict;
	options.skipNames = skipNames;
	return LoadScriptTextFromMemory(fileName, tokens, options, nullptr);
}

// Derives the checksum from the text and registers the pair, so that later messages can turn a
// symbol's source back into a name. A null name is treated as empty text.
bool LoadScriptTextFromMemory(const char* fileName, TokenBytes tokens, const SScriptTextOptions& options,
                              SScriptTextResult* result)
{
	const char* text = fileName != nullptr ? fileName : "";
	const uint32_t checksum = Crc::GenerateChecksumValue(text);
	AddChecksumName(checksum, text);
	return Load(checksum, text, tokens, options, result);
}

// Empty after a load that succeeded. The pointer leads into a static string that the next load
// rewrites, so copy the text to keep it.
const char* GetLastScriptTextError() { return sLastError.c_str(); }

uint32_t GetLoadingScriptTextFile() { return sLoadingFile; }

// While a load runs the answer is the file being loaded, whatever position is; otherwise the
// script cache is asked about position.
const char* GetSourceScriptName(const uint8_t* position)
{
	if (sLoadingFile != 0)
		return sLoadingFileText.c_str();
	const CScriptCache* cache = CScriptSystem::Current().ScriptCache();
	return cache != nullptr ? cache->GetScriptNameOf(position) : "Unknown";
}

} // namespace Script
