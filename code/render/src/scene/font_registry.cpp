// The font registry and its script functions (render/scene/font_registry.h).
#include "render/scene/font_registry.h"

#include <algorithm>
#include <cstring>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{
namespace FontRegistryDetail
{
namespace
{

// Keeps the loaded fonts in a fixed set of slots, finds them by name checksum and lets scripts
// decompress and adjust them. m_byName leads from a checksum to the slot that owns the font.
// GetFont can ask for a missing font through DecompressFontAssets, which hands out a second set of
// slots holding decompressed bytes. The two sets are tied by name alone, so a decompression slot
// that is reused first has its old font removed. All fonts made here share one context.
void Warn(const char* function, const char* what, const char* name)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: %s \"%s\"", function, what, name);
}

// An array of up to four bytes red, green, blue, alpha as the colour table stores it (missing bytes 0).
uint32_t PackScriptColour(const Script::CArray& array)
{
	uint32_t colour = 0;
	const uint32_t count = std::min<uint32_t>(array.GetSize(), 4);
	// Only the low byte of each integer counts, and the first lands lowest: 255, 128, 0 gives
	// 0x000080FF, with alpha 0 because it is missing.
	for (uint32_t index = 0; index < count; ++index)
		colour |= (static_cast<uint32_t>(array.GetInteger(index)) & 0xFFu) << (8 * index);
	return colour;
}

} // namespace
} // namespace FontRegistryDetail

CFontRegistry::CFontRegistry(const SFontRegistryServices& services)
    : m_services(services), m_context(services.device, services.debugQueue)
{
}

CFontRegistry::~CFontRegistry()
{
	// The fonts go before the context they share.
	for (SSlot& slot : m_slots)
		slot.font.reset();
}

std::span<const Script::SFunctionRow> CFontRegistry::Rows()
{
	// Static, so that the span returned stays valid after the call.
	static const Script::SFunctionRow rows[] = {
	    {"SetFontProperties", Script::CFunction::Member<&CFontRegistry::SetFontProperties>()},
	    {"SetFontNonProportionalNumbers", Script::CFunction::Member<&CFontRegistry::SetFontNonProportionalNumbers>()},
	    {"DecompressFonts", Script::CFunction::Member<&CFontRegistry::DecompressFonts>()},
	    {"AllocateDecompressedFontBuffers",
	     Script::CFunction::Member<&CFontRegistry::AllocateDecompressedFontBuffers>()},
	};
	return rows;
}

// Gives -1 for an unknown name. SlotFont and SlotName accept that value, so their callers can pass
// the result straight on.
int CFontRegistry::FindSlot(uint32_t name) const
{
	const auto found = m_byName.find(name);
	return found != m_byName.end() ? found->second : -1;
}

const char* CFontRegistry::SlotName(int slot) const
{
	if (slot < 0 || slot >= static_cast<int>(kFontSlotCount))
		return "";
	return m_slots[static_cast<size_t>(slot)].name.data();
}

CFont* CFontRegistry::SlotFont(int slot) const
{
	if (slot < 0 || slot >= static_cast<int>(kFontSlotCount))
		return nullptr;
	return m_slots[static_cast<size_t>(slot)].font.get();
}

uint32_t CFontRegistry::DecompressionSlotName(int slot) const
{
	if (slot < 0 || slot >= static_cast<int>(kFontDecompressionSlotCount))
		return 0;
	return m_decompression[static_cast<size_t>(slot)].name;
}

CFont* CFontRegistry::GetFont(uint32_t name, bool load)
{
	if (CFont* font = SlotFont(FindSlot(name)))
		return font;
	if (!load || !m_services.compressedFonts.HasCompressedFont(name))
		return nullptr;
	// Decompressing does not itself hand back a font, so the name is looked up again; the result
	// is null if no font stands under it by then.
	DecompressFontAssets(std::span(&name, 1));
	return SlotFont(FindSlot(name));
}

int16_t CFontRegistry::MapButtonDigit(std::u16string_view text) const
{
	if (text.empty())
		return 0;
	// Only the first character counts. Text starting with 'b' reads entry 11 of the button map; a
	// character that is no digit gives 0, as empty text does.
	const int digit = SymbolDigit(text.front());
	return digit < 0 ? int16_t{0} : int16_t{m_context.ButtonMapEntry(digit)};
}

// Takes ownership in every case: when no slot is free the font is destroyed on return, and the
// caller gets -1.
int CFontRegistry::RegisterFont(std::unique_ptr<CFont> font, uint32_t name, const FontColours* colours, bool buttons,
                                bool debug)
{
	if (!font)
		return -1;
	const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const SSlot& slot) { return !slot.font; });
	if (free == m_slots.end())
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "font 0x%08x: all %zu font slots are in use; the font is not registered", name, kFontSlotCount);
		return -1;
	}
	// A name registered again moves to the new slot; the old font stays where it was, unnamed.
	if (const int previous = FindSlot(name); previous >= 0)
		m_slots[static_cast<size_t>(previous)].checksum = 0;
	SSlot& slot = *free;
	slot.name.fill('\0');
	// The copy stops one byte short of the array, and the fill above has zeroed that byte, so the
	// name always ends in a zero.
	std::strncpy(slot.name.data(), kProcessedFontName, kFontSlotNameBytes - 1);
	slot.checksum = name;
	slot.font = std::move(font);
	if (colours != nullptr)
		slot.font->SetColours(*colours);
	if (buttons)
		slot.font->SetButtonFont(true);
	const int index = static_cast<int>(free - m_slots.begin());
	m_byName[name] = index;
	if (debug)
		m_debugFont = name;
	return index;
}

CFont* CFontRegistry::CreateFontFromMemory(uint32_t name, std::span<const uint8_t> image, const FontColours* colours,
                                           bool buttons, bool debug)
{
	// A name already loaded keeps its font: the image, the colours and both flags passed in are
	// then ignored.
	if (CFont* existing = SlotFont(FindSlot(name)))
		return existing;
	auto font = std::make_unique<CXboxFont>(m_context);
	if (!font->Load(image))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "font 0x%08x: the image is refused: %s", name,
		          font->LoadError().Describe().c_str());
		return nullptr;
	}
	// Taken before the move empties the pointer. It stays valid only if the registration succeeds,
	// as the slot then owns the font, so it is returned only in that case.
	CFont* made = font.get();
	return RegisterFont(std::move(font), name, colours, buttons, debug) >= 0 ? made : nullptr;
}

// Destroys the font without asking its RefCount, so pointers handed out by GetFont are dead
// afterwards. DecompressFontAssets tests the count itself before it comes here.
bool CFontRegistry::RemoveFont(uint32_t name)
{
	const int index = FindSlot(name);
	if (index < 0)
		return false;
	m_byName.erase(name);
	if (m_debugFont == name)
		m_debugFont = 0;
	SSlot& slot = m_slots[static_cast<size_t>(index)];
	slot.font.reset();
	slot.name.fill('\0');
	slot.checksum = 0;
	return true;
}

void CFontRegistry::RemoveAllFonts()
{
	// Goes over the slots and not over m_byName, so that fonts whose name has moved to another
	// slot are freed too.
	for (SSlot& slot : m_slots)
	{
		slot.font.reset();
		slot.name.fill('\0');
		slot.checksum = 0;
	}
	m_byName.clear();
	m_debugFont = 0;
	// Only the names go; the buffers stay allocated for the next decompression.
	for (SDecompressionSlot& slot : m_decompression)
		slot.name = 0;
}

void CFontRegistry::AllocateDecompressionBuffers()
{
	for (SDecompressionSlot& slot : m_decompression)
	{
		// Buffers already there are kept, so a second call changes nothing. Without this call each
		// buffer is made when its slot is first used.
		if (slot.buffer.empty())
			slot.buffer.resize(kDecompressedFontBytes);
	}
}

// Places each named font in a decompression slot, reusing slots where it may. False means that the
// slots ran out; names without a compressed font and failed decompressions are passed over and
// leave the result true.
bool CFontRegistry::DecompressFontAssets(std::span<const uint32_t> names)
{
	const auto requested = [&](uint32_t name) { return std::find(names.begin(), names.end(), name) != names.end(); };
	const auto clearInUse = [&]
	{
		for (SDecompressionSlot& slot : m_decompression)
			slot.inUse = false;
	};
	// Marks the slots that already hold a requested font before any slot is handed out. Otherwise
	// an early name in the list could push out a font that a later name asks for.
	for (SDecompressionSlot& slot : m_decompression)
		slot.inUse = slot.name != 0 && requested(slot.name);

	bool placedAll = true;
	for (const uint32_t name : names)
	{
		// This also catches a name given twice: the second time its slot is already found.
		const bool held = std::any_of(m_decompression.begin(), m_decompression.end(),
		                              [&](const SDecompressionSlot& slot) { return slot.name == name; });
		if (held || !m_services.compressedFonts.HasCompressedFont(name))
			continue;
		// A slot without a name, else one not asked for now whose font no text element uses.
		auto taken = std::find_if(m_decompression.begin(), m_decompression.end(),
		                          [](const SDecompressionSlot& slot) { return slot.name == 0; });
		if (taken == m_decompression.end())
		{
			taken = std::find_if(m_decompression.begin(), m_decompression.end(),
			                     [&](const SDecompressionSlot& slot)
			                     {
				                     // A slot whose name has no registered font may be taken at
				                     // once; one with a font must have a RefCount of 0 or less.
				                     const CFont* font = SlotFont(FindSlot(slot.name));
				                     return !slot.inUse && (font == nullptr || font->RefCount() <= 0);
			                     });
		}
		if (taken == m_decompression.end())
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
			          "font 0x%08x: every decompression slot is in use; the font is not decompressed", name);
			placedAll = false;
			// No later name is tried, but the marks are still cleared below.
			break;
		}
		// The old font goes before its buffer is overwritten and before the slot takes the new
		// name.
		if (taken->name != 0)
			RemoveFont(taken->name);
		if (taken->buffer.empty())
			taken->buffer.resize(kDecompressedFontBytes);
		taken->name = name;
		taken->inUse = true;
		// On failure the slot becomes free again but keeps its buffer. The search for a nameless
		// slot ignores inUse, so the next name in the list can take it.
		if (!m_services.compressedFonts.DecompressFont(name, taken->buffer))
			taken->name = 0;
	}
	// The marks hold for one call only; left set, they would block these slots from reuse.
	clearInUse();
	return placedAll;
}

void* CFontRegistry::LoadFontFromData(uint32_t name, void* data, uint32_t size, uint32_t, bool, bool)
{
	if (data == nullptr)
		return nullptr;
	// The caller's bytes are needed only during this call, since CXboxFont::Load decodes them and
	// drops its view of the image data.
	return CreateFontFromMemory(name, std::span(static_cast<const uint8_t*>(data), size), nullptr, false, false);
}

void CFontRegistry::UnloadFont(uint32_t name) { RemoveFont(name); }

bool CFontRegistry::SetFontProperties(Script::CStruct* params, Script::CScript*)
{
	using namespace FontRegistryDetail;
	const char* text = nullptr;
	// Key 0 asks for the parameter given without a name. Missing names and unknown fonts are
	// logged, and the function still returns true.
	if (params == nullptr || !params->GetString(0, &text) || text == nullptr)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "SetFontProperties: no font name given");
		return true;
	}
	const uint32_t name = Crc::NameChecksum(text);
	CFont* font = GetFont(name, true);
	if (font == nullptr)
	{
		Warn("SetFontProperties", "no font", text);
		return true;
	}
	Script::CArray* colourArray = nullptr;
	if (params->GetArray(kFontColoursKey, &colourArray) && colourArray != nullptr)
	{
		// Colours past the table's 16 are ignored; the rest keep the font's own.
		FontColours colours{};
		const SFontImage* image = font->Image();
		if (image != nullptr)
			colours = image->colours;
		const uint32_t count = std::min<uint32_t>(colourArray->GetSize(), kFontColourCount);
		for (uint32_t index = 0; index < count; ++index)
		{
			// An entry that is no array leaves that colour as it was. Entry 0 of the script's list
			// is the colour that the text escape for colour 1 selects.
			if (const Script::CArray* entry = colourArray->GetArray(index))
				colours[index] = PackScriptColour(*entry);
		}
		font->SetColours(colours);
	}
	// The flag can only switch the button font on; leaving it out changes nothing.
	if (params->ContainsFlag(Crc::NameChecksum("buttons_font")))
		font->SetButtonFont(true);
	if (params->ContainsFlag(Crc::NameChecksum("debug_font")))
		m_debugFont = name;
	return true;
}

bool CFontRegistry::SetFontNonProportionalNumbers(Script::CStruct* params, Script::CScript*)
{
	using namespace FontRegistryDetail;
	const char* text = nullptr;
	if (params == nullptr || !params->GetString(0, &text) || text == nullptr)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "SetFontNonProportionalNumbers: no font name given");
		return true;
	}
	if (CFont* font = GetFont(Crc::NameChecksum(text), true))
		font->SetNonProportionalNumbers();
	else
		Warn("SetFontNonProportionalNumbers", "no font", text);
	return true;
}

bool CFontRegistry::DecompressFonts(Script::CStruct* params, Script::CScript*)
{
	std::vector<uint32_t> names;
	if (params != nullptr)
	{
		for (const Script::CComponent* component = params->GetNextComponent(nullptr); component != nullptr;
		     component = params->GetNextComponent(component))
		{
			// Only parameters without a name are fonts. Strings are hashed here, while names
			// already carry their checksum.
			if (component->name != 0)
				continue;
			if (component->GetType() == Script::ESymbolType::String && component->value.string != nullptr)
				names.push_back(Crc::NameChecksum(component->value.string));
			else if (component->GetType() == Script::ESymbolType::Name)
				names.push_back(component->value.checksum);
		}
	}
	// Passed as one list, so that the fonts asked for together cannot take each other's slots. The
	// result is not reported to the script.
	DecompressFontAssets(names);
	return true;
}

bool CFontRegistry::AllocateDecompressedFontBuffers(Script::CStruct*, Script::CScript*)
{
	AllocateDecompressionBuffers();
	return true;
}

} // namespace Vyn
