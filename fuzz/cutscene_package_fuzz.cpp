// Cutscene package reading on bytes from outside: nothing may crash, hang or read outside the input, and a package
// that is read writes back to the very bytes it was read from (the format has one way to write each package). The
// same bytes are also read as the second camera package of a cutscene whose three cuts stream from two packages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "objects/cutscenes/cutscene_package.h"

namespace FuzzTarget_cutscene_package
{

namespace
{

void ReadAsCameraPackage(std::span<const uint8_t> bytes)
{
	static const Obj::SCutscenePackage kMain = []
	{
		Obj::SCutscenePackage main;
		main.duration = 6.0f;
		main.cuts = {{0.0f, {}}, {2.0f, {}}, {4.0f, {}}};
		main.cameraPackages = {{"first", 1}, {"second", 2}};
		return main;
	}();
	std::vector<Obj::SCutsceneCut> cuts;
	std::string error;
	if (!Obj::ParseCameraPackage(bytes, kMain, 1, cuts, error))
	{
		if (error.empty() || !cuts.empty())
			std::abort();
		return;
	}
	Obj::SCutscenePackage keyed = kMain;
	keyed.cuts[1] = cuts.at(0);
	keyed.cuts[2] = cuts.at(1);
	const std::vector<uint8_t> written = Obj::WriteCameraPackage(kMain, 1, keyed);
	if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end()))
		std::abort();
}

} // namespace

ZUB_FUZZ_TARGET(cutscene_package)
{
	const std::span<const uint8_t> bytes(data, size);
	ReadAsCameraPackage(bytes);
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
