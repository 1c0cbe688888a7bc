/*
 * Supplies the memory report with the script system's figures: pool counts, the permanent string
 * area and the checksum name table. One object without data members answers the queries, and
 * callers get it as a reference to the core interface. A pool query turns a report index into a
 * pool and copies its counters at that moment, so no figure is kept between calls.
 */
#include "gel/scripting/vm/mem_report_source.h"

#include "core/hash_table.h"
#include "core/mem_pool.h"
#include "core/mem_report.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_pools.h"

namespace Script
{

namespace
{

template <typename T> const Mem::CPool* CurrentPool() { return T::GetPool(T::GetCurrentPool()); }

// The current pool of an engine class above the script system (script_pools.h).
template <EScriptPool Pool> const Mem::CPool* EnginePool() { return CurrentPool<CEnginePooled<Pool>>(); }

class CScriptReportSource final : public Mem::IScriptReportSource
{
public:
	bool GetPoolUsage(int index, Mem::SPoolUsage& out) const override
	{
		const Mem::CPool* pool = FindPool(index);
		// Reached for an index outside 0 to 11 or a pool pointer that is null; out is left
		// untouched, so the result must be checked first.
		if (pool == nullptr)
			return false;
		out = {pool->GetUsedCount(), pool->GetBlockCount(), pool->GetPeakUsedCount()};
		return true;
	}

	bool GetPermanentStrings(int& used, int& total) const override
	{
		used = GetStringAreaUsed();
		total = GetStringAreaSize();
		return true;
	}

	void GetChecksumTableUsage(char* buffer, size_t size) const override { ReportChecksumNameUsage(buffer, size); }

private:
	// In the order of Mem::GetReportPoolNames.
	static const Mem::CPool* FindPool(int index)
	{
		// A name inserted into the report list shifts the cases after it. Index 7 differs from the
		// rest: it asks for pool 0, not for a current pool.
		switch (index)
		{
		case 0:
			return CurrentPool<CStruct>();
		case 1:
			return CurrentPool<CComponent>();
		case 2:
			return CurrentPool<CSymbolTableEntry>();
		case 3:
			return CurrentPool<CVector>();
		case 4:
			return CurrentPool<CPair>();
		case 5:
			return CurrentPool<CArray>();
		case 6:
			return CurrentPool<CScript>();
		case 7:
			return Lst::GetHashItemPool(0);
		case 8:
			return EnginePool<EScriptPool::AnimCachePredictor>();
		case 9:
			return EnginePool<EScriptPool::AnimLookup>();
		case 10:
			return EnginePool<EScriptPool::SpawnedPolyDetails>();
		case 11:
			return EnginePool<EScriptPool::EventReceiverList>();
		default:
			return nullptr;
		}
	}
};

} // namespace

const Mem::IScriptReportSource& ScriptReportSource()
{
	// Built on the first call and kept until the program ends, so the returned reference stays
	// valid.
	static const CScriptReportSource source;
	return source;
}

} // namespace Script
