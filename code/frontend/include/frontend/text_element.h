// Text screen elements: the text element ("TextElement") shows one line of text; the text-block element
// ("TextBlockElement") word-wraps text into its box and shows it as a column of child text elements, one per line.
//
// A text element draws through text objects taken from the engine's text pool: one for the text, one more for a
// drop shadow while the shadow is on, and with the blur effect 16 more of each for ghost copies that trail the
// element's motion (placed by a motion smoother). It gives every text back when it goes or no longer needs it;
// an empty pool leaves texts missing (the element draws what it got). Its font is found by name through the
// fonts' service and counted while the element uses it.
//
// The text an element is given is translated once: two backslashes stay, backslash m plus a symbol digit becomes
// backslash b plus the button map's character for that digit, backslash underscore becomes a space. The element's
// size becomes the measured size of the result unless its dims are fixed. Texts are kept to 127 characters.
//
// A text block breaks its text into words (a word ends after a space, before a newline or a backslash-n break, or
// at the end) and starts a new line before a word that would make the line wider than the box, after a forced
// break, or when the line would pass 127 characters (124 while a colour escape is carried over, since the new line
// begins with the last colour escape of the one before). Words are never split. It keeps at most 100 lines; when
// more come than fit, the last ones that fit are shown, or with "allow_expansion" the box grows to hold them all.
// Its lines are child elements, made through the element owner and destroyed when the text is rebuilt.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "frontend/screen_element.h"

namespace Vyn
{
class CFont;
class CText;
class CTextPool;
} // namespace Vyn

namespace Front
{

class CMotionSmoother;

inline constexpr uint32_t kTextElementType = Crc::NameChecksum("TextElement");
inline constexpr uint32_t kTextBlockElementType = Crc::NameChecksum("TextBlockElement");

// Fonts by name, as the text elements reach them.
class IElementFonts
{
public:
	virtual ~IElementFonts() = default;
	// The font of that name checksum, loaded when `load` and it is not yet; null when there is none.
	virtual Vyn::CFont* GetFont(uint32_t name, bool load) = 0;
	// The button map's character for the symbol digit `digit` (its first character).
	virtual char16_t MapButtonDigit(char16_t digit) = 0;
};

// What text elements use: the pool they take their texts from and the fonts.
struct STextElementServices
{
	Vyn::CTextPool& texts;
	IElementFonts& fonts;
};

// The longest text an element keeps, in characters.
inline constexpr std::size_t kMaxTextChars = 127;

// Both text kinds read their texts alike: a string or a local string as 16-bit characters. (Their colours are
// ReadRGBA's, alpha 255 with 3 integers.)
bool ReadTextString(const Script::CStruct& props, uint32_t key, std::u16string* out);

// The element's text translated as above (backslash m through `fonts`).
std::u16string TranslateTextEscapes(std::u16string_view text, IElementFonts& fonts);

// Text_Backspace's cut of a text that is not empty: its last character, or both of a closing escaped backslash.
void DropLastTextCharacter(std::u16string& text);

// The font a text kind draws with: found by name through the fonts' service and counted while it is held.
struct STextFont
{
	uint32_t name = 0;
	Vyn::CFont* font = nullptr;

	STextFont() = default;
	STextFont(const STextFont&) = delete;
	STextFont& operator=(const STextFont&) = delete;
	// Releases the font held.
	~STextFont();
	// The font of that name (the old one released); null name or no such font: no font.
	void Set(uint32_t fontName, IElementFonts& fonts);
};

// The colour lock (a text keeps its own colours), its saved copy and keep-alpha, as both text kinds hold them.
struct STextLocks
{
	bool colourLock = false;
	bool savedColourLock = false;
	bool keepAlpha = false;

	// The lock flags of `props` in their order: save, restore, lock on, lock off, keep alpha on, keep alpha off.
	void ReadFlags(const Script::CStruct& props);
};

class CTextElement : public CScreenElement
{
public:
	// Keys read by name checksum alone.
	static constexpr uint32_t kSaveColourLockFlag = 0x0bf51a0cu;
	static constexpr uint32_t kRestoreColourLockFlag = 0x61b7b58bu;
	static constexpr uint32_t kColourLockOnFlag = 0xb7686f92u;
	static constexpr uint32_t kColourLockOffFlag = 0xd25bc6cdu;
	static constexpr uint32_t kKeepAlphaOnFlag = 0x1a226dcdu;
	static constexpr uint32_t kKeepAlphaOffFlag = 0xe1931201u;
	// The ghost copies of the blur effect.
	static constexpr int kBlurCopies = 16;

	// Takes one text from the pool.
	CTextElement(IElementOwner& owner, const STextElementServices& services);
	// Gives every text back; the font goes with its holder.
	~CTextElement() override;

	// The screen-element keys, then the text keys in their order, then the clip window.
	bool SetProps(Script::CStruct* props) override;
	// Text_GetString, Text_Concatenate, Text_Backspace, Text_GetLength; other names go to the screen element.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// Every frame while there is a string: the element's placement, look and visibility into its texts.
	void Draw() override;
	// The screen element's morph; with the blur effect the morph's blur alpha, scale and offset pairs and its time
	// also become the motion smoother's targets.
	void SetMorph(const Script::CStruct* params) override;
	// With the blur effect: the blur alpha, scale and offset pairs and the time of `params` become the motion
	// smoother's targets. Without it nothing changes.
	void SetBlurTargets(const Script::CStruct* params);

	// Translates, measures (the element takes the measured size unless its dims are fixed) and keeps the text.
	void SetText(std::u16string_view text);
	// The font of that name (the old one released); null name or no such font: no font.
	void SetFont(uint32_t name);
	// Applied when 0 or more.
	void SetFontSpacing(int spacing);
	void SetShadow(bool on);
	void SetShadowOffset(float x, float y);
	void SetShadowColour(SRGBA colour) { m_shadowColour = colour; }
	void SetBlurEffect(bool on);
	void SetBlend(uint32_t checksum);
	void SetColourLock(bool on) { m_locks.colourLock = on; }
	void SetKeepAlpha(bool on) { m_locks.keepAlpha = on; }
	int GetLength() const { return static_cast<int>(m_string.size()); }

	const std::u16string& GetText() const { return m_string; }
	uint32_t GetFontName() const { return m_font.name; }
	Vyn::CFont* GetFontObject() const { return m_font.font; }
	// Entry 0 draws the text, 1-16 the blur copies; an entry is null when the pool had no text for it.
	const std::vector<Vyn::CText*>& GetTexts() const { return m_texts; }
	const std::vector<Vyn::CText*>& GetShadowTexts() const { return m_shadowTexts; }
	bool HasShadow() const { return m_shadow; }
	bool HasBlurEffect() const { return m_smoother != nullptr; }
	bool GetColourLock() const { return m_locks.colourLock; }
	bool GetKeepAlpha() const { return m_locks.keepAlpha; }
	int GetFontSpacing() const { return m_fontSpacing; }

	// Text_Concatenate's and Text_Backspace's work: false when nothing changed.
	bool Concatenate(std::u16string_view text);
	bool Backspace();

private:
	friend class CTextBlockElement;

	// Takes `count` texts (and as many shadow texts while the shadow is on); with `shadowOnly` the shadow texts
	// alone. Then the clip window.
	void TakeTexts(int count, bool shadowOnly);
	void GiveTexts(bool shadowOnly);
	// The nearest window ancestor's clip window into text 0 and shadow text 0.
	void ApplyClipWindow();
	// The element takes the measured size of its string unless its dims are fixed.
	void FitToText();
	void ApplyCharInfo(const Script::CArray& entries);
	// One text's placement and look.
	void PlaceText(Vyn::CText& text, float x, float y, uint32_t colour, bool colourLock, float priority, float scaleX,
	               float scaleY, bool hidden);

	const STextElementServices& m_services;
	std::u16string m_string;
	STextFont m_font;
	std::vector<Vyn::CText*> m_texts;
	std::vector<Vyn::CText*> m_shadowTexts;
	int m_count = 0;
	std::unique_ptr<CMotionSmoother> m_smoother;
	SRGBA m_blurColour;
	bool m_shadow = false;
	SPair m_shadowOffset;
	SRGBA m_shadowColour{0, 0, 0, 255};
	STextLocks m_locks;
	int m_fontSpacing = -1;
	uint32_t m_blend = Crc::NameChecksum("blend");
};

class CTextBlockElement : public CScreenElement
{
public:
	static constexpr uint32_t kEnforceMaxWidthFlag = 0xb8c08f55u;
	// The line buffers a build holds.
	static constexpr int kMaxLines = 100;

	CTextBlockElement(IElementOwner& owner, const STextElementServices& services);
	// The font goes with its holder; the lines, being children, go with the tree.
	~CTextBlockElement() override;

	bool SetProps(Script::CStruct* props) override;
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// When changed: lays the lines out down the box; hands them the block's look.
	void Draw() override;
	// The screen element's morph; with the blur effect each line's smoother also takes the morph's targets, its
	// offset moved by the line's vertical centre offset from the block's centre times the morph's scale.
	void SetMorph(const Script::CStruct* params) override;

	// Breaks the strings into lines and makes one child text element per shown line.
	void SetText(const std::vector<std::u16string>& strings);
	void SetFont(uint32_t name);

	// The texts of the shown lines, top to bottom.
	std::vector<std::u16string> GetLines() const;
	// The lines joined with one space each.
	std::u16string GetJoined() const;
	int GetMaxLines() const { return m_maxLines; }
	int GetLineCount() const { return m_lineCount; }
	float GetTotalHeight() const { return m_totalHeight; }

	bool Concatenate(std::u16string_view text, bool enforceMaxWidth);
	bool Backspace();

private:
	struct SLayout
	{
		std::vector<std::u16string> lines; // every line, in order (more than fit, before trimming)
	};
	// Lays the words of `strings` out into lines at the box's width.
	SLayout BreakLines(const std::vector<std::u16string>& strings) const;
	// The measured width of `text` at the internal scale (0 without a font).
	float MeasureWidth(std::u16string_view text) const;
	// The line height: line spacing x internal scale x the font's height of three a letters.
	float LineHeight() const;
	void RecomputeMaxLines();
	void DestroyLines();

	const STextElementServices& m_services;
	STextFont m_font;
	float m_internalScale = 1.0f;
	float m_lineSpacing = 1.0f;
	SPair m_internalJust;
	bool m_allowExpansion = false;
	int m_maxLines = 0;
	int m_lineCount = 0;
	float m_totalHeight = 0.0f;
	bool m_shadow = false;
	SPair m_shadowOffset;
	SRGBA m_shadowColour{0, 0, 0, 255};
	STextLocks m_locks;
	bool m_blurEffect = false;
	bool m_linesChanged = false;
};

} // namespace Front
