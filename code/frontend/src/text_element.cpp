// The text element: its text keys, its pooled texts (text, shadow, blur copies), the escape translation and the
// per-frame placement of its texts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/crc.h"
#include "core/log_once.h"
#include "frontend/element_kinds.h"
#include "frontend/motion_smoother.h"
#include "frontend/text_element.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/scene/font.h"
#include "render/scene/text.h"
#include "text_keys.h"

namespace Front
{
namespace TextElementDetail
{
namespace
{

using Crc::NameChecksum;
using namespace TextKeys;

constexpr uint32_t kFontSpacingKey = NameChecksum("font_spacing");
constexpr uint32_t kBlendKey = NameChecksum("blend");
constexpr uint32_t kBlurRgbaKey = NameChecksum("blur_rgba");
constexpr uint32_t kCharInfoKey = NameChecksum("char_info");
constexpr uint32_t kIndexKey = NameChecksum("index");
constexpr uint32_t kRotAngleKey = NameChecksum("rot_angle");
constexpr uint32_t kOffsetKey = NameChecksum("offset");
constexpr uint32_t kScaleKey = NameChecksum("scale");
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kNoAlpha = 0.0001f;

uint32_t PackColour(SRGBA colour) { return Vyn::TextColour(colour.r, colour.g, colour.b, colour.a); }

// The colour's alpha byte times `alpha`; 0 below kNoAlpha.
SRGBA WithAlpha(SRGBA colour, float alpha)
{
	colour.a = alpha < kNoAlpha ? uint8_t{0}
	                            : static_cast<uint8_t>(std::clamp(static_cast<float>(colour.a) * alpha, 0.0f, 255.0f));
	return colour;
}

} // namespace
} // namespace TextElementDetail

// Shared by both text kinds: a string or a local string as 16-bit characters.
bool ReadTextString(const Script::CStruct& props, uint32_t key, std::u16string* out)
{
	const char16_t* local = nullptr;
	if (props.GetLocalString(key, &local) && local != nullptr)
	{
		*out = local;
		return true;
	}
	const char* narrow = nullptr;
	if (!props.GetString(key, &narrow) || narrow == nullptr)
		return false;
	out->clear();
	// The cast through unsigned char keeps bytes above 127 positive: where char is signed, 0xE9
	// would otherwise become 0xFFE9.
	for (const char* c = narrow; *c != '\0'; ++c)
		out->push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
	return true;
}

// Turns \m and a character into \b and the mapped digit, and \_ into a space; other backslashes
// are copied. The \b form passes through unchanged if translated again, as happens when
// Concatenate sends the stored text through SetText.
std::u16string TranslateTextEscapes(std::u16string_view text, IElementFonts& fonts)
{
	std::u16string out;
	out.reserve(text.size());
	for (std::size_t i = 0; i < text.size(); ++i)
	{
		const char16_t c = text[i];
		if (c != u'\\' || i + 1 >= text.size())
		{
			out.push_back(c);
			continue;
		}
		const char16_t next = text[i + 1];
		if (next == u'\\')
		{
			// Both backslashes are kept and skipped together, so the second cannot begin an
			// escape: \\m1 stays as it is.
			out.append(u"\\\\");
			++i;
		}
		else if ((next == u'm' || next == u'M') && i + 2 < text.size())
		{
			out.append(u"\\b");
			out.push_back(fonts.MapButtonDigit(text[i + 2]));
			i += 2;
		}
		else if (next == u'_')
		{
			out.push_back(u' ');
			++i;
		}
		else
		{
			out.push_back(c);
		}
	}
	return out;
}

void DropLastTextCharacter(std::u16string& text)
{
	const bool escapedBackslash = text.size() >= 2 && text.ends_with(u"\\\\");
	text.resize(text.size() - (escapedBackslash ? 2 : 1));
}

STextFont::~STextFont()
{
	if (font != nullptr)
		font->Release();
}

// Holds one reference on the current font, released here and in the destructor. Name 0 clears the
// font; the name is stored even when no font is found for it.
void STextFont::Set(uint32_t fontName, IElementFonts& fonts)
{
	if (font != nullptr)
		font->Release();
	name = fontName;
	font = fontName != 0 ? fonts.GetFont(fontName, true) : nullptr;
	if (font != nullptr)
		font->AddRef();
}

// The order matters when flags come together. Saving first and switching last means a call with
// both save and lock-on stores the old lock and then locks, ready for a later restore.
void STextLocks::ReadFlags(const Script::CStruct& props)
{
	if (props.ContainsFlag(CTextElement::kSaveColourLockFlag))
		savedColourLock = colourLock;
	if (props.ContainsFlag(CTextElement::kRestoreColourLockFlag))
		colourLock = savedColourLock;
	if (props.ContainsFlag(CTextElement::kColourLockOnFlag))
		colourLock = true;
	if (props.ContainsFlag(CTextElement::kColourLockOffFlag))
		colourLock = false;
	if (props.ContainsFlag(CTextElement::kKeepAlphaOnFlag))
		keepAlpha = true;
	if (props.ContainsFlag(CTextElement::kKeepAlphaOffFlag))
		keepAlpha = false;
}

CTextElement::CTextElement(IElementOwner& owner, const STextElementServices& services)
    : CScreenElement(owner), m_services(services)
{
	TakeTexts(1, false);
}

CTextElement::~CTextElement() { GiveTexts(false); }

// Overwrites the lists without giving back what they held, so GiveTexts must have emptied them
// first. Shadows are taken only while m_shadow is set, one per text. With shadowOnly the main
// texts and m_count stay.
void CTextElement::TakeTexts(int count, bool shadowOnly)
{
	if (m_shadow)
	{
		m_shadowTexts.assign(static_cast<std::size_t>(count), nullptr);
		for (Vyn::CText*& text : m_shadowTexts)
			text = m_services.texts.Take();
	}
	if (!shadowOnly)
	{
		m_texts.assign(static_cast<std::size_t>(count), nullptr);
		for (Vyn::CText*& text : m_texts)
			text = m_services.texts.Take();
		m_count = count;
	}
	ApplyClipWindow();
}

// m_shadow is left alone, so a following full TakeTexts takes shadows again for the new count.
void CTextElement::GiveTexts(bool shadowOnly)
{
	for (Vyn::CText* text : m_shadowTexts)
		m_services.texts.Give(text);
	m_shadowTexts.clear();
	if (shadowOnly)
		return;
	for (Vyn::CText* text : m_texts)
		m_services.texts.Give(text);
	m_texts.clear();
	m_count = 0;
}

void CTextElement::ApplyClipWindow()
{
	const CScreenElement* window = GetWindow();
	const Vyn::CWindow2D* clip =
	    window != nullptr ? static_cast<const CWindowElement*>(window)->GetClipWindow() : nullptr;
	if (!m_texts.empty() && m_texts[0] != nullptr)
		m_texts[0]->SetWindow(clip);
	if (!m_shadowTexts.empty() && m_shadowTexts[0] != nullptr)
		m_shadowTexts[0]->SetWindow(clip);
}

// Does not refit the element: FitToText measures with the current font when the text is set, so
// the font must be set before the text.
void CTextElement::SetFont(uint32_t name)
{
	m_font.Set(name, m_services.fonts);
	MarkChanged();
}

void CTextElement::FitToText()
{
	if (m_font.font != nullptr && (GetFlags() & kFlagExplicitDims) == 0)
	{
		float width = 0.0f;
		float height = 0.0f;
		m_font.font->Measure(m_string, &width, &height, m_fontSpacing);
		SetDims(width, height, false);
	}
	MarkChanged();
}

void CTextElement::SetFontSpacing(int spacing)
{
	if (spacing < 0)
		return;
	m_fontSpacing = spacing;
	MarkChanged();
}

void CTextElement::SetText(std::u16string_view text)
{
	m_string = TranslateTextEscapes(text, m_services.fonts);
	// The limit applies to the translated text, which can be shorter than the input: \_ shrinks
	// from two characters to one.
	if (m_string.size() > kMaxTextChars)
		m_string.resize(kMaxTextChars);
	FitToText();
}

void CTextElement::SetShadow(bool on)
{
	if (on == m_shadow)
		return;
	if (on)
	{
		// m_shadow must be set before TakeTexts, which takes no shadows while it is clear. Passing
		// m_count gives each blur copy a shadow too.
		m_shadow = true;
		TakeTexts(m_count, true);
	}
	else
	{
		GiveTexts(true);
		m_shadow = false;
	}
}

void CTextElement::SetShadowOffset(float x, float y) { m_shadowOffset = {x, y}; }

// Index 0 of the list is the text itself and 1 to kBlurCopies are its blur copies, so switching
// gives back the old texts and takes a new number of them. An unchanged setting returns early,
// which keeps the smoother's state.
void CTextElement::SetBlurEffect(bool on)
{
	if (on == (m_smoother != nullptr))
		return;
	GiveTexts(false);
	if (on)
	{
		m_smoother = std::make_unique<CMotionSmoother>(Owner().Clock());
		m_smoother->Init();
		// A starting colour only: SetProps reads blur_rgba after this and replaces it when the key
		// is present.
		m_blurColour = Current().rgba;
		TakeTexts(1 + kBlurCopies, false);
	}
	else
	{
		m_smoother.reset();
		TakeTexts(1, false);
	}
}

void CTextElement::SetBlend(uint32_t checksum)
{
	m_blend = checksum;
	if (!m_texts.empty() && m_texts[0] != nullptr)
		m_texts[0]->SetBlend(checksum);
}

// Settings go to the main text and to its shadow alike; blur copies are not touched. An entry
// without an index applies to character 0, and each of angle, offset and scale is optional.
void CTextElement::ApplyCharInfo(const Script::CArray& entries)
{
	using namespace TextElementDetail;
	Vyn::CText* text = m_texts.empty() ? nullptr : m_texts[0];
	Vyn::CText* shadow = m_shadow && !m_shadowTexts.empty() ? m_shadowTexts[0] : nullptr;
	if (text == nullptr)
		return;
	text->SetString(m_string);
	if (entries.GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < entries.GetSize(); ++i)
	{
		const Script::CStruct* entry = entries.GetStructure(i);
		if (entry == nullptr)
			continue;
		int32_t index = 0;
		entry->GetInteger(kIndexKey, &index);
		float angle = 0.0f;
		float x = 0.0f;
		float y = 0.0f;
		for (Vyn::CText* target : {text, shadow})
		{
			if (target == nullptr)
				continue;
			// Angles arrive in degrees, so 90 becomes about 1.5708.
			if (entry->GetFloat(kRotAngleKey, &angle))
				target->SetCharRotation(index, angle * kDegreesToRadians);
			// Offsets lose their fraction: 2.9 becomes 2.
			if (entry->GetPair(kOffsetKey, &x, &y))
				target->SetCharOffset(index, static_cast<int>(x), static_cast<int>(y));
			if (entry->GetPair(kScaleKey, &x, &y))
				target->SetCharScale(index, x, y);
		}
	}
}

// The order carries meaning. Font and spacing come before the text, which is measured as it is
// set; blur comes before blur_rgba because switching it on resets that colour; char_info comes
// after blur and shadow because those exchange the pooled texts it writes to.
bool CTextElement::SetProps(Script::CStruct* props)
{
	using namespace TextElementDetail;
	CScreenElement::SetProps(props);
	uint32_t blend = NameChecksum("blend");
	if (props != nullptr)
	{
		uint32_t font = 0;
		if (props->GetChecksum(kFontKey, &font))
			SetFont(font);
		int32_t spacing = 0;
		if (props->GetInteger(kFontSpacingKey, &spacing))
			SetFontSpacing(spacing);
		std::u16string text;
		if (ReadTextString(*props, kTextKey, &text))
			SetText(text);
		props->GetChecksum(kBlendKey, &blend);
	}
	// Applied on every call: a call without the key resets the mode.
	SetBlend(blend);
	if (props == nullptr)
	{
		ApplyClipWindow();
		return true;
	}
	if (props->ContainsFlag(kBlurEffectFlag))
		SetBlurEffect(true);
	if (props->ContainsFlag(kNoBlurEffectFlag))
		SetBlurEffect(false);
	SRGBA colour;
	if (ReadRGBA(*props, kBlurRgbaKey, &colour, 255))
		m_blurColour = colour;
	float x = 0.0f;
	float y = 0.0f;
	if (props->GetPair(kShadowOffsKey, &x, &y))
		SetShadowOffset(x, y);
	if (props->ContainsFlag(kShadowFlag))
		SetShadow(true);
	if (props->ContainsFlag(kNoShadowFlag))
		SetShadow(false);
	if (ReadRGBA(*props, kShadowRgbaKey, &colour, 255))
		m_shadowColour = colour;
	m_locks.ReadFlags(*props);
	Script::CArray* charInfo = nullptr;
	if (props->GetArray(kCharInfoKey, &charInfo) && charInfo != nullptr)
		ApplyCharInfo(*charInfo);
	ApplyClipWindow();
	return true;
}

bool CTextElement::Concatenate(std::u16string_view text)
{
	// The length is checked on the untranslated addition: 120 stored characters take 6 more but
	// not 7, and a refusal leaves the text unchanged. Two empty strings are refused as well.
	const std::size_t length = m_string.size() + text.size();
	if (length < 1 || length > 126)
		return false;
	std::u16string joined = m_string;
	joined.append(text);
	SetText(joined);
	return true;
}

bool CTextElement::Backspace()
{
	if (m_string.empty())
		return false;
	// The text is kept as translated: cut it without translating again.
	DropLastTextCharacter(m_string);
	FitToText();
	return true;
}

bool CTextElement::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace TextElementDetail;
	Script::CStruct* result = script != nullptr ? script->GetParams() : nullptr;
	switch (name)
	{
	case kTextGetString:
		if (result == nullptr)
			return false;
		result->AddLocalString(kStringKey, m_string.c_str());
		return true;
	case kTextConcatenate:
	{
		std::u16string text;
		if (params == nullptr || !ReadTextString(*params, kTextKey, &text))
			return false;
		return Concatenate(text);
	}
	case kTextBackspace:
		return Backspace();
	case kTextGetLength:
		if (result == nullptr)
			return false;
		result->AddInteger(kLengthKey, GetLength());
		return true;
	default:
		return CScreenElement::CallMemberFunction(name, params, script);
	}
}

// Serves the main text, shadows and blur copies, which differ only in the arguments. The pivot
// follows the sign of the justification, not its amount: for a width of 80 at scale 2 it lies at
// 0, 80 or 160 for negative, zero and positive.
void CTextElement::PlaceText(Vyn::CText& text, float x, float y, uint32_t colour, bool colourLock, float priority,
                             float scaleX, float scaleY, bool hidden)
{
	const sElementProps& absolute = Absolute();
	const float width = GetWidth() * scaleX;
	const float height = GetHeight() * scaleY;
	const SPair just = GetJust();
	text.SetKeepAlpha(m_locks.keepAlpha);
	text.SetPivot(just.x < 0.0f ? 0.0f : (just.x > 0.0f ? width : width * 0.5f),
	              just.y < 0.0f ? 0.0f : (just.y > 0.0f ? height : height * 0.5f));
	text.SetFont(m_font.font);
	text.SetPos(x, y);
	text.SetColour(colour, colourLock);
	text.SetRotation(absolute.rot);
	text.SetScale(scaleX, scaleY);
	text.SetString(m_string);
	text.SetSpacing(m_fontSpacing, 0);
	text.SetHidden(hidden);
	text.SetPriority(priority, GetDepth());
}

void CTextElement::SetMorph(const Script::CStruct* params)
{
	CScreenElement::SetMorph(params);
	SetBlurTargets(params);
}

// Also called directly by the text block, which hands each line its own targets without morphing
// the line element itself.
void CTextElement::SetBlurTargets(const Script::CStruct* params)
{
	if (m_smoother != nullptr && params != nullptr)
		m_smoother->SetTargets(params);
}

void CTextElement::Draw()
{
	using namespace TextElementDetail;
	if (m_texts.empty())
		return;
	Vyn::CText* text = m_texts[0];
	Vyn::CText* shadow = m_shadow && !m_shadowTexts.empty() ? m_shadowTexts[0] : nullptr;
	const bool hidden = IsHidden();
	// A text emptied (set to "" or backspaced away) must not leave its last string on screen: its texts are
	// hidden like those of a hidden element.
	if ((hidden && m_count != 0) || m_string.empty())
	{
		for (const std::vector<Vyn::CText*>* texts : {&m_texts, &m_shadowTexts})
			for (Vyn::CText* each : *texts)
				if (each != nullptr)
					each->SetHidden(true);
		return;
	}
	// An element placed at a world point is hidden while that point is off screen.
	const uint32_t flags = GetFlags();
	const bool clipped = (flags & kFlagAnchored3D) != 0 && (flags & kFlagOffScreen3D) != 0;
	const sElementProps& absolute = Absolute();
	const float alpha = absolute.alpha;
	const float z = GetZPriority();
	if (text != nullptr)
		PlaceText(*text, absolute.pos.x, absolute.pos.y, PackColour(GetDrawColour()), m_locks.colourLock, z,
		          absolute.scale.x, absolute.scale.y, clipped);
	// The shadow's priority is 0.005 below its text, which puts it between the text and the first
	// blur copy at 0.01 below.
	if (shadow != nullptr)
		PlaceText(*shadow, absolute.pos.x + m_shadowOffset.x, absolute.pos.y + m_shadowOffset.y,
		          PackColour(WithAlpha(m_shadowColour, alpha)), true, z - 0.005f, absolute.scale.x, absolute.scale.y,
		          clipped);
	if (m_smoother == nullptr)
		return;
	// Reached only past the early return above, so the smoother is not stepped while the element
	// is hidden or its text is empty.
	m_smoother->Step();
	if (m_count < 2)
		return;
	const float width = GetWidth();
	const float height = GetHeight();
	for (int i = 1; i < m_count && i <= kBlurCopies; ++i)
	{
		// Copy i uses smoother entry i - 1, as index 0 of m_texts is the text itself.
		const sElementProps& entry = m_smoother->GetEntry(i - 1);
		const float scaleX = absolute.scale.x * entry.scale.x;
		const float scaleY = absolute.scale.y * entry.scale.y;
		// Keeps a scaled copy centred on the text. With width 100, element scale 1 and entry scale
		// 2, x drops by 50, half the extra width. An entry offset is subtracted, so a positive one
		// moves the copy towards lower x.
		const float x = absolute.pos.x + width * absolute.scale.x / 2.0f -
		                (entry.scale.x * width / 2.0f + entry.pos.x) * absolute.scale.x;
		const float y = absolute.pos.y + height * absolute.scale.y / 2.0f -
		                (entry.scale.y * height / 2.0f + entry.pos.y) * absolute.scale.y;
		// Each further copy drops by 0.01 and its shadow by another 0.005, so shadows fall between
		// copies: 0.015 for the first copy's shadow, ahead of 0.02 for the second copy.
		const float priority = z - 0.01f * static_cast<float>(i);
		if (Vyn::CText* copy = m_texts[static_cast<std::size_t>(i)])
			PlaceText(*copy, x, y, PackColour(WithAlpha(m_blurColour, entry.alpha)), m_locks.colourLock, priority,
			          scaleX, scaleY, hidden);
		if (m_shadow && static_cast<std::size_t>(i) < m_shadowTexts.size())
		{
			if (Vyn::CText* copy = m_shadowTexts[static_cast<std::size_t>(i)])
				PlaceText(*copy, x + m_shadowOffset.x * scaleX, y + m_shadowOffset.y * scaleY,
				          PackColour(WithAlpha(m_shadowColour, alpha)), true, priority - 0.005f, scaleX, scaleY,
				          hidden);
		}
	}
}

} // namespace Front
