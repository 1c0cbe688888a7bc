/*
 * Takes script source through to records that the image writer can lay out. AddFile gathers name
 * texts, compiles the source to tokens, lets the text loader define the symbols in this compiler's
 * own table, then reads each definition back and converts it with CConverter. The symbol table and
 * name map live in SState and carry over from one AddFile call to the next, so the order of calls
 * matters. Errors from compiling, loading and converting end up in one list of texts.
 */
#include "script_compiler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/qb_file.h"
#include "gel/scripting/loading/script_payload.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_text_loader.h"

namespace Qbc
{

namespace
{

using Qb::EType;
using Qb::SComponent;
using Qb::SValue;
using Script::ESymbolType;
using Script::UValue;

std::string Hex(uint32_t value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%08X", value);
	return text;
}

// Converts values of the symbol table into the writer's values. A value an image cannot hold sets `error`.
class CConverter
{
public:
	std::string error;

	// Recurses through Structure and Array, which each add 1 to `depth`; a record's own value
	// starts at 1. `size` is read only for scripts, where it is the number of token bytes.
	bool Value(ESymbolType type, const UValue& value, uint16_t size, SValue* out, int depth)
	{
		if (depth > Script::kQbMaxDepth)
			return Refuse("structures and arrays nest too deep");
		switch (type)
		{
		case ESymbolType::Integer:
			*out = SValue::Integer(value.integer);
			return true;
		case ESymbolType::Float:
			*out = SValue::Float(value.number);
			return true;
		case ESymbolType::Name:
			*out = SValue::Name(value.checksum);
			return true;
		case ESymbolType::GlobalReference:
			*out = SValue::GlobalReference(value.checksum);
			return true;
		case ESymbolType::String:
			*out = SValue::String(value.string != nullptr ? value.string : "");
			return true;
		case ESymbolType::LocalString:
			*out = SValue::LocalString(value.localString != nullptr ? value.localString : u"");
			return true;
		case ESymbolType::Pair:
			*out = SValue::Pair(value.pair->x, value.pair->y);
			return true;
		case ESymbolType::Vector:
			*out = SValue::Vector(value.vector->x, value.vector->y, value.vector->z);
			return true;
		case ESymbolType::Script:
			// A script inside a structure: its token stream.
			*out = SValue::ScriptTokens(std::vector<uint8_t>(value.script, value.script + size));
			return true;
		case ESymbolType::Structure:
			return Structure(value.structure, out, depth);
		case ESymbolType::Array:
			return Array(value.array, out, depth);
		case ESymbolType::None:
			return Refuse("it has no value (the text after '=' is not a value, or its expression failed)");
		default:
			return Refuse("its value has type " + std::to_string(static_cast<int>(type)) +
			              ", which a script file cannot hold");
		}
	}

	// The payload starts with three 32-bit words in host order: content checksum, raw length and
	// stored byte count. The count bounds the copy of the bytes behind the header, and memcpy
	// spares `payload` from having to be aligned.
	bool Payload(const uint8_t* payload, SValue* out)
	{
		if (payload == nullptr)
			return Refuse("the script has no payload");
		uint32_t header[3];
		std::memcpy(header, payload, sizeof(header));
		const uint8_t* stored = payload + Script::kScriptPayloadHeaderSize;
		*out = SValue::ScriptPayload(header[0], header[1], std::vector<uint8_t>(stored, stored + header[2]));
		return true;
	}

private:
	bool Refuse(std::string text)
	{
		if (error.empty())
			error = std::move(text);
		return false;
	}

	// A null structure becomes an empty one, and component order is kept.
	bool Structure(const Script::CStruct* structure, SValue* out, int depth)
	{
		std::vector<SComponent> components;
		if (structure != nullptr)
		{
			for (const Script::CComponent* c = structure->GetNextComponent(nullptr); c != nullptr;
			     c = structure->GetNextComponent(c))
			{
				SComponent component;
				component.name = c->name;
				component.marker = c->GetMarker();
				if (!Value(c->GetType(), c->value, c->size, &component.value, depth + 1))
					return false;
				components.push_back(std::move(component));
			}
		}
		*out = SValue::Structure(std::move(components));
		return true;
	}

	bool Array(const Script::CArray* array, SValue* out, int depth)
	{
		std::vector<SValue> elements;
		const uint32_t count = array != nullptr ? array->GetSize() : 0;
		// GetType is asked only of an array with elements. An empty or null array becomes an
		// Integer array without elements, for which the writer stores type 0.
		const ESymbolType type = count != 0 ? array->GetType() : ESymbolType::None;
		// The type number is later cast straight to EType, so only types whose codes both enums
		// share may pass.
		if (count != 0 && (!Script::IsQbElementType(static_cast<uint8_t>(type))))
			return Refuse("an array of type " + std::to_string(static_cast<int>(type)) +
			              ", which a script file cannot hold");
		const UValue* data = count != 0 ? array->GetData() : nullptr;
		for (uint32_t i = 0; i < count; ++i)
		{
			SValue element;
			if (!Value(type, data[i], 0, &element, depth + 1))
				return false;
			elements.push_back(std::move(element));
		}
		*out = SValue::Array(count != 0 ? static_cast<EType>(type) : EType::Integer, std::move(elements));
		return true;
	}
};

// Scans the raw characters without parsing, so words inside comments and strings are collected
// too. From `#"my name" foo_2 0xFF` it takes "my name" and "foo_2"; the digit run swallows 0xFF
// whole. Among texts with the same checksum, the first one met stays.
void CollectNames(std::string_view source, std::map<uint32_t, std::string>& names)
{
	size_t i = 0;
	while (i < source.size())
	{
		const char c = source[i];
		if (c == '#' && i + 1 < source.size() && source[i + 1] == '"')
		{
			// An unclosed quote ends the scan; names found before it are kept.
			const size_t end = source.find('"', i + 2);
			if (end == std::string_view::npos)
				return;
			const std::string text(source.substr(i + 2, end - i - 2));
			names.emplace(Crc::GenerateChecksumValue(text.c_str()), text);
			i = end + 1;
			continue;
		}
		if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
		{
			size_t end = i;
			while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))
				++end;
			const std::string word(source.substr(i, end - i));
			names.emplace(Crc::GenerateChecksumValue(word.c_str()), word);
			i = end;
			continue;
		}
		if (std::isdigit(static_cast<unsigned char>(c)))
		{
			// Numbers (and hexadecimal digits after them) are no names.
			while (i < source.size() && std::isalnum(static_cast<unsigned char>(source[i])))
				++i;
			continue;
		}
		++i;
	}
}

} // namespace

// `tableScope` refers to `table`, so it has to be declared after it: it is then built later and
// destroyed earlier. `names` is ordered by checksum, an order GetNameTable passes on.
struct CScriptCompiler::SState
{
	Script::CSymbolTable table;
	// The compiler's table is current while the compiler lives.
	Script::CSymbolTable::CScope tableScope{table};
	std::map<uint32_t, std::string> names;
};

CScriptCompiler::CScriptCompiler() : m_state(std::make_unique<SState>())
{
	// Error texts and the name table want the texts of names.
	Script::InitChecksumNameTable(true);
}

// Defined here because destroying the unique_ptr needs the full SState, which the header only
// declares.
CScriptCompiler::~CScriptCompiler() = default;

bool CScriptCompiler::AddFile(std::string_view path, std::string_view logicalName, std::string_view source)
{
	const std::string pathText(path);
	const std::string logical(logicalName);
	// Names are gathered before compiling, so those of a file that fails to compile stay in the
	// map as well.
	CollectNames(source, m_state->names);
	m_state->names.emplace(Crc::GenerateChecksumValue(logical.c_str()), logical);
	for (const auto& [checksum, text] : m_state->names)
		Script::AddChecksumName(checksum, text.c_str());

	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	// A compile error returns before anything is added to `m_files`. A load error does not: the
	// file is still added, with whatever reported definitions can be converted.
	if (!compiler.Compile(source, tokens, pathText))
	{
		for (const Script::SCompileError& error : compiler.GetErrors())
			m_errors.push_back(Script::FormatCompileError(error));
		return false;
	}

	Script::SScriptTextOptions options;
	options.strict = true;
	options.debugHeap = Script::EScriptTextDebugHeap::Present;
	Script::SScriptTextResult result;
	const bool loaded = Script::LoadScriptTextFromMemory(logical.c_str(), tokens, options, &result);

	SCompiledFile file;
	file.logicalName = logical;
	file.source = Crc::GenerateChecksumValue(logical.c_str());
	bool ok = loaded;
	if (!loaded)
	{
		std::string message = result.message;
		// Line breaks become spaces so that each error remains a single line.
		std::replace(message.begin(), message.end(), '\n', ' ');
		m_errors.push_back(pathText + ":" + std::to_string(result.line) + ": " + message);
	}
	for (const Script::SScriptTextDefinition& definition : result.definitions)
	{
		const Script::CSymbolTableEntry* symbol = Script::FindSymbol(definition.name);
		Qb::SRecord record;
		record.name = definition.name;
		record.source = file.source;
		CConverter converter;
		// A symbol counts only while its source is this file's checksum; otherwise the converter
		// never runs, its error stays empty and the message below says "it is gone".
		const bool converted =
		    symbol != nullptr && symbol->source == file.source &&
		    (definition.script ? converter.Payload(symbol->value.script, &record.value)
		                       : converter.Value(symbol->GetType(), symbol->value, 0, &record.value, 1));
		if (!converted)
		{
			const char* name = Script::FindChecksumNameOrNull(definition.name);
			m_errors.push_back(pathText + ":" + std::to_string(definition.line) + ": '" +
			                   (name != nullptr ? std::string(name) : Hex(definition.name)) +
			                   "' cannot be written: " + (converter.error.empty() ? "it is gone" : converter.error));
			ok = false;
			continue;
		}
		file.records.push_back(std::move(record));
	}
	m_files.push_back(std::move(file));
	return ok;
}

std::vector<std::pair<uint32_t, std::string>> CScriptCompiler::GetNameTable() const
{
	return {m_state->names.begin(), m_state->names.end()};
}

std::vector<uint8_t> WriteImage(const SCompiledFile& file) { return Qb::WriteImage(file.records); }

std::string LogicalNameOf(std::string_view relativePath)
{
	// The test is case-sensitive, and the length check refuses a bare ".q"; the shortest accepted
	// path is one like "a.q", which gives "a.qb".
	if (relativePath.size() < 3 || relativePath.substr(relativePath.size() - 2) != ".q")
		return {};
	std::string name(relativePath);
	std::replace(name.begin(), name.end(), '/', '\\');
	name += 'b';
	return name;
}

} // namespace Qbc
