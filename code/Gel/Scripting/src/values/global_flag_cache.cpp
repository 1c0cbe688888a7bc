/*
 * Reads script globals as integers, through one kept symbol reference per name while the cache
 * exists and through a direct symbol lookup otherwise. InitGlobalFlagCache and
 * ReleaseGlobalFlagCache bracket the cached period, and repeating either call is harmless.
 */
#include "gel/scripting/values/global_flag_cache.h"

#include "core/crc.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

std::unique_ptr<CGlobalFlagCache> sCache;

// A float is truncated toward zero, so 0.7 reads as 0 and IsGlobalFlagSet reports it as not set. A
// type that is neither number also gives 0.
int32_t IntegerOf(ESymbolType type, UValue value)
{
	if (type == ESymbolType::Integer)
		return value.integer;
	if (type == ESymbolType::Float)
		return static_cast<int32_t>(value.number);
	return 0;
}

} // namespace

int32_t CGlobalFlagCache::GetInteger(uint32_t name)
{
	std::unique_ptr<CSymbolRef>& holder = m_holders[name];
	if (holder == nullptr)
		holder = std::make_unique<CSymbolRef>(name);
	if (!holder->IsValid())
	{
		holder->Attach();
		holder->SetValid(true);
	}
	return IntegerOf(holder->GetType(), holder->GetValue());
}

void InitGlobalFlagCache()
{
	if (sCache == nullptr)
		sCache = std::make_unique<CGlobalFlagCache>();
}

void ReleaseGlobalFlagCache() { sCache.reset(); }

CGlobalFlagCache* GetGlobalFlagCache() { return sCache.get(); }

int32_t GetGlobalFlag(uint32_t name)
{
	if (sCache != nullptr)
		return sCache->GetInteger(name);
	const CSymbolTableEntry* global = FindSymbol(name);
	return global != nullptr ? IntegerOf(global->GetType(), global->value) : 0;
}

int32_t GetGlobalFlag(const char* name) { return GetGlobalFlag(Crc::GenerateChecksumValue(name)); }

bool IsGlobalFlagSet(uint32_t name) { return GetGlobalFlag(name) != 0; }

} // namespace Script
