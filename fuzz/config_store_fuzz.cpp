// The configuration-store reader on arbitrary file bytes: parsing, lookups
// and a set must never crash, and whatever a set saves must read back with
// the value it stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config_store.h"
#include "fuzz_target.h"

namespace FuzzTarget_config_store
{

ZUB_FUZZ_TARGET(config_store)
{
	const std::string_view bytes(reinterpret_cast<const char*>(data), size);
	const auto document = Wyt::CConfigDocument::Parse(bytes);
	if (!document)
		return 0;
	std::string value;
	double number = 0.0;
	for (const char* key : {"Sound.SongSkew", "Video.Width", "", "a\"]|//s[@id=\"b"})
	{
		if (document->Get(key, value))
			Wyt::ParseConfigNumber(value, number);
		else if (!value.empty())
			__builtin_trap();
	}

	const char* key = "Key \"quoted\" <&>";
	const char* stored = "value <&> \"x\"";
	if (!document->Set(key, stored))
		return 0;
	const auto reread = Wyt::CConfigDocument::Parse(document->Serialize());
	if (!reread || !reread->Get(key, value) || value != stored)
		__builtin_trap();
	return 0;
}

} // namespace FuzzTarget_config_store
