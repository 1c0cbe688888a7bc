// Vyn::CFontRegistry: the fonts in use, by name. Sixteen slots hold the registered fonts (a font made from memory
// is named "--- Processed Font ---" in its slot), found through a table by name checksum; one of them may be the
// debug font (its name checksum; 0 when none). Three decompression slots of 1,200,000 bytes each receive the fonts
// of compressed font assets: a compressed font is decompressed into a slot's buffer, read from there into the font's
// own records, and the slot is reused when another font needs it.
//
// The registry is the asset manager's font owner (Ass::IFontAssets): a font asset's data is made into a
// Vyn::CXboxFont and registered under the asset's name, and an asset that unloads unloads its font. It reaches the
// compressed font assets through ICompressedFonts, which the program fills over its asset manager, and it owns the
// fonts' shared context (render/scene/font.h). Its script functions SetFontProperties,
// SetFontNonProportionalNumbers, DecompressFonts and AllocateDecompressedFontBuffers are rows bound to it.
//
// Registering a 17th font refuses it (-1) and frees it; a font that is not found makes the script functions say so
// and answer true as they always do. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/asset_services.h"
#include "gel/scripting/loading/script_functions.h"
#include "render/scene/font.h"

namespace Vyn
{

inline constexpr size_t kFontSlotCount = 16;
inline constexpr size_t kFontSlotNameBytes = 24;
inline constexpr size_t kFontDecompressionSlotCount = 3;
inline constexpr size_t kDecompressedFontBytes = 1200000;
inline constexpr const char* kProcessedFontName = "--- Processed Font ---";
// SetFontProperties' array of colours (each an array of up to four bytes red, green, blue, alpha).
inline constexpr uint32_t kFontColoursKey = 0x5cb9497c;

using FontColours = std::array<uint32_t, kFontColourCount>;

// The compressed font assets, as the registry reaches them.
class ICompressedFonts
{
public:
	virtual ~ICompressedFonts() = default;
	// Whether a compressed font asset of that name is loaded (nothing is loaded to answer).
	virtual bool HasCompressedFont(uint32_t name) = 0;
	// Has that asset decompress itself into `buffer` and make its font (which reaches the registry as a font
	// asset's data does); false when it is refused.
	virtual bool DecompressFont(uint32_t name, std::span<uint8_t> buffer) = 0;
};

struct SFontRegistryServices
{
	IFontDevice& device;
	ICompressedFonts& compressedFonts;
	// Null: debug strings are not queued (the program has no extra debug memory).
	IDebugStringQueue* debugQueue = nullptr;
};

class CFontRegistry final : public Ass::IFontAssets
{
public:
	explicit CFontRegistry(const SFontRegistryServices& services);
	~CFontRegistry() override;
	CFontRegistry(const CFontRegistry&) = delete;
	CFontRegistry& operator=(const CFontRegistry&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	CFontContext& Context() { return m_context; }

	// The registered font of that name; when there is none and `load` is set, the compressed font asset of that
	// name (when loaded) is decompressed and the name looked up again. Null when not found.
	CFont* GetFont(uint32_t name, bool load);
	uint32_t GetDefaultFontChecksum() const { return m_debugFont; }
	// The button map's entry for the symbol digit of the text's first character (0 for no digit or no text).
	int16_t MapButtonDigit(std::u16string_view text) const;

	// Puts the font into the first free slot with its colours (when given), marks it as the button font and as
	// the debug font when asked. The slot, or -1 when all 16 are used (the font is then freed).
	int RegisterFont(std::unique_ptr<CFont> font, uint32_t name, const FontColours* colours, bool buttons, bool debug);
	// The registered font of that name, or a new font made from the image and registered; null when the image is
	// refused or no slot is free.
	CFont* CreateFontFromMemory(uint32_t name, std::span<const uint8_t> image, const FontColours* colours, bool buttons,
	                            bool debug);
	// Frees the registered font of that name and empties its slot (and the debug font, when it was this one).
	bool RemoveFont(uint32_t name);
	// Frees every registered font (the debug font becomes none).
	void RemoveAllFonts();
	// Decompresses the named compressed fonts into the decompression slots (see DecompressFonts); false when one
	// could not be placed.
	bool DecompressFontAssets(std::span<const uint32_t> names);
	// Makes the three decompression buffers (once).
	void AllocateDecompressionBuffers();

	int FindSlot(uint32_t name) const;
	const char* SlotName(int slot) const;
	CFont* SlotFont(int slot) const;
	// The name held by a decompression slot (0 when none).
	uint32_t DecompressionSlotName(int slot) const;

	// Ass::IFontAssets.
	void* LoadFontFromData(uint32_t name, void* data, uint32_t size, uint32_t reserved, bool optionG,
	                       bool optionH) override;
	void UnloadFont(uint32_t name) override;

	// Script functions.
	bool SetFontProperties(Script::CStruct* params, Script::CScript* script);
	bool SetFontNonProportionalNumbers(Script::CStruct* params, Script::CScript* script);
	bool DecompressFonts(Script::CStruct* params, Script::CScript* script);
	bool AllocateDecompressedFontBuffers(Script::CStruct* params, Script::CScript* script);

private:
	struct SSlot
	{
		std::array<char, kFontSlotNameBytes> name{};
		uint32_t checksum = 0;
		std::unique_ptr<CFont> font;
	};
	struct SDecompressionSlot
	{
		uint32_t name = 0;
		bool inUse = false;
		std::vector<uint8_t> buffer;
	};

	SFontRegistryServices m_services;
	CFontContext m_context;
	std::array<SSlot, kFontSlotCount> m_slots;
	std::unordered_map<uint32_t, int> m_byName;
	uint32_t m_debugFont = 0;
	std::array<SDecompressionSlot, kFontDecompressionSlotCount> m_decompression;
};

} // namespace Vyn
