// The entry's font steps: the font registry's device, compressed font assets and button map, its script functions,
// and its release at the entry's end.
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "assets/asset_types.h"
#include "core/log.h"
#include "entry_internal.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"

namespace App
{

// Ties the font registry to the entry through services that look up the graphics device, the asset
// manager and the button map in the context or the script globals when asked, so these may come or
// go after the registry is made. A lookup that finds nothing answers null, false or an empty map
// and does not stop the pass. The registry's script functions are bound to it by
// AddFontScriptFunctions and taken back by ReleaseFonts.
SFontContext::SFontContext(EntryContext& context, CDebugStringRelay& debugStrings)
    : fontServices{context}, fonts{{fontServices, fontServices, &debugStrings, &fontServices}}
{
}

Host::IGraphicsDevice* CEntryFonts::FontDevice()
{
	return m_context.render.platform != nullptr ? m_context.render.platform->GetDevice() : nullptr;
}

namespace EntryFontsDetail
{
namespace
{

Ass::CCompressedFontAsset* FindCompressedFont(Ass::CAssMan* assets, uint32_t name)
{
	Ass::CAsset* asset = assets != nullptr ? assets->FindAsset(name) : nullptr;
	// The type is checked before the static_cast below, which checks nothing itself. An asset of
	// that name that is of another type or not yet loaded counts as not found.
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kCompressedFont || !asset->IsLoaded())
		return nullptr;
	return static_cast<Ass::CCompressedFontAsset*>(asset);
}

} // namespace
} // namespace EntryFontsDetail

bool CEntryFonts::HasCompressedFont(uint32_t name)
{
	return EntryFontsDetail::FindCompressedFont(m_context.files.assets, name) != nullptr;
}

bool CEntryFonts::DecompressFont(uint32_t name, std::span<uint8_t> buffer)
{
	// The lookup is made afresh here, so an earlier yes from HasCompressedFont is not relied on; a
	// font gone since then gives false, as does a Decompress that returns null.
	Ass::CCompressedFontAsset* asset = EntryFontsDetail::FindCompressedFont(m_context.files.assets, name);
	return asset != nullptr && asset->Decompress(buffer.data(), buffer.size()) != nullptr;
}

std::vector<int8_t> CEntryFonts::ReadButtonMap()
{
	const Script::CArray* array = Script::GetArray(Vyn::kFontButtonMapGlobal);
	return array != nullptr ? Vyn::ButtonMapFromScriptArray(*array) : std::vector<int8_t>{};
}

bool AddFontScriptFunctions(EntryContext& context)
{
	return AddUnboundRows(context, Vyn::CFontRegistry::Rows(), context.fontParts.fonts);
}

void ReleaseFonts(EntryContext& context)
{
	// The rows go by the registry's address, the same object they were bound to, before its fonts
	// are removed.
	Script::FunctionRegistry().RemoveOwner(&context.fontParts.fonts);
	context.fontParts.fonts.RemoveAllFonts();
}

void MakeResidentFont(EntryContext& context)
{
	Vyn::CFontRegistry& fonts = context.fontParts.fonts;
	// A resident font already in its slot is kept, so calling this again neither reads the file
	// nor makes the font twice.
	if (fonts.SlotFont(fonts.FindSlot(kResidentFontName)) != nullptr)
		return;
	File::CAsyncFileSys* files = context.files.fileSystem.get();
	std::vector<uint8_t> image;
	if (files == nullptr || !files->ReadWhole(kResidentFontFile, File::LocationArg::kGameData, image))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "the resident font %s cannot be read: debug text has no font until a script names one",
		          kResidentFontFile);
		return;
	}
	// The registry says why an image it refuses is refused.
	fonts.CreateFontFromMemory(kResidentFontName, image, nullptr, false, true);
}

} // namespace App
