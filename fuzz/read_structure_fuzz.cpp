// Structure byte encodings from saves and network messages: reading any bytes either refuses them or gives a
// structure whose encoding reads back to the same bytes, which the stream writer reproduces slice by slice. The
// first input byte picks the slice size; small name tables are installed so that every name form occurs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace FuzzTarget_read_structure
{

namespace
{

class CNameTables : public Script::ISymbolTable
{
public:
	CNameTables()
	{
		Fill(m_oneByte, Script::kOneByteNameTable, 0x1000, 200);
		Fill(m_twoByte, Script::kTwoByteNameTable, 0x2000, 1000);
	}

	Script::CSymbolTableEntry* Find(uint32_t name) const override
	{
		if (name == Script::kOneByteNameTable)
			return const_cast<Script::CSymbolTableEntry*>(&m_oneByte);
		if (name == Script::kTwoByteNameTable)
			return const_cast<Script::CSymbolTableEntry*>(&m_twoByte);
		return nullptr;
	}

private:
	// Names first, first + 1, ...; the table lives as long as the process.
	static void Fill(Script::CSymbolTableEntry& entry, uint32_t name, uint32_t first, uint32_t count)
	{
		auto* table = new Script::CArray;
		table->SetSizeAndType(count, Script::ESymbolType::Name);
		for (uint32_t i = 0; i < count; ++i)
			table->SetChecksum(i, first + i);
		entry.name = name;
		entry.SetType(Script::ESymbolType::Array);
		entry.value = Script::UValue::FromPointer(table);
	}

	Script::CSymbolTableEntry m_oneByte;
	Script::CSymbolTableEntry m_twoByte;
};

} // namespace

ZUB_FUZZ_TARGET(read_structure)
{
	static CNameTables tables;
	static const Script::CSymbolLookupScope scope(tables);
	if (size < 1)
		return 0;
	const uint32_t slice = data[0];
	Script::CStruct decoded;
	if (Script::ReadStructure(&decoded, data + 1, data + size) == nullptr)
	{
		if (decoded.GetHead() != nullptr)
			std::abort();
		return 0;
	}

	// Re-encoding never takes more room than the input had, once the writer's room for long names is added.
	const uint32_t space = static_cast<uint32_t>(size) * 4 + 16;
	std::vector<uint8_t> encoded(space);
	const uint32_t length = Script::WriteStructure(&decoded, encoded.data(), space);
	if (length == 0)
		std::abort();
	encoded.resize(length);

	Script::CStruct again;
	if (Script::ReadStructure(&again, encoded.data(), encoded.data() + length) != encoded.data() + length)
		std::abort();
	std::vector<uint8_t> reencoded(space);
	if (Script::WriteStructure(&again, reencoded.data(), space) != length ||
	    !std::equal(encoded.begin(), encoded.end(), reencoded.begin()))
		std::abort();

	std::vector<uint8_t> streamed(space);
	Script::CStructStreamWriter writer;
	writer.InitForStructure(&decoded, streamed.data(), space);
	while (!writer.IsFinished())
		writer.Write(slice);
	if (writer.IsFailed() || writer.GetBytesWritten() != length ||
	    !std::equal(encoded.begin(), encoded.end(), streamed.begin()))
		std::abort();
	return 0;
}

} // namespace FuzzTarget_read_structure
