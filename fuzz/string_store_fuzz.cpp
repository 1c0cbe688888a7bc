// The string-store reader on arbitrary documents: opening and looking ids up
// with the language fallbacks must never crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_target.h"
#include "string_store.h"

namespace FuzzTarget_string_store
{

ZUB_FUZZ_TARGET(string_store)
{
	const auto store = Wyt::CStringStore::Open(std::span<const unsigned char>(data, size));
	if (!store)
		return 0;
	std::string value;
	for (const char* language : {"", "en", "fr", "en_us", "e_", "en/us"})
	{
		for (const char* id : {"Title", "ErrorInstall", "", "a\"]|//s[@id=\"b"})
		{
			if (!store->Lookup(id, value, language) && !value.empty())
				__builtin_trap();
		}
	}
	return 0;
}

} // namespace FuzzTarget_string_store
