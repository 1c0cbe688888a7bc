// The allocator of the benchmarks' standard-library references: plain
// malloc and free. The program replaces the global operator new (every
// block zero-filled and prefixed), which is not what these containers get
// anywhere else, so the references do not go through it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>

namespace Bench
{

template <typename T> struct SystemAllocator
{
	using value_type = T;

	SystemAllocator() = default;
	template <typename U> SystemAllocator(const SystemAllocator<U>&) noexcept {}

	T* allocate(size_t count)
	{
		if (void* block = std::malloc(count * sizeof(T)))
			return static_cast<T*>(block);
		throw std::bad_alloc();
	}
	void deallocate(T* block, size_t) noexcept { std::free(block); }

	template <typename U> bool operator==(const SystemAllocator<U>&) const noexcept { return true; }
};

using SystemString = std::basic_string<char, std::char_traits<char>, SystemAllocator<char>>;

template <typename Key, typename Value>
using SystemUnorderedMap =
    std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, SystemAllocator<std::pair<const Key, Value>>>;

} // namespace Bench
