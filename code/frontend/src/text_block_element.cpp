// The text-block element: its keys, the word wrapping of its text into lines and the child text element of each
// shown line, laid out down its box.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "frontend/motion_smoother.h"
#include "frontend/text_element.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"
#include "render/scene/font.h"
#include "text_keys.h"

namespace Front
{
namespace TextBlockDetail
{
namespace
{

using Crc::NameChecksum;
using namespace TextKeys;

constexpr uint32_t kInternalScaleKey = NameChecksum("internal_scale");
constexpr uint32_t kLineSpacingKey = NameChecksum("line_spacing");
constexpr uint32_t kInternalJustKey = NameChecksum("internal_just");
constexpr uint32_t kAllowExpansionFlag = NameChecksum("allow_expansion");
constexpr uint32_t kEnforceMaxWidthKey = NameChecksum("enforce_max_width");
// A line holds at most this many characters, fewer while a colour escape is carried onto it.
constexpr std::size_t kLineChars = 127;
constexpr std::size_t kLineCharsWithColour = 124;
// Text_GetString adds nothing when the joined lines would reach this many characters.
constexpr std::size_t kJoinedLimit = 512;

// The last colour escape ("\c" and its character) of a word; empty when it has none.
std::u16string LastColourEscape(const std::u16string& word)
{
	std::u16string found;
	for (std::size_t i = 0; i + 1 < word.size(); ++i)
	{
		// An escape cut off before its colour character does not count. In \c3red\c5 the result is
		// \c5; in \\c3 the doubled backslash is passed over whole, so nothing is found.
		if (word[i] != u'\\')
			continue;
		if ((word[i + 1] == u'c' || word[i + 1] == u'C') && i + 2 < word.size())
			found = word.substr(i, 3);
		++i; // the escape's letter (a second backslash included) is not the start of another
	}
	return found;
}

struct SWord
{
	std::u16string text;
	bool forcedBreak = false; // a break follows the word
};

// The words of a string: each ends after a space, before a newline or a backslash-n break (the break consumed) or
// at the end. Backslash underscore is a space inside the word; other backslash pairs are copied unchanged.
std::vector<SWord> SplitWords(std::u16string_view text)
{
	std::vector<SWord> words;
	SWord word;
	// A forced break is recorded even for an empty word, which keeps blank lines: "a", two
	// newlines and "b" give a, an empty word and b, the first two with the break set.
	const auto flush = [&](bool forced)
	{
		if (!word.text.empty() || forced)
		{
			word.forcedBreak = forced;
			words.push_back(std::move(word));
		}
		word = {};
	};
	for (std::size_t i = 0; i < text.size(); ++i)
	{
		const char16_t c = text[i];
		if (c == u'\n')
		{
			flush(true);
			continue;
		}
		if (c == u'\\' && i + 1 < text.size())
		{
			const char16_t next = text[++i];
			if (next == u'n' || next == u'N')
				flush(true);
			else if (next == u'_')
				word.text.push_back(u' ');
			else
			{
				word.text.push_back(c);
				word.text.push_back(next);
			}
			continue;
		}
		word.text.push_back(c);
		if (c == u' ')
			flush(false);
	}
	flush(false);
	return words;
}

} // namespace
} // namespace TextBlockDetail

CTextBlockElement::CTextBlockElement(IElementOwner& owner, const STextElementServices& services)
    : CScreenElement(owner), m_services(services)
{
}

CTextBlockElement::~CTextBlockElement() = default;

void CTextBlockElement::SetFont(uint32_t name)
{
	m_font.Set(name, m_services.fonts);
	RecomputeMaxLines();
}

// Counts the whole lines that fit the box height, leaving line spacing out. A font height of 20 at
// scale 0.5 gives lines of 10, so a box 95 high holds 9. With no font, or lines under one unit
// high, the result is 0, which also avoids a division by zero.
void CTextBlockElement::RecomputeMaxLines()
{
	const float lineHeight =
	    m_font.font != nullptr ? std::floor(m_internalScale * static_cast<float>(m_font.font->GetHeight())) : 0.0f;
	m_maxLines = lineHeight >= 1.0f ? static_cast<int>(std::floor(GetHeight() / lineHeight)) : 0;
	m_maxLines = std::clamp(m_maxLines, 0, kMaxLines);
}

// Without a font every text measures 0, so BreakLines then splits only at forced breaks and at the
// character limit.
float CTextBlockElement::MeasureWidth(std::u16string_view text) const
{
	if (m_font.font == nullptr)
		return 0.0f;
	float width = 0.0f;
	float height = 0.0f;
	m_font.font->Measure(text, &width, &height, -1);
	return width * m_internalScale;
}

float CTextBlockElement::LineHeight() const
{
	if (m_font.font == nullptr)
		return 0.0f;
	float width = 0.0f;
	float height = 0.0f;
	m_font.font->Measure(u"aaa", &width, &height, -1);
	return m_lineSpacing * m_internalScale * height;
}

// Fills lines greedily and returns at least one line, empty for empty input. With a box 100 wide,
// words of 40, 45 and 30 give a line of 85, and the third word starts the next since 115 is too
// wide. Strings follow each other with no space or break added between them.
CTextBlockElement::SLayout CTextBlockElement::BreakLines(const std::vector<std::u16string>& strings) const
{
	using namespace TextBlockDetail;
	SLayout layout;
	std::u16string line;
	float lineWidth = 0.0f;
	bool forcedBefore = false;
	std::u16string colour; // the last colour escape seen, carried onto each new line
	const float boxWidth = GetWidth();
	for (const std::u16string& text : strings)
	{
		for (SWord& word : SplitWords(text))
		{
			const float wordWidth = MeasureWidth(word.text);
			const std::size_t limit = colour.empty() ? kLineChars : kLineCharsWithColour;
			// The width test needs something on the line already, so a word wider than the box
			// gets a line of its own instead of being split.
			const bool breakBefore = (lineWidth > 0.0f && lineWidth + wordWidth > boxWidth) || forcedBefore ||
			                         line.size() + word.text.size() > limit;
			if (breakBefore && (!line.empty() || forcedBefore))
			{
				if (!line.empty() && line.back() == u' ')
					line.pop_back();
				layout.lines.push_back(std::move(line));
				line = colour;
				lineWidth = 0.0f;
			}
			line += word.text;
			lineWidth += wordWidth;
			// Updated after the word is added: its line already holds the escape, and only later
			// lines need it repeated.
			if (std::u16string last = LastColourEscape(word.text); !last.empty())
				colour = std::move(last);
			// The break waits for the next word, so a newline at the very end of the text adds no
			// empty line.
			forcedBefore = word.forcedBreak;
		}
	}
	if (!line.empty() && line.back() == u' ')
		line.pop_back();
	layout.lines.push_back(std::move(line));
	return layout;
}

void CTextBlockElement::DestroyLines()
{
	// Children are gathered before the first is destroyed, because the sibling walk must not step
	// through an element that is going away.
	std::vector<Obj::CObjectPtr> lines;
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		lines.emplace_back(child);
	for (Obj::CObjectPtr& line : lines)
	{
		if (CScreenElement* element = line.GetAs<CScreenElement>())
			Owner().DestroyElement(*element, true, false, nullptr);
	}
}

// Rebuilds the lines from nothing: old children go, the text is wrapped, and one text element is
// made per shown line. It reads width, font, scale and spacing as they stand, so callers set those
// first.
void CTextBlockElement::SetText(const std::vector<std::u16string>& strings)
{
	DestroyLines();
	// BreakLines returns at least one line, so a maximum of 0 makes the growing branch below run
	// whenever expansion is on.
	if (m_allowExpansion)
		m_maxLines = 0;
	SLayout layout = BreakLines(strings);
	int shown = m_maxLines;
	if (static_cast<int>(layout.lines.size()) >= m_maxLines && m_allowExpansion)
	{
		// The box grows to hold every line (up to the lines a build keeps).
		const int lines = std::min(static_cast<int>(layout.lines.size()), kMaxLines);
		const float lineHeight = LineHeight();
		const float boxHeight = static_cast<float>(lines) * lineHeight;
		SetDims(GetWidth(), boxHeight, (GetFlags() & kFlagExplicitDims) != 0);
		// Rounding the line height down does not lower the count: 3 lines of 10.5 make a box of
		// 31.5, and 31.5 / 10 still gives 3.
		const float wholeLine = std::floor(lineHeight);
		m_maxLines =
		    wholeLine >= 1.0f ? std::clamp(static_cast<int>(std::floor(boxHeight / wholeLine)), 0, kMaxLines) : 0;
		layout = BreakLines(strings);
		shown = m_maxLines;
	}
	m_lineCount = static_cast<int>(layout.lines.size());
	// Without expansion the newest lines that fit are shown.
	const int count = std::clamp(std::min(shown, m_lineCount), 0, kMaxLines);
	const std::size_t first = layout.lines.size() - static_cast<std::size_t>(count);
	m_totalHeight = 0.0f;
	for (std::size_t i = first; i < layout.lines.size(); ++i)
	{
		CScreenElement* made = Owner().CreateChildElement(kTextElementType, *this);
		auto* line = dynamic_cast<CTextElement*>(made);
		if (line == nullptr)
			continue;
		line->SetFont(m_font.name);
		line->SetText(layout.lines[i]);
		line->SetScale(m_internalScale, m_internalScale, false, true);
		line->ApplyClipWindow();
		// Must match the step Draw adds to y for each line, or the vertical justification is off.
		m_totalHeight += m_lineSpacing * m_internalScale * line->GetHeight();
	}
	m_linesChanged = true;
	MarkChanged();
}

// Reads the text back from the children, so lines that were wrapped but not shown are absent here
// and in what Concatenate and Backspace rebuild.
std::vector<std::u16string> CTextBlockElement::GetLines() const
{
	std::vector<std::u16string> lines;
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
	{
		if (const auto* line = dynamic_cast<const CTextElement*>(child))
			lines.push_back(line->GetText());
	}
	return lines;
}

std::u16string CTextBlockElement::GetJoined() const
{
	std::u16string joined;
	for (const std::u16string& line : GetLines())
	{
		// Stands in for the space or forced break that ended the previous line; after joining, the
		// two cannot be told apart.
		if (!joined.empty())
			joined.push_back(u' ');
		joined += line;
	}
	return joined;
}

// Settings that wrapping depends on are read before the text, since SetText lays out at once:
// scale comes before font because SetFont recounts the lines that fit, and allow_expansion comes
// before the text that may grow the box. The on and off flags are tested in that order, so off
// wins when both are present.
bool CTextBlockElement::SetProps(Script::CStruct* props)
{
	using namespace TextBlockDetail;
	CScreenElement::SetProps(props);
	if (props == nullptr)
		return true;
	float value = 0.0f;
	if (props->GetFloat(kInternalScaleKey, &value))
	{
		m_internalScale = value;
		MarkChanged();
	}
	if (props->GetFloat(kLineSpacingKey, &value))
		m_lineSpacing = value;
	uint32_t font = 0;
	if (props->GetChecksum(kFontKey, &font))
		SetFont(font);
	float x = 0.0f;
	float y = 0.0f;
	if (props->GetPair(kInternalJustKey, &x, &y))
	{
		m_internalJust = {x, y};
		MarkChanged();
	}
	if (props->ContainsFlag(kAllowExpansionFlag))
		m_allowExpansion = true;
	std::u16string text;
	Script::CArray* array = nullptr;
	if (ReadTextString(*props, kTextKey, &text))
		SetText({text});
	else if (props->GetArray(kTextKey, &array) && array != nullptr)
	{
		std::vector<std::u16string> strings;
		for (uint32_t i = 0; i < array->GetSize(); ++i)
		{
			if (const char16_t* local = array->GetLocalString(i))
				strings.emplace_back(local);
			else if (const char* narrow = array->GetString(i))
				strings.emplace_back(narrow, narrow + std::char_traits<char>::length(narrow));
		}
		SetText(strings);
	}
	if (props->ContainsFlag(kBlurEffectFlag))
		m_blurEffect = true;
	if (props->ContainsFlag(kNoBlurEffectFlag))
		m_blurEffect = false;
	if (props->GetPair(kShadowOffsKey, &x, &y))
		m_shadowOffset = {x, y};
	if (props->ContainsFlag(kShadowFlag))
		m_shadow = true;
	if (props->ContainsFlag(kNoShadowFlag))
		m_shadow = false;
	SRGBA colour;
	if (ReadRGBA(*props, kShadowRgbaKey, &colour, 255))
		m_shadowColour = colour;
	m_locks.ReadFlags(*props);
	// The line settings go to every line.
	m_linesChanged = true;
	return true;
}

bool CTextBlockElement::Concatenate(std::u16string_view text, bool enforceMaxWidth)
{
	std::u16string joined = GetJoined();
	joined += text;
	if (enforceMaxWidth)
	{
		// The last word of the result must fit the box.
		const std::size_t space = joined.find_last_of(u' ');
		const std::u16string_view last =
		    space == std::u16string::npos ? std::u16string_view(joined) : std::u16string_view(joined).substr(space + 1);
		// BreakLines cannot split a word, so one that is too wide is refused and the block is left
		// as it was.
		if (MeasureWidth(last) > GetWidth())
			return false;
	}
	SetText({joined});
	return true;
}

bool CTextBlockElement::Backspace()
{
	std::u16string joined = GetJoined();
	if (joined.empty())
		return false;
	DropLastTextCharacter(joined);
	SetText({joined});
	return true;
}

bool CTextBlockElement::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace TextBlockDetail;
	Script::CStruct* result = script != nullptr ? script->GetParams() : nullptr;
	switch (name)
	{
	case kTextGetString:
	{
		if (result == nullptr)
			return false;
		const std::u16string joined = GetJoined();
		if (joined.size() < kJoinedLimit)
			result->AddLocalString(kStringKey, joined.c_str());
		return true;
	}
	case kTextConcatenate:
	{
		std::u16string text;
		if (params == nullptr || !ReadTextString(*params, kTextKey, &text))
			return false;
		// The first key lets a lone space through unchecked, while the second enforces the limit
		// on every text.
		const bool enforce =
		    (params->ContainsFlag(kEnforceMaxWidthKey) && text != u" ") || params->ContainsFlag(kEnforceMaxWidthFlag);
		return Concatenate(text, enforce);
	}
	case kTextBackspace:
		return Backspace();
	case kTextGetLength:
	{
		if (result == nullptr)
			return false;
		int length = 0;
		int lines = 0;
		for (const std::u16string& line : GetLines())
		{
			length += static_cast<int>(line.size());
			++lines;
		}
		// Counts the joining spaces as well: lines abc and de give 5 + 1 = 6.
		result->AddInteger(kLengthKey, length + std::max(lines - 1, 0));
		return true;
	}
	default:
		return CScreenElement::CallMemberFunction(name, params, script);
	}
}

void CTextBlockElement::Draw()
{
	// Every frame: the lines follow the block's colour as it morphs.
	m_linesChanged = false;
	// Justification runs from -1 to 1. With a box of 100 and lines totalling 60, the first line
	// starts at 0, 20 or 40 for -1, 0 and 1.
	float y = (GetHeight() - m_totalHeight) * (m_internalJust.y + 1.0f) / 2.0f;
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
	{
		auto* line = dynamic_cast<CTextElement*>(child);
		if (line == nullptr)
			continue;
		line->SetRGBA(Current().rgba, true);
		line->SetJust(m_internalJust.x, -1.0f);
		line->SetPos((m_internalJust.x + 1.0f) * GetWidth() / 2.0f, y, true);
		y += m_internalScale * line->GetHeight() * m_lineSpacing;
		// SetBlurEffect and SetShadow return at once when nothing changes, so calling them every
		// frame does not take new texts from the pool.
		line->SetBlurEffect(m_blurEffect);
		line->SetShadow(m_shadow);
		line->SetShadowOffset(m_shadowOffset.x, m_shadowOffset.y);
		line->SetShadowColour(m_shadowColour);
		line->SetColourLock(m_locks.colourLock);
		line->SetKeepAlpha(m_locks.keepAlpha);
	}
}

void CTextBlockElement::SetMorph(const Script::CStruct* params)
{
	CScreenElement::SetMorph(params);
	if (!m_blurEffect || params == nullptr)
		return;
	// The morph's vertical scale: a float for both axes, or a pair.
	float scaleX = 1.0f;
	float scale = 1.0f;
	if (!params->GetPair(Crc::NameChecksum("scale"), &scaleX, &scale))
		params->GetFloat(Crc::NameChecksum("scale"), &scale);
	SPair offset;
	params->GetPair(CMotionSmoother::kOffsetPairKey, &offset.x, &offset.y);
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
	{
		auto* line = dynamic_cast<CTextElement*>(child);
		if (line == nullptr)
			continue;
		// Offsets grow from the block's centre, not the line's. In a box of 100, a line at y 60
		// and 20 high has its middle 20 below the centre, so a scale of 2 adds 40 to its vertical
		// offset.
		const float centreOffset = line->GetPos().y + line->GetHeight() / 2.0f - GetHeight() / 2.0f;
		// Each line gets its own copy, since the offset differs per line and the caller's
		// parameters stay unchanged.
		Script::CStruct target(*params);
		target.AddPair(CMotionSmoother::kOffsetPairKey, offset.x, offset.y + centreOffset * scale);
		line->SetBlurTargets(&target);
	}
}

} // namespace Front
