// Text objects, their pool and the debug strings; the text item's fields and clone (its drawing is in
// text_draw.cpp).
#include "render/scene/text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/effect_pass_state.h"

namespace VynXenon
{

SText::SText(CDraw2DList& owner, float newPriority) : SDraw2D(owner, newPriority, true) {}

SText::SText(const SText& source, CDraw2DList& owner, const char16_t* copiedString)
    : SDraw2D(source, owner), font(source.font), charTable(source.charTable), string(copiedString), x(source.x),
      y(source.y), scaleX(source.scaleX), scaleY(source.scaleY), pivotX(source.pivotX), pivotY(source.pivotY),
      rotation(source.rotation), colour{source.colour[0], source.colour[1], source.colour[2], source.colour[3]},
      colourLock(source.colourLock), keepAlpha(source.keepAlpha), spacing(source.spacing)
{
}

SDraw2D* SText::Clone() const
{
	// The clone carries its own copy of the string, right behind it in the per-frame buffer: the text may take
	// another string (or give its buffer back) before the frame is drawn.
	const std::size_t length = string != nullptr ? std::char_traits<char16_t>::length(string) : 0;
	// One block holds the item, the characters and the terminator: a string of 5 adds 12 bytes to
	// the size of SText. A null string is cloned as an empty one.
	const auto bytes = static_cast<uint32_t>(sizeof(SText) + (length + 1) * sizeof(char16_t));
	void* memory = list.Alloc2DItem(bytes, alignof(SText));
	if (memory == nullptr)
		return nullptr;
	auto* copied = reinterpret_cast<char16_t*>(static_cast<uint8_t*>(memory) + sizeof(SText));
	if (length != 0)
		std::memcpy(copied, string, length * sizeof(char16_t));
	copied[length] = u'\0';
	// Built in place in the list's memory, so the clone isn't freed with delete.
	return new (memory) SText(*this, list, copied);
}

void SText::TakeResources(const SDraw2D& source)
{
	SDraw2D::TakeResources(source);
	// The cast is unchecked: source has to be an SText.
	const auto& text = static_cast<const SText&>(source);
	font = text.font;
	charTable = text.charTable;
}

} // namespace VynXenon

namespace Vyn
{

namespace TextDetail
{
namespace
{

constexpr float kUnitsPerOne = 16384.0f;

// Turns a value into 16-bit fixed point with 16384 for one: 1.5 becomes 24576. The range runs from
// -2 to just under 2, and the clamp holds larger values at the limit, where the narrowing cast
// could not represent them.
int16_t ToUnits(float value)
{
	const float units = value * kUnitsPerOne;
	return static_cast<int16_t>(std::clamp(units, -32768.0f, 32767.0f));
}

} // namespace
} // namespace TextDetail

// ---- CText

VynXenon::SCharAdjust* CText::CharAdjust(int index)
{
	// An index outside the table gives null, and the setters then change nothing.
	if (index < 0 || index >= static_cast<int>(VynXenon::kTextChars))
		return nullptr;
	// The table is made on first use, so texts without per-character changes don't carry one. The
	// setters call ApplyProperties afterwards, which is what hands a new table to the item.
	if (m_charTable == nullptr)
		m_charTable = std::make_unique<VynXenon::CharTable>();
	return &(*m_charTable)[static_cast<std::size_t>(index)];
}

void CText::SetCharOffset(int index, int x, int y)
{
	VynXenon::SCharAdjust* adjust = CharAdjust(index);
	if (adjust == nullptr)
		return;
	// Clamped before narrowing: 40000 is stored as 32767 instead of wrapping to a negative offset.
	adjust->x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
	adjust->y = static_cast<int16_t>(std::clamp(y, -32768, 32767));
	ApplyProperties();
}

void CText::SetCharScale(int index, float x, float y)
{
	VynXenon::SCharAdjust* adjust = CharAdjust(index);
	if (adjust == nullptr)
		return;
	adjust->scaleX = TextDetail::ToUnits(x);
	adjust->scaleY = TextDetail::ToUnits(y);
	ApplyProperties();
}

void CText::SetCharRotation(int index, float radians)
{
	VynXenon::SCharAdjust* adjust = CharAdjust(index);
	if (adjust == nullptr)
		return;
	adjust->rotation = TextDetail::ToUnits(radians);
	ApplyProperties();
}

void CText::SetHidden(bool hidden)
{
	m_hidden = hidden ? 1 : 0;
	ApplyHidden();
}

void CText::SetFont(CFont* font)
{
	m_font = font;
	ApplyProperties();
}

void CText::SetString(std::u16string_view text)
{
	// The buffer has a fixed size and is rewritten in place, so the item's pointer stays good from
	// one string to the next.
	if (m_string == nullptr)
		m_string = std::make_unique<std::array<char16_t, VynXenon::kTextChars>>();
	// A string may end early at a terminator.
	const std::size_t end = std::min(text.find(u'\0'), text.size());
	// One place is kept for the terminator, so longer strings are cut at kTextChars - 1
	// characters.
	const std::size_t length = std::min(end, VynXenon::kTextChars - 1);
	std::copy_n(text.data(), length, m_string->data());
	(*m_string)[length] = u'\0';
	ApplyProperties();
}

// The view looks straight into the text's own buffer: the next SetString changes what it shows,
// and FreeBuffers leaves it dangling. Without a buffer it is empty.
std::u16string_view CText::GetString() const
{
	return m_string != nullptr ? std::u16string_view(m_string->data()) : std::u16string_view();
}

void CText::SetPos(float x, float y)
{
	m_x = x;
	m_y = y;
	ApplyProperties();
}

void CText::SetPivot(float x, float y)
{
	m_pivotX = x;
	m_pivotY = y;
	ApplyProperties();
}

void CText::SetScale(float x, float y)
{
	m_scaleX = x;
	m_scaleY = y;
	ApplyProperties();
}

void CText::SetRotation(float radians)
{
	m_rotation = radians;
	ApplyProperties();
}

// Takes its own path to the item, as ApplyProperties doesn't pass on priority or depth.
void CText::SetPriority(float priority, float depth)
{
	m_priority = priority;
	m_depth = depth;
	ApplyPriority();
}

void CText::SetColour(uint32_t colour, bool colourLock)
{
	// The lowest byte goes to channel 0: 0xAABBCCDD is stored as 0xDD, 0xCC, 0xBB, 0xAA.
	for (int channel = 0; channel < 4; ++channel)
		m_colour[channel] = static_cast<uint8_t>(colour >> (8 * channel));
	m_colourLock = colourLock ? 1 : 0;
	ApplyProperties();
}

void CText::SetBlend(uint32_t checksum)
{
	m_blend = checksum;
	ApplyProperties();
}

void CText::SetKeepAlpha(bool keepAlpha)
{
	m_keepAlpha = keepAlpha ? 1 : 0;
	ApplyProperties();
}

void CText::SetSpacing(int spacing, int secondValue)
{
	m_spacing = spacing;
	m_secondSpacing = secondValue;
	ApplyProperties();
}

void CText::SetWindow(const CWindow2D* window)
{
	m_window = window;
	ApplyWindow();
}

void CText::FreeBuffers()
{
	m_string.reset();
	m_charTable.reset();
	// The item must not keep pointing at the freed buffers.
	ApplyProperties();
}

// ---- CXboxText

CXboxText::CXboxText(VynXenon::CDraw2DList& list) : CText(nullptr), m_item(list, 0.0f) {}

void CXboxText::ApplyHidden() { m_item.SetHidden(m_hidden != 0); }

// Copies the stored properties into the item in one go, whichever of them changed. The item gets
// bare pointers to the string and the character table, which the text owns, so this has to run
// whenever either is made or freed.
void CXboxText::ApplyProperties()
{
	if (m_font != nullptr)
		m_item.font = m_font;
	m_item.string = m_string != nullptr ? m_string->data() : nullptr;
	m_item.spacing = m_spacing;
	m_item.pivotX = m_pivotX;
	m_item.pivotY = m_pivotY;
	m_item.charTable = m_charTable.get();
	m_item.rotation = m_rotation;
	// The text stores the blend as a checksum, and it is translated to a mode only here.
	m_item.blend = static_cast<int32_t>(GetBlendMode(m_blend));
	m_item.x = m_x;
	m_item.y = m_y;
	m_item.scaleX = m_scaleX;
	m_item.scaleY = m_scaleY;
	std::copy_n(m_colour, 4, m_item.colour);
	m_item.colourLock = m_colourLock;
	m_item.keepAlpha = m_keepAlpha;
}

void CXboxText::ApplyPriority()
{
	m_item.SetPriority(m_priority);
	m_item.SetDepth(m_depth);
}

void CXboxText::ApplyWindow() { m_item.window = m_window; }

// ---- CDebugStrings

bool CDebugStrings::QueueString(const CFont& font, std::u16string_view text, float x, float y, float scaleX,
                                float scaleY, float rotation, uint32_t colour)
{
	// The limit also protects the reserve below: as long as the count stays within it,
	// emplace_back doesn't reallocate and move the strings.
	if (m_current.size() >= kDebugStringCount)
	{
		++m_refused;
		return false;
	}
	// Room for the whole turn at once: an item points into its string, which must not move (a short string lives
	// inside its record).
	if (m_current.capacity() < kDebugStringCount)
		m_current.reserve(kDebugStringCount);
	SQueued& queued = m_current.emplace_back();
	// The text is copied up to its first terminator, so the caller's characters need not outlive
	// the call.
	queued.text.assign(text.substr(0, std::min(text.find(u'\0'), text.size())));
	queued.item = std::make_unique<VynXenon::SText>(m_list, 0.0f);
	VynXenon::SText& item = *queued.item;
	item.font = &font;
	item.string = queued.text.c_str();
	item.x = x;
	item.y = y;
	item.scaleX = scaleX;
	item.scaleY = scaleY;
	item.rotation = rotation;
	for (int channel = 0; channel < 4; ++channel)
		item.colour[channel] = static_cast<uint8_t>(colour >> (8 * channel));
	// Shown last, once the item's fields are filled in.
	item.SetHidden(false);
	return true;
}

// Keeps the strings of the turn just built until the next call, and destroys those of the turn
// before. Refusals are reported here as one count for the turn rather than one message per string.
void CDebugStrings::OnBuildEnd()
{
	if (m_refused != 0)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "debug strings: %zu already queued this frame; %zu more refused", kDebugStringCount, m_refused);
	m_refused = 0;
	// The records move with their buffer: the items' strings stay where they are.
	m_previous = std::move(m_current);
	// A moved-from vector is only sure to be valid, so it is emptied explicitly before the next
	// turn fills it.
	m_current.clear();
}

// ---- CTextPool

CTextPool::~CTextPool()
{
	// The list must not keep a pointer to a listener about to be destroyed, but a listener set by
	// someone else is left in place.
	if (m_debugStrings != nullptr && m_list.GetBuildEndListener() == m_debugStrings.get())
		m_list.SetBuildEndListener(nullptr);
}

// Makes all texts up front; a second call is refused until ReleasePool has succeeded. From here on
// m_free holds the index of exactly those texts whose free flag is true, and Take and Give have to
// change both together.
bool CTextPool::CreatePool(int count, bool debugStrings)
{
	if (m_created)
		return false;
	// A negative count makes an empty pool, which still counts as created.
	const auto texts = static_cast<std::size_t>(std::max(count, 0));
	m_texts.clear();
	m_texts.reserve(texts);
	m_free.clear();
	m_free.reserve(texts);
	for (std::size_t index = 0; index < texts; ++index)
	{
		m_texts.push_back({std::make_unique<CXboxText>(m_list), true});
		// The first text made is the first taken.
		m_free.push_back(texts - 1 - index);
	}
	if (debugStrings)
	{
		m_debugStrings = std::make_unique<CDebugStrings>(m_list);
		m_list.SetBuildEndListener(m_debugStrings.get());
	}
	m_created = true;
	return true;
}

bool CTextPool::ReleasePool()
{
	// The sizes differ while a text is out. Destroying the pool then would leave its user with a
	// dangling pointer, so nothing is released.
	if (m_free.size() != m_texts.size())
	{
		Core::LogOnce(Core::LogChannel::Zub, "text pool release while out", Core::LogLevel::Warning,
		              "text pool: %zu texts are still out; the pool is kept", m_texts.size() - m_free.size());
		return false;
	}
	// Unregistered before the reset below destroys the listener.
	if (m_debugStrings != nullptr && m_list.GetBuildEndListener() == m_debugStrings.get())
		m_list.SetBuildEndListener(nullptr);
	m_debugStrings.reset();
	m_free.clear();
	m_texts.clear();
	m_created = false;
	return true;
}

// Compares addresses only and doesn't follow the pointer, so Give can ask about a text that isn't
// from this pool.
CTextPool::SPooled* CTextPool::Find(const CText* text)
{
	for (SPooled& pooled : m_texts)
	{
		if (pooled.text.get() == text)
			return &pooled;
	}
	return nullptr;
}

CText* CTextPool::Take()
{
	if (!m_created)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "text pool", "no text is taken");
		return nullptr;
	}
	if (m_free.empty())
	{
		Core::LogOnce(Core::LogChannel::Zub, "text pool empty", Core::LogLevel::Warning,
		              "text pool: all %zu texts are in use; a text is left out", m_texts.size());
		return nullptr;
	}
	// The free list works as a stack, so the text given back last is taken first. It comes hidden
	// and without a string, but position, scale, colour and font remain from its former user and
	// have to be set again.
	SPooled& pooled = m_texts[m_free.back()];
	m_free.pop_back();
	pooled.free = false;
	pooled.text->SetHidden(true);
	return pooled.text.get();
}

bool CTextPool::Give(CText* text)
{
	// Giving back null counts as success, so the result of a failed Take can be passed in
	// unchecked.
	if (text == nullptr)
		return true;
	SPooled* pooled = Find(text);
	// A text given back twice is refused: its index would stand twice in m_free, and two users
	// would later share one text.
	if (pooled == nullptr || pooled->free)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "text pool: a text given back is not out of this pool; it is refused");
		return false;
	}
	// Hidden before its buffers go, so the item isn't left visible without a string.
	text->SetHidden(true);
	text->FreeBuffers();
	pooled->free = true;
	// The texts lie in one contiguous vector, so the distance from its start is the index.
	m_free.push_back(static_cast<std::size_t>(pooled - m_texts.data()));
	return true;
}

} // namespace Vyn
