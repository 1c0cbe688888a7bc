// The entry's fonts (entry_steps_fonts.cpp): what the font registry reaches of the entry, and its steps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/crc.h"
#include "entry_step.h"
#include "render/scene/font_registry.h"

namespace App
{

// Fonts (code/render): what the font registry reaches of the entry: the platform's graphics
// device (none before the first pass makes it or after the entry's end drops it) and the compressed font assets of
// the pass's asset manager (none while there is no manager), and the button map of the scripts' global array.
class CEntryFonts final : public Vyn::IFontDevice, public Vyn::ICompressedFonts, public Vyn::IFontButtonMapSource
{
public:
	explicit CEntryFonts(EntryContext& context) : m_context(context) {}
	Host::IGraphicsDevice* FontDevice() override;
	bool HasCompressedFont(uint32_t name) override;
	bool DecompressFont(uint32_t name, std::span<uint8_t> buffer) override;
	std::vector<int8_t> ReadButtonMap() override;

private:
	EntryContext& m_context;
};
// Binds the font registry's script functions to it.
bool AddFontScriptFunctions(EntryContext& context);
// Unbinds them and unloads every registered font (at the entry's end, while the device still exists).
void ReleaseFonts(EntryContext& context);
// The resident font (kResidentFontFile of the game data), registered as the debug font once the device is made, so
// that debug text has a font before any package is loaded; a pass that finds it registered keeps it. A file that
// is missing or refused is said and leaves debug text without a font until a script names one.
inline constexpr const char* kResidentFontFile = "fonts\\resident.fnt";
inline constexpr uint32_t kResidentFontName = Crc::NameChecksum("resident");
void MakeResidentFont(EntryContext& context);

class CDebugStringRelay;

// Fonts (code/render): the entry's part of the context.
struct SFontContext
{
	// `debugStrings` belongs to a part made after this one: only its address is kept.
	SFontContext(EntryContext& context, CDebugStringRelay& debugStrings);

	// Fonts (code/render, entry_steps_fonts.cpp): the font registry, kept with the context and the asset manager's
	// font owner: a font asset's font is registered while the asset is loaded, and the fonts decompressed from
	// compressed font assets stay until their slots are reused or the entry ends.
	CEntryFonts fontServices;
	// Text: debug strings go through the relay to the engine's text pool (the frontend's; only its address is kept).
	Vyn::CFontRegistry fonts;
};

} // namespace App
