// Package images as the loader reads them: the first byte chooses a whole or a split package (the next two bytes
// then give the table file's length), the rest is the file. Checks, for any input: the table check never reads
// outside the bytes (the sanitizers watch); an accepted package links and unlinks without touching bytes outside
// its entries' ranges; after the unload no asset and no load context is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "fuzz_target.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "packages/pak_format.h"
#include "packages/pak_man.h"

namespace FuzzTarget_pak_loader
{

ZUB_FUZZ_TARGET(pak_loader)
{
	if (size < 3)
		return 0;
	static Script::CSymbolTable* table = []
	{
		auto* made = new Script::CSymbolTable();
		static const Script::CSymbolTable::CScope installed(*made);
		static Script::CQbLoader* const loader = new Script::CQbLoader(*made);
		static const Script::CQbLoader::CScope loaderInstalled(*loader);
		return made;
	}();
	(void)table;

	const bool split = (data[0] & 1) != 0;
	// Exact-size copies, so any read past the package's bytes is caught.
	std::vector<uint8_t> tableBytes;
	std::vector<uint8_t> body;
	if (split)
	{
		const size_t tableLength = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
		tableBytes.assign(data + 3, data + 3 + tableLength);
		body.assign(data + 3 + tableLength, data + size);
	}
	else
		tableBytes.assign(data + 1, data + size);

	PakMan::SPakImage image;
	image.table = tableBytes.data();
	image.tableSize = tableBytes.size();
	image.body = body.data();
	image.bodySize = body.size();
	image.split = split;
	std::string reason;
	if (!PakMan::CheckPakImage(image, true, &reason))
		return 0;

	Ass::CAssMan manager(Ass::NullAssetServices());
	PakMan::CPakLoader loader;
	loader.SetAssetManager(&manager);
	PakMan::SSceneResults scenes;
	loader.LinkEntries(0, image, &scenes, nullptr, 0, 0);
	// A second walk over the converted table links nothing new in the wrong place.
	if (!PakMan::CheckPakImage(image, false, &reason))
		std::abort();
	const uint32_t key = 0x5AC0FFEE;
	loader.UnlinkScriptEntries(image, 0, nullptr, 0, key);
	loader.UnlinkAssetEntries(image, 0, nullptr, 0, key);
	manager.ProcessDeadAssets();
	if (manager.CountAssets() != 0 || manager.CountDyingAssets() != 0 || manager.GetLoadContextPool().CountInUse() != 0)
		std::abort();
	return 0;
}

} // namespace FuzzTarget_pak_loader
