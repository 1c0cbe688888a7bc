// Bitmap fonts: Vyn::CFont (the font interface text objects and text elements hold) and Vyn::CXboxFont (a font
// made from a font image), the native records a font image is read into, the escape walker that measuring and text
// drawing share, and the writer of font images our tools and tests use.
//
// A font image is one big-endian block: 0x0 vertical offset (u32), 0x4 spacing before (s32), 0x8 spacing after
// (s32), 0xC height (float), 0x10 offset of the glyph array (0xFFFFFFFF none), 0x14 the character map (65,536 u16
// glyph indices, 0 for unmapped codes), 0x20014 the symbol table (33 u16 glyph indices), 0x20056 two bytes of
// padding, 0x20058 a word kept for the loaded-font link (never read), 0x2005C space width (float), 0x20060 the
// colour table (colours 1 to 16, bytes red, green, blue, alpha), 0x200A0 offset of the 40-byte texture record
// (render/platform/texture_record.h) whose data offset counts from the record itself. A glyph record is nine
// big-endian words: u left, v top, u right, v bottom, width (the advance), height, descent (floats), left bearing
// and right bearing (s32). Glyph 0 is the glyph of every unmapped character.
//
// DecodeFontImage reads an image through the core's cursor (core/byte_reader.h) into an SFontImage: every offset is
// checked, the glyph array holds every glyph the character map and the symbol table name (an index past the array,
// or an array past the image end, refuses the image) and the texture record's data lies inside the image. The
// image bytes are not kept nor written: the record is the font's own. CXboxFont::Load creates the atlas texture
// from the record through the graphics device; a texture the device refuses leaves the font without a texture,
// still measuring.
//
// Escapes (a backslash and a letter; a run of them is taken before each character): "\\" is a backslash; "\b" or
// "\B" and a symbol digit draws the button font's symbol glyph of that digit; "\m" or "\M" and a digit draws the
// button font's symbol glyph of the button map's character for the digit; "\s" or "\S" and a digit draws this
// font's symbol glyph of the digit; "\c" or "\C" and a digit changes the colour (0 the text's own, 1 to 16 the
// font's colour table); "\u" or "\U" and one character, and "\L", are skipped; after any other character the
// backslash is dropped. A symbol digit is one digit of base 33: 0-9, then a-w or A-W for 10 to 32. An escape that
// names no symbol (a character that is no digit, a button escape while no button font is set, a colour above 16)
// draws and measures nothing: the character after it is consumed.
//
// Fonts share one CFontContext (the button font, the button map, the list of loaded images, the graphics device
// and the debug string queue), which the font registry owns. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "render/platform/texture_record.h"

namespace Host
{
class IGraphicsDevice;
}

namespace Vyn
{

inline constexpr size_t kFontCharacterCount = 65536;
inline constexpr size_t kFontSymbolCount = 33;
inline constexpr size_t kFontColourCount = 16;
inline constexpr size_t kFontGlyphBytes = 36;
inline constexpr size_t kFontCharacterMapOffset = 0x14;
inline constexpr size_t kFontSymbolTableOffset = 0x20014;
inline constexpr size_t kFontLinkOffset = 0x20058;
inline constexpr size_t kFontSpaceWidthOffset = 0x2005C;
inline constexpr size_t kFontColourTableOffset = 0x20060;
inline constexpr size_t kFontTextureOffset = 0x200A0;
// The fixed part of an image; the glyph array and the texture record follow it in images we write.
inline constexpr size_t kFontHeaderBytes = 0x200A4;
// The 8-bit strings QueueString takes are cut to this many characters.
inline constexpr size_t kFontMaxQueuedString = 511;

// One glyph of the atlas: its texture rectangle, its size in pixels (the width is the advance), the part of the
// height below the baseline, and the bearings the pen moves by before (left) and after (right) it.
struct SGlyph
{
	float uLeft = 0.0f;
	float vTop = 0.0f;
	float uRight = 0.0f;
	float vBottom = 0.0f;
	float width = 0.0f;
	float height = 0.0f;
	float descent = 0.0f;
	int32_t leftBearing = 0;
	int32_t rightBearing = 0;

	friend bool operator==(const SGlyph&, const SGlyph&) = default;
};

// A colour table entry as stored: red in the low byte, then green, blue, alpha (the bytes red, green, blue, alpha
// in memory order on this machine).
constexpr uint32_t PackFontColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
	return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16) | (uint32_t{alpha} << 24);
}

// The metrics, tables and glyphs of a font image, as a loaded image holds them and as the encoder writes them.
struct SFontTables
{
	uint32_t verticalOffset = 0;
	int32_t spacingBefore = 0;
	int32_t spacingAfter = 0;
	float height = 0.0f;
	std::vector<uint16_t> characterMap = std::vector<uint16_t>(kFontCharacterCount, 0);
	std::array<uint16_t, kFontSymbolCount> symbols{};
	float spaceWidth = 0.0f;
	std::array<uint32_t, kFontColourCount> colours{};
	std::vector<SGlyph> glyphs;
};

// A loaded font image. `glyphs` holds every glyph index the character map and the symbol table name (so an index
// taken from them is always inside it); it is empty only when the image has no glyph array.
struct SFontImage : SFontTables
{
	VynXenon::sTexture texture;

	// The glyph of a character code (glyph 0 for unmapped codes); null when the image has no glyphs.
	const SGlyph* GlyphOf(char16_t character) const;
	SGlyph* GlyphOf(char16_t character);
	// The symbol glyph of a digit 0-32; null for any other digit or when the image has no glyphs.
	const SGlyph* SymbolGlyph(int digit) const;
	// Colour 1-16 of the table; 0 for any other index.
	uint32_t Colour(int index) const;
};

// The value of a character as one symbol digit: '0'-'9' are 0-9, 'a'-'w' and 'A'-'W' are 10-32, anything else -1.
int SymbolDigit(char16_t character);

// Reads a font image (see the contract above). On failure `error` says what was wrong and where, and `out` is
// left in an unspecified state.
bool DecodeFontImage(std::span<const uint8_t> image, SFontImage& out, Core::SImageError& error);

// What EncodeFontImage writes: the metrics, tables and glyphs of an image and its atlas as a DDS file of ours
// (render/platform/dds_image.h) with the texture record's format code, width and height.
struct SFontImageSource : SFontTables
{
	std::vector<uint8_t> dds;
	uint16_t atlasWidth = 0;
	uint16_t atlasHeight = 0;
	uint8_t formatCode = 0;
};

// The big-endian image of a source: the fixed part, the glyph array right after it, then the texture record and
// its DDS data. A source without glyphs gets the "none" glyph array offset. Empty when the character map does not
// hold kFontCharacterCount entries.
std::vector<uint8_t> EncodeFontImage(const SFontImageSource& source);

class CFont;

// Where debug strings go (the text layer fills it; a context without one queues nothing).
class IDebugStringQueue
{
public:
	virtual ~IDebugStringQueue() = default;
	// Queues one frame's string drawn with the font; false when it was not queued.
	virtual bool QueueString(const CFont& font, std::u16string_view text, float x, float y, float scaleX, float scaleY,
	                         float rotation, uint32_t colour) = 0;
};

// Where fonts find the graphics device their atlases are made on, asked at every load and unload: the device may
// come after the fonts' context and go before it (null while there is none).
class IFontDevice
{
public:
	virtual ~IFontDevice() = default;
	virtual Host::IGraphicsDevice* FontDevice() = 0;
};

// What the fonts share: the graphics device their atlases are created on, the button font, the button map, the
// loaded images (newest first) and the debug string queue. Owned by the font registry; it outlives its fonts.
class CFontContext
{
public:
	// Without a device, fonts load and measure but make no textures. Without a queue, debug strings are not queued.
	explicit CFontContext(Host::IGraphicsDevice* device = nullptr, IDebugStringQueue* debugQueue = nullptr);
	// The device as the source has it at each load and unload.
	explicit CFontContext(IFontDevice& device, IDebugStringQueue* debugQueue = nullptr);

	Host::IGraphicsDevice* Device() const
	{
		return m_deviceSource != nullptr ? m_deviceSource->FontDevice() : m_device;
	}
	IDebugStringQueue* DebugQueue() const { return m_debugQueue; }

	// The image whose symbol glyphs the button escapes draw; null when none. An image that is unloaded stops being
	// the button font.
	const SFontImage* ButtonFont() const { return m_buttonFont; }
	void SetButtonFont(const SFontImage* image) { m_buttonFont = image; }

	// The button map: for each symbol digit 0-32 a character, itself decoded as a symbol digit of the button font.
	// Filled once from a script array; entries are signed bytes.
	void SetButtonMap(std::span<const int8_t> characters);
	int8_t ButtonMapEntry(int digit) const;

	void Link(const SFontImage* image);
	void Unlink(const SFontImage* image);
	std::span<const SFontImage* const> LoadedImages() const { return m_loaded; }

private:
	Host::IGraphicsDevice* m_device = nullptr;
	IFontDevice* m_deviceSource = nullptr;
	IDebugStringQueue* m_debugQueue;
	const SFontImage* m_buttonFont = nullptr;
	std::array<int8_t, kFontSymbolCount> m_buttonMap{};
	std::vector<const SFontImage*> m_loaded;
};

// One step of a walk through text with escapes.
enum class EFontStep : uint8_t
{
	Glyph,  // draw `glyph` of `image` (this font's, or the button font's for a button escape)
	Space,  // a plain space: the pen moves by the space width
	Colour, // "\c": `colourIndex` 0 (the text's own colour) or 1-16 (the font's colour table)
};

struct SFontStep
{
	EFontStep kind = EFontStep::Glyph;
	// The character as it stands in the text (for a symbol escape, the digit character).
	char16_t character = 0;
	const SGlyph* glyph = nullptr;
	const SFontImage* image = nullptr;
	// The glyph is the button font's (a "\b" or "\m" escape): text drawing draws it in white.
	bool button = false;
	// The glyph was chosen by an escape rather than by the character map.
	bool symbol = false;
	int colourIndex = 0;
};

// Walks text as measuring and drawing see it (the escapes of the contract above). Steps that draw or measure
// nothing (skipped escapes, invalid escapes, characters without a glyph) are not given. The walker looks at the
// text and the images; both must outlive it.
class CFontWalker
{
public:
	CFontWalker(const SFontImage& image, const CFontContext& context, std::u16string_view text);
	// The next step; false at the end of the text.
	bool Next(SFontStep& step);

private:
	const SFontImage& m_image;
	const CFontContext& m_context;
	std::u16string_view m_text;
	size_t m_at = 0;
};

// The font interface. The base class does nothing: its operations answer 0 or false.
class CFont
{
public:
	CFont() = default;
	CFont(const CFont&) = delete;
	CFont& operator=(const CFont&) = delete;
	virtual ~CFont() = default;

	// Reads a font image and makes the font's atlas; false when the image is refused (the font keeps none).
	virtual bool Load(std::span<const uint8_t> image);
	// Copies 16 colours (PackFontColour order) into the colour table.
	virtual void SetColours(std::span<const uint32_t, kFontColourCount> colours);
	// True makes this font the button font; false leaves no button font.
	virtual void SetButtonFont(bool button);
	// Forgets the image and releases its texture.
	virtual void Unload();
	virtual int GetHeight() const;
	// The width of the text with its escapes and the font's height. `spacing` -1 takes the font's spacing before
	// and after; any other value is the spacing after every glyph, with no spacing before. Bearings do not count.
	virtual void Measure(std::u16string_view text, float* width, float* height, int spacing = -1) const;
	// The width of the glyph of a character 0-127 (other characters are ignored and answer 0).
	virtual void SetGlyphWidth(char16_t character, float width);
	virtual float GetGlyphWidth(char16_t character) const;
	// Queues a one-frame debug string through the context's queue.
	virtual bool QueueWideString(std::u16string_view text, float x, float y, float scaleX, float scaleY, float rotation,
	                             uint32_t colour) const;

	// The loaded image; null when none (always null for the base class).
	virtual const SFontImage* Image() const { return nullptr; }

	// Counted by the text elements that use the font; nothing is freed at 0.
	void AddRef() { ++m_refCount; }
	void Release() { --m_refCount; }
	int32_t RefCount() const { return m_refCount; }

	uint32_t GetTag() const { return m_tag; }
	void SetTag(uint32_t tag) { m_tag = tag; }
	// Unload, then the tag becomes 0.
	void UnloadAndClear();

	// An 8-bit string (at most kFontMaxQueuedString characters are taken), widened byte by byte and queued.
	bool QueueString(std::string_view text, float x, float y, float scaleX, float scaleY, float rotation,
	                 uint32_t colour) const;
	// The widest glyph width among the digits 0-9 becomes the width of all ten.
	void SetNonProportionalNumbers();

private:
	uint32_t m_tag = 0;
	int32_t m_refCount = 0;
};

// A font made from a font image.
class CXboxFont final : public CFont
{
public:
	explicit CXboxFont(CFontContext& context);
	~CXboxFont() override;

	bool Load(std::span<const uint8_t> image) override;
	void SetColours(std::span<const uint32_t, kFontColourCount> colours) override;
	void SetButtonFont(bool button) override;
	void Unload() override;
	int GetHeight() const override;
	void Measure(std::u16string_view text, float* width, float* height, int spacing = -1) const override;
	void SetGlyphWidth(char16_t character, float width) override;
	float GetGlyphWidth(char16_t character) const override;
	bool QueueWideString(std::u16string_view text, float x, float y, float scaleX, float scaleY, float rotation,
	                     uint32_t colour) const override;
	const SFontImage* Image() const override { return m_image.get(); }

	CFontContext& Context() const { return m_context; }
	// Why the last Load refused its image (no fault after a good one).
	const Core::SImageError& LoadError() const { return m_loadError; }

private:
	CFontContext& m_context;
	std::unique_ptr<SFontImage> m_image;
	Core::SImageError m_loadError;
};

// A new font on the context, loaded with the image and handed back whatever the load answered: the caller finishes
// setting it up and discards it when it has no image (LoadError says why). Null only when it cannot be allocated.
std::unique_ptr<CXboxFont> NewPlatformFont(CFontContext& context, std::span<const uint8_t> image);

} // namespace Vyn
