#include "gel/scripting/loading/script_payload.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"

#include <cstring>
#include <limits>
#include <memory>

#include "codec/lzss.h"
#include "core/mem_alloc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

bool AddCompressedScript(uint32_t name, uint32_t contentId, TokenBytes tokens, uint32_t sourceChecksum)
{
	if (tokens.size() > std::numeric_limits<uint32_t>::max() / 2 || GetCurrentSymbolTable() == nullptr)
		return false;
	const size_t rawLength = tokens.size();
	// The work buffer holds any encoding of the tokens, however little they compress.
	std::unique_ptr<uint8_t[]> work(new uint8_t[File::LzssEncodeBound(rawLength)]);
	const File::LzssResult encoded =
	    File::LzssEncode(tokens.data(), rawLength, work.get(), File::LzssEncodeBound(rawLength));
	const bool compressed = encoded.Succeeded() && encoded.bytesWritten < rawLength;
	const size_t storedLength = compressed ? encoded.bytesWritten : rawLength;

	auto* payload = static_cast<uint8_t*>(Mem::AlignedAlloc(kScriptPayloadHeaderSize + storedLength));
	if (payload == nullptr)
		return false;
	const uint32_t header[3] = {contentId, static_cast<uint32_t>(rawLength), static_cast<uint32_t>(storedLength)};
	std::memcpy(payload, header, sizeof(header));
	if (storedLength != 0)
		std::memcpy(payload + kScriptPayloadHeaderSize, compressed ? work.get() : tokens.data(), storedLength);

	// A run-time script symbol of the name takes the new payload; anything else is hidden by a new symbol.
	CSymbolTableEntry* symbol = FindSymbol(name);
	if (symbol != nullptr && symbol->GetType() == ESymbolType::Script &&
	    (symbol->flags & CSymbolTableEntry::kFlagMadeAtRunTime) != 0)
	{
		// The cache decoded its own copy; the refresh below stops scripts that still run it.
		Mem::AlignedFree(symbol->value.script);
		symbol->value.script = nullptr;
	}
	else
	{
		symbol = NewSymbol(name);
	}
	if (symbol == nullptr)
	{
		Mem::AlignedFree(payload);
		return false;
	}
	symbol->SetType(ESymbolType::Script);
	symbol->value.script = payload;
	symbol->source = sourceChecksum;
	if (CScriptCache* cache = CScriptSystem::Current().ScriptCache())
		cache->RefreshScript(name);
	return true;
}

} // namespace Script
