// Helpers shared by the structure and array code.
#pragma once

#include <cstddef>
#include <new>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/value_types.h"

namespace Script::detail
{

// A block from the allocation entry points inside the bottom-up heap context; throws std::bad_alloc like
// operator new when none can be had.
inline void* AllocBottomUp(size_t size)
{
	void* block = nullptr;
	{
		const Mem::ScopedContext bottomUp;
		block = Mem::AlignedAlloc(size);
	}
	if (block == nullptr)
		throw std::bad_alloc();
	return block;
}

// The same, zero-filled; null (no exception) when it cannot be had, for sizes that come from data.
inline void* TryCallocBottomUp(size_t count, size_t size)
{
	const Mem::ScopedContext bottomUp;
	return Mem::AlignedCalloc(count, size);
}

// Copies a value that owns no structure or array: plain words as they are, texts, pairs and vectors into new
// blocks. False (out untouched) for any other type.
bool CopyLeafValue(ESymbolType type, const UValue& in, UValue& out);

} // namespace Script::detail
