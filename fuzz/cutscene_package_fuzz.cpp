// Cutscene package reading on bytes from outside: nothing may crash, hang or read outside the input, and a package
// that is read writes back to the very bytes it was read from (the format has one way to write each package).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "objects/movies/cutscene_package.h"

namespace FuzzTarget_cutscene_package
{

ZUB_FUZZ_TARGET(cutscene_package)
{
	const std::span<const uint8_t> bytes(data, size);
	Obj::SCutscenePackage package;
	std::string error;
	if (!Obj::ParseCutscenePackage(bytes, package, error))
	{
		if (error.empty())
			std::abort();
		return 0;
	}
	const std::vector<uint8_t> written = Obj::WriteCutscenePackage(package);
	if (written.size() != size || !std::equal(written.begin(), written.end(), data))
		std::abort();
	return 0;
}

} // namespace FuzzTarget_cutscene_package
