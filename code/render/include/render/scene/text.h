// Text objects: `Vyn::CText` is one string on screen (font, position, pivot, scale, rotation, colour, blend mode,
// priority, depth, clip window, fixed spacing and an optional per-character table of offsets, scales and
// rotations); `Vyn::CXboxText` mirrors every change into its text draw item, `VynXenon::SText`, which the 2D draw
// list draws as textured glyph quads (text_draw.cpp). Strings are 16-bit characters with the font's escapes
// (colours, button pictures, symbols); a text keeps at most kTextChars - 1 of them (longer strings are cut).
//
// Each setter stores its values in the text and then calls the platform step that pushes them to the item (apply
// properties, priority, hidden or window). The base class keeps the values only; its platform steps do nothing.
//
// Text objects come from a pool, `Vyn::CTextPool`, which the engine makes at its start with the number of texts
// its parameters ask for. Take answers a hidden text (null, said once, when every text is out); Give hides the
// text, frees its string and character table and puts it back. Give refuses (and says so) a text that is not the
// pool's or is already back, so a double give cannot hand one text to two users. The pool's texts live as long as
// the pool; it is released only while every text is back.
//
// Debug strings (`Vyn::CDebugStrings`, with the pool when the extra debug memory is present): one-frame strings a
// font queues for the next 2D build. At most kDebugStringCount are queued per turn; more are refused with one log
// line per turn. At the end of every 2D build the strings of the turn before are destroyed, so a string queued in a
// frame is drawn by the next build and gone after the one after.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "render/scene/draw_2d.h"
#include "render/scene/font.h"

namespace VynXenon
{

// The characters a text's string buffer holds, its terminator included.
inline constexpr std::size_t kTextChars = 128;

// One character's adjustment: offsets in pixels, scales in units of 1/16384 (16384 = 1), rotation in units of
// 1/16384 radian.
struct SCharAdjust
{
	int16_t x = 0;
	int16_t y = 0;
	int16_t scaleX = 16384;
	int16_t scaleY = 16384;
	int16_t rotation = 0;
};
using CharTable = std::array<SCharAdjust, kTextChars>;

// The text draw item: the base fields, then what the text object mirrors into it.
struct SText : SDraw2D
{
	// Hidden, at that priority, spacing 1 (as a debug string draws).
	SText(CDraw2DList& list, float priority);

	SDraw2D* Clone() const override;
	void Discard() override {}
	void BeginDraw() override;
	void Draw() override;
	void EndDraw() override {}

	const Vyn::CFont* font = nullptr;
	const CharTable* charTable = nullptr;
	const char16_t* string = nullptr; // null-terminated; null draws nothing
	float x = 0.0f;
	float y = 0.0f;
	float scaleX = 1.0f;
	float scaleY = 1.0f;
	float pivotX = 0.0f;
	float pivotY = 0.0f;
	float rotation = 0.0f;
	uint8_t colour[4] = {128, 128, 128, 128}; // red, green, blue, alpha
	uint8_t colourLock = 0;                   // colour escapes are ignored
	uint8_t keepAlpha = 0;                    // colour escapes keep the item's alpha
	int32_t spacing = 1;                      // fixed spacing between characters; -1 = the font's own

protected:
	void TakeResources(const SDraw2D& source) override;

private:
	SText(const SText& source, CDraw2DList& owner, const char16_t* copiedString);
};

} // namespace VynXenon

namespace Vyn
{

// A colour word: red in the low byte, then green, blue and alpha (as sprites take it).
constexpr uint32_t TextColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
	return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24;
}

class CText
{
public:
	explicit CText(const CWindow2D* window) : m_window(window) {}
	// Frees the string buffer and the character table.
	virtual ~CText() = default;
	CText(const CText&) = delete;
	CText& operator=(const CText&) = delete;

	// Character-table entries (index 0 to 127; others change nothing). The table is made on first use.
	void SetCharOffset(int index, int x, int y);
	void SetCharScale(int index, float x, float y);
	void SetCharRotation(int index, float radians);
	void SetHidden(bool hidden);
	void SetFont(CFont* font);
	// At most kTextChars - 1 characters are kept; the buffer is made on first use.
	void SetString(std::u16string_view text);
	void SetPos(float x, float y);
	void SetPivot(float x, float y);
	void SetScale(float x, float y);
	void SetRotation(float radians);
	void SetPriority(float priority, float depth);
	// A colour word (TextColour).
	void SetColour(uint32_t colour, bool colourLock);
	// The blend mode of a name checksum ("blend", "add", ...).
	void SetBlend(uint32_t checksum);
	void SetKeepAlpha(bool keepAlpha);
	// -1 uses the font's own spacing; the second value is kept and not drawn with.
	void SetSpacing(int spacing, int secondValue);
	void SetWindow(const CWindow2D* window);
	void FreeBuffers();

	// The platform steps: apply all (properties, priority, hidden), hidden, properties, priority, window.
	virtual void ApplyAll()
	{
		ApplyProperties();
		ApplyPriority();
		ApplyHidden();
	}
	virtual void ApplyHidden() {}
	virtual void ApplyProperties() {}
	virtual void ApplyPriority() {}
	virtual void ApplyWindow() {}

	CFont* GetFont() const { return m_font; }
	std::u16string_view GetString() const;
	const VynXenon::CharTable* GetCharTable() const { return m_charTable.get(); }
	float GetX() const { return m_x; }
	float GetY() const { return m_y; }
	float GetPivotX() const { return m_pivotX; }
	float GetPivotY() const { return m_pivotY; }
	float GetScaleX() const { return m_scaleX; }
	float GetScaleY() const { return m_scaleY; }
	float GetRotation() const { return m_rotation; }
	float GetPriority() const { return m_priority; }
	float GetDepth() const { return m_depth; }
	uint32_t GetColour() const { return TextColour(m_colour[0], m_colour[1], m_colour[2], m_colour[3]); }
	uint32_t GetBlend() const { return m_blend; }
	bool GetColourLock() const { return m_colourLock != 0; }
	bool GetKeepAlpha() const { return m_keepAlpha != 0; }
	int GetSpacing() const { return m_spacing; }
	int GetSecondSpacing() const { return m_secondSpacing; }
	bool IsHidden() const { return m_hidden != 0; }
	const CWindow2D* GetWindow() const { return m_window; }

protected:
	CFont* m_font = nullptr;
	std::unique_ptr<VynXenon::CharTable> m_charTable;
	std::unique_ptr<std::array<char16_t, VynXenon::kTextChars>> m_string;
	float m_x = 0.0f;
	float m_y = 0.0f;
	float m_pivotX = 0.0f;
	float m_pivotY = 0.0f;
	float m_scaleX = 1.0f;
	float m_scaleY = 1.0f;
	float m_rotation = 0.0f;
	float m_priority = 0.0f;
	float m_depth = 0.0f;
	uint8_t m_colour[4] = {128, 128, 128, 128};
	uint32_t m_blend = Crc::NameChecksum("blend");
	uint8_t m_colourLock = 0;
	uint8_t m_keepAlpha = 0;
	int32_t m_spacing = 0;
	int32_t m_secondSpacing = 0;
	uint8_t m_hidden = 1;
	const CWindow2D* m_window = nullptr;

private:
	VynXenon::SCharAdjust* CharAdjust(int index);
};

class CXboxText final : public CText
{
public:
	// A hidden text whose item, at priority 0, is in `list`.
	explicit CXboxText(VynXenon::CDraw2DList& list);

	void ApplyHidden() override;
	void ApplyProperties() override;
	void ApplyPriority() override;
	void ApplyWindow() override;

	const VynXenon::SText& GetItem() const { return m_item; }

private:
	VynXenon::SText m_item;
};

class CDebugStrings final : public VynXenon::IDraw2DBuildEnd, public IDebugStringQueue
{
public:
	static constexpr std::size_t kDebugStringCount = 1000;

	explicit CDebugStrings(VynXenon::CDraw2DList& list) : m_list(list) {}
	CDebugStrings(const CDebugStrings&) = delete;
	CDebugStrings& operator=(const CDebugStrings&) = delete;

	// A shown item of `font` at priority 0 with its own copy of `text` (fixed spacing 1, colour escapes
	// honoured, colour a colour word); false when kDebugStringCount strings are queued already this turn (said
	// once per turn, at its end).
	bool QueueString(const CFont& font, std::u16string_view text, float x, float y, float scaleX, float scaleY,
	                 float rotation, uint32_t colour) override;
	// The end of a 2D build: the strings of the turn before go; this turn's become the turn before.
	void OnBuildEnd() override;

	std::size_t QueuedCount() const { return m_current.size(); }
	std::size_t PreviousCount() const { return m_previous.size(); }

private:
	struct SQueued
	{
		std::u16string text;
		std::unique_ptr<VynXenon::SText> item;
	};

	VynXenon::CDraw2DList& m_list;
	std::vector<SQueued> m_current;
	std::vector<SQueued> m_previous;
	std::size_t m_refused = 0;
};

class CTextPool
{
public:
	explicit CTextPool(VynXenon::CDraw2DList& list) : m_list(list) {}
	// Stops the debug strings' turns.
	~CTextPool();
	CTextPool(const CTextPool&) = delete;
	CTextPool& operator=(const CTextPool&) = delete;

	// Makes `count` texts on the free list and, with `debugStrings`, the debug strings (which then take their
	// turns at the end of every 2D build). A second call while the pool is made changes nothing and answers false;
	// a count below 0 is taken as 0.
	bool CreatePool(int count, bool debugStrings);
	bool IsCreated() const { return m_created; }
	// Drops every text and the debug strings until the next CreatePool. Refused (false, said once) while a text
	// is out, since its user still points at it.
	bool ReleasePool();

	// A hidden text off the free list; null (said once) when the pool is not made or every text is out.
	CText* Take();
	// Hides the text, frees its buffers and puts it back. Null is ignored (true); a text that is not out of this
	// pool is refused (false, said).
	bool Give(CText* text);

	std::size_t FreeCount() const { return m_free.size(); }
	std::size_t TextCount() const { return m_texts.size(); }
	// Null without the extra debug memory.
	CDebugStrings* GetDebugStrings() { return m_debugStrings.get(); }

private:
	struct SPooled
	{
		std::unique_ptr<CXboxText> text;
		bool free = true;
	};
	SPooled* Find(const CText* text);

	VynXenon::CDraw2DList& m_list;
	std::vector<SPooled> m_texts;
	std::vector<std::size_t> m_free; // indices into m_texts; the back is taken next
	std::unique_ptr<CDebugStrings> m_debugStrings;
	bool m_created = false;
};

} // namespace Vyn
