// Fonts: the shared context, the escape walker, measuring and the font classes (render/scene/font.h).
#include "render/scene/font.h"

#include <algorithm>

#include "host/graphics_device.h"

namespace Vyn
{

// Maps text characters to the glyphs of a loaded font image and measures or queues strings with
// them. CFontWalker goes through the text one step at a time, resolving backslash escapes into
// glyph, space and colour steps, and CXboxFont::Measure adds up the widths of those steps.
// CXboxFont owns its image, while the shared CFontContext keeps plain pointers to it in its loaded
// list and as the button font. An image is therefore linked once it has decoded and unlinked
// before it is freed, and the context must outlive its fonts.
const SGlyph* SFontImage::GlyphOf(char16_t character) const
{
	const uint16_t index = characterMap[character];
	return index < glyphs.size() ? &glyphs[index] : nullptr;
}

SGlyph* SFontImage::GlyphOf(char16_t character)
{
	const uint16_t index = characterMap[character];
	return index < glyphs.size() ? &glyphs[index] : nullptr;
}

// The digit is what SymbolDigit returns, so the -1 of a character that is no digit ends here as
// null, as does a table entry past the glyph array.
const SGlyph* SFontImage::SymbolGlyph(int digit) const
{
	if (digit < 0 || digit >= static_cast<int>(kFontSymbolCount))
		return nullptr;
	const uint16_t index = symbols[static_cast<size_t>(digit)];
	return index < glyphs.size() ? &glyphs[index] : nullptr;
}

uint32_t SFontImage::Colour(int index) const
{
	// Colours count from 1, so index 1 reads colours[0]; index 0 and indices past the table give
	// 0.
	if (index < 1 || index > static_cast<int>(kFontColourCount))
		return 0;
	return colours[static_cast<size_t>(index - 1)];
}

int SymbolDigit(char16_t character)
{
	if (character >= u'0' && character <= u'9')
		return character - u'0';
	// Letters carry on from 9 and stop at w: 'b' gives 98 - 97 + 10 = 11 and 'w' gives 32, while
	// x, y and z are no digits.
	if (character >= u'a' && character <= u'w')
		return character - u'a' + 10;
	if (character >= u'A' && character <= u'W')
		return character - u'A' + 10;
	return -1;
}

CFontContext::CFontContext(Host::IGraphicsDevice* device, IDebugStringQueue* debugQueue)
    : m_device(device), m_debugQueue(debugQueue)
{
}

CFontContext::CFontContext(IFontDevice& device, IDebugStringQueue* debugQueue)
    : m_deviceSource(&device), m_debugQueue(debugQueue)
{
}

void CFontContext::SetButtonMap(std::span<const int8_t> characters)
{
	// Cleared first, so that digits past the end of a shorter map read 0 and not an entry of the
	// map set before.
	m_buttonMap.fill(0);
	std::copy_n(characters.begin(), std::min(characters.size(), m_buttonMap.size()), m_buttonMap.begin());
}

int8_t CFontContext::ButtonMapEntry(int digit) const
{
	if (digit < 0 || digit >= static_cast<int>(kFontSymbolCount))
		return 0;
	return m_buttonMap[static_cast<size_t>(digit)];
}

void CFontContext::Link(const SFontImage* image)
{
	// Taken out first so that an image is listed only once, however often it is linked. This also
	// drops it as the button font if it was that.
	Unlink(image);
	m_loaded.insert(m_loaded.begin(), image);
}

void CFontContext::Unlink(const SFontImage* image)
{
	std::erase(m_loaded, image);
	// The button font is a view of a font's image: it must not outlive it.
	if (m_buttonFont == image)
		m_buttonFont = nullptr;
}

CFontWalker::CFontWalker(const SFontImage& image, const CFontContext& context, std::u16string_view text)
    : m_image(image), m_context(context), m_text(text)
{
}

// Gives the next step, or false at the end of the text. Characters and escapes that lead to no
// glyph are passed over, so step may be used only after a true return: a failed try has already
// overwritten it.
bool CFontWalker::Next(SFontStep& step)
{
	const auto plain = [&](char16_t character)
	{
		step = SFontStep{};
		step.character = character;
		if (character == u' ')
		{
			step.kind = EFontStep::Space;
			return true;
		}
		step.glyph = m_image.GlyphOf(character);
		step.image = &m_image;
		return step.glyph != nullptr;
	};
	const auto symbol = [&](char16_t character, const SFontImage* image, int digit, bool button)
	{
		step = SFontStep{};
		step.character = character;
		step.glyph = image != nullptr ? image->SymbolGlyph(digit) : nullptr;
		step.image = image;
		step.button = button;
		step.symbol = true;
		return step.glyph != nullptr;
	};

	while (m_at < m_text.size())
	{
		const char16_t character = m_text[m_at++];
		if (character != u'\\')
		{
			if (plain(character))
				return true;
			continue;
		}
		if (m_at >= m_text.size())
			return false;
		const char16_t letter = m_text[m_at++];
		switch (letter)
		{
		case u'\\':
			if (plain(letter))
				return true;
			continue;
		case u'L':
			continue;
		default:
			break;
		}
		// These letters own the character after them. Any other letter that gets this far stands
		// for itself, so a backslash before q gives the glyph of q.
		const bool takesCharacter = letter == u'b' || letter == u'B' || letter == u'm' || letter == u'M' ||
		                            letter == u's' || letter == u'S' || letter == u'c' || letter == u'C' ||
		                            letter == u'u' || letter == u'U';
		if (!takesCharacter)
		{
			if (plain(letter))
				return true;
			continue;
		}
		if (m_at >= m_text.size())
			return false;
		const char16_t argument = m_text[m_at++];
		const int digit = SymbolDigit(argument);
		switch (letter)
		{
		case u'b':
		case u'B':
			if (symbol(argument, m_context.ButtonFont(), digit, true))
				return true;
			continue;
		case u'm':
		case u'M':
		{
			// The map's entries are signed bytes; a negative one is no digit.
			const int8_t entry = m_context.ButtonMapEntry(digit);
			// Two lookups: the digit picks a map entry, and the entry is itself a character to
			// turn into a digit. For 'a' that is entry 10; if it holds 51, the character '3',
			// symbol 3 of the button font is drawn. An unset entry is 0, which is no digit, so it
			// draws nothing.
			const int mapped = digit < 0 || entry < 0 ? -1 : SymbolDigit(static_cast<char16_t>(entry));
			if (symbol(argument, m_context.ButtonFont(), mapped, true))
				return true;
			continue;
		}
		case u's':
		case u'S':
			if (symbol(argument, &m_image, digit, false))
				return true;
			continue;
		case u'c':
		case u'C':
			// Colour 0 passes too, and SFontImage::Colour answers 0 for it. A larger digit drops
			// the whole escape, its character included.
			if (digit < 0 || digit > static_cast<int>(kFontColourCount))
				continue;
			step = SFontStep{};
			step.kind = EFontStep::Colour;
			step.character = argument;
			step.image = &m_image;
			step.colourIndex = digit;
			return true;
		default: // "\u" and "\U" skip their character
			continue;
		}
	}
	return false;
}

// The base class acts as a font without an image: loading and queuing fail, sizes are 0 and the
// setters do nothing until a derived class overrides them.
bool CFont::Load(std::span<const uint8_t>) { return false; }

void CFont::SetColours(std::span<const uint32_t, kFontColourCount>) {}

void CFont::SetButtonFont(bool) {}

void CFont::Unload() {}

int CFont::GetHeight() const { return 0; }

void CFont::Measure(std::u16string_view, float*, float*, int) const {}

void CFont::SetGlyphWidth(char16_t, float) {}

float CFont::GetGlyphWidth(char16_t) const { return 0.0f; }

bool CFont::QueueWideString(std::u16string_view, float, float, float, float, float, uint32_t) const { return false; }

void CFont::UnloadAndClear()
{
	Unload();
	m_tag = 0;
}

bool CFont::QueueString(std::string_view text, float x, float y, float scaleX, float scaleY, float rotation,
                        uint32_t colour) const
{
	const std::string_view taken = text.substr(0, std::min(text.size(), kFontMaxQueuedString));
	std::u16string wide(taken.size(), u'\0');
	// Each byte becomes the character of the same number. Going through uint8_t prevents sign
	// extension where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
	std::transform(taken.begin(), taken.end(), wide.begin(),
	               [](char byte) { return static_cast<char16_t>(static_cast<uint8_t>(byte)); });
	return QueueWideString(wide, x, y, scaleX, scaleY, rotation, colour);
}

void CFont::SetNonProportionalNumbers()
{
	// Two passes, since the widest is known only after all ten digits are read: widths from 5 to 9
	// all end as 9.
	float widest = 0.0f;
	for (char16_t digit = u'0'; digit <= u'9'; ++digit)
		widest = std::max(widest, GetGlyphWidth(digit));
	for (char16_t digit = u'0'; digit <= u'9'; ++digit)
		SetGlyphWidth(digit, widest);
}

CXboxFont::CXboxFont(CFontContext& context) : m_context(context) {}

CXboxFont::~CXboxFont() { Unload(); }

bool CXboxFont::Load(std::span<const uint8_t> image)
{
	// The old image goes before the new one is decoded, so a refused image leaves the font empty
	// and not with its former glyphs.
	Unload();
	m_loadError = Core::SImageError{};
	auto loaded = std::make_unique<SFontImage>();
	if (!DecodeFontImage(image, *loaded, m_loadError))
		return false;
	// The record's image data is a view into the caller's bytes: it is used now or dropped.
	if (Host::IGraphicsDevice* device = m_context.Device())
	{
		// A texture that cannot be made does not fail the load; the glyphs can still be measured.
		if (loaded->texture.CreateFromFileData(*device) == VynXenon::ETextureResult::Ok)
			loaded->texture.flags = static_cast<uint8_t>(loaded->texture.flags | VynXenon::kRecordOwnsTexture);
	}
	loaded->texture.imageData = {};
	m_image = std::move(loaded);
	m_context.Link(m_image.get());
	return true;
}

void CXboxFont::SetColours(std::span<const uint32_t, kFontColourCount> colours)
{
	if (m_image)
		std::copy(colours.begin(), colours.end(), m_image->colours.begin());
}

void CXboxFont::SetButtonFont(bool button) { m_context.SetButtonFont(button ? m_image.get() : nullptr); }

void CXboxFont::Unload()
{
	if (!m_image)
		return;
	// The context's pointers go first, then the texture while its record still exists, and the
	// image last.
	m_context.Unlink(m_image.get());
	if (Host::IGraphicsDevice* device = m_context.Device())
		m_image->texture.Release(*device);
	m_image.reset();
}

int CXboxFont::GetHeight() const { return m_image ? static_cast<int>(m_image->height) : 0; }

void CXboxFont::Measure(std::u16string_view text, float* width, float* height, int spacing) const
{
	float measured = 0.0f;
	if (m_image)
	{
		// A spacing of -1 takes the font's own: a width of 10 with 1 before and 2 after advances
		// 10 - 1 + 2 = 11. Any other value replaces the space after and drops the space before, so
		// 3 gives 13. Button symbols are measured with this font's spacing too.
		const float before = spacing == -1 ? static_cast<float>(m_image->spacingBefore) : 0.0f;
		const float after = static_cast<float>(spacing == -1 ? m_image->spacingAfter : spacing);
		CFontWalker walker(*m_image, m_context, text);
		SFontStep step;
		while (walker.Next(step))
		{
			if (step.kind == EFontStep::Space)
				measured += m_image->spaceWidth + after;
			else if (step.kind == EFontStep::Glyph)
				measured += step.glyph->width - before + after;
		}
	}
	if (width != nullptr)
		*width = measured;
	if (height != nullptr)
		*height = m_image ? m_image->height : 0.0f;
}

void CXboxFont::SetGlyphWidth(char16_t character, float width)
{
	if (!m_image || character > 127)
		return;
	// The glyph record itself changes, so every character mapped to the same glyph gets the new
	// width.
	if (SGlyph* glyph = m_image->GlyphOf(character))
		glyph->width = width;
}

float CXboxFont::GetGlyphWidth(char16_t character) const
{
	if (!m_image || character > 127)
		return 0.0f;
	const SGlyph* glyph = m_image->GlyphOf(character);
	return glyph != nullptr ? glyph->width : 0.0f;
}

bool CXboxFont::QueueWideString(std::u16string_view text, float x, float y, float scaleX, float scaleY, float rotation,
                                uint32_t colour) const
{
	IDebugStringQueue* queue = m_context.DebugQueue();
	if (queue == nullptr || !m_image)
		return false;
	return queue->QueueString(*this, text, x, y, scaleX, scaleY, rotation, colour);
}

} // namespace Vyn
