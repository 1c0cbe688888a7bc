// Vyn::CViewportManager: the entries, the screen modes and parameter sets
// read from the script data, destruction and reaping, and the queries.
#include "render/core/viewport_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/render_values.h"

namespace Vyn
{

namespace ViewportManagerDetail
{
namespace
{

// Keeps the viewports as entries sorted by priority, each with its own viewport, its children and
// its prepasses, and sets them up from script structures. A screen mode names viewports and their
// styles, a style gives rectangle, targets and field of view, and a property set switches flags,
// cameras and children. DestroyViewport only marks an entry; it stays in m_entries until
// ReapDestroyedViewports, SetScreenMode or Clear frees it, so lookups by id go through
// FindLiveEntry, which passes over marked ones. Viewport bits, the deactivated queue and the
// released-target ids are shared bookkeeping that FreeViewport and FreeEntry keep in step.
constexpr uint32_t kIdKey = Crc::NameChecksum("id");
constexpr uint32_t kViewportsKey = Crc::NameChecksum("viewports");
constexpr uint32_t kStyleKey = Crc::NameChecksum("style");
constexpr uint32_t kActiveKey = Crc::NameChecksum("active");
constexpr uint32_t kTrue = Crc::NameChecksum("true");
constexpr uint32_t kFalse = Crc::NameChecksum("false");
constexpr uint32_t kPrepassKey = Crc::NameChecksum("prepass");
// The key of the prepass index and the id given to prepass viewports are the same checksum; the
// build stops if either drifts.
static_assert(kActiveKey == 0xb4e103fdu && kPrepassKey == kPrepassViewportId);

// Parameter sets.
constexpr uint32_t kRectKey = Crc::NameChecksum("rect");
constexpr uint32_t kResolutionKey = Crc::NameChecksum("resolution");
constexpr uint32_t kWidthKey = Crc::NameChecksum("width");
constexpr uint32_t kHeightKey = Crc::NameChecksum("height");
constexpr uint32_t kTextureRectKey = 0x8f6816e4u;
constexpr uint32_t kSharedTargetsKey = 0x1c95916au;
constexpr uint32_t kFovMultiplierKey = 0x399a505au;

// Viewport properties known only by their checksums.
constexpr uint32_t kClearColourProperty = 0xdd093a32u;
constexpr uint32_t kClearDepthProperty = 0x1963425au;
constexpr uint32_t kMainViewProperty = 0x9905d0b1u;
constexpr uint32_t kBit40000Property = 0xb35860f3u;
constexpr uint32_t kRefractionProperty = 0xe169ab42u;
constexpr uint32_t kOwnCameraProperty = 0x7684bf26u;
constexpr uint32_t kSeparateCameraProperty = 0xef175d12u;
constexpr uint32_t kAddChildProperty = 0xa6ab6a49u;
constexpr uint32_t kWeatherProperty = 0xb65eebb2u;
constexpr uint32_t kRippleProperty = 0x3455ab78u;
constexpr uint32_t kPrepassProperty = 0x3e9a2940u;
constexpr uint32_t kPrepassDepthProperty = 0xb5ba407bu;
constexpr uint32_t kHoldProperty = 0x436e0be9u;

// The kinds of target, first match wins, and the modifiers.
struct STargetKind
{
	uint32_t name;
	uint32_t flags;
};
// Order matters: a style holding both depth_only and render_to_texture gets 0x100, because the
// search stops at the first hit.
constexpr STargetKind kTargetKinds[] = {
    {Crc::NameChecksum("depth_only"), 0x100},
    {Crc::NameChecksum("render_to_texture"), 0xa},
    {0xf9000edfu, 0xe},
    {0x3bf12238u, 0x40a},
    {0xf4618807u, 0x40e},
    {0x93eb6e76u, 0x1001},
};
constexpr uint32_t kDefaultTargetKind = 0x81;
constexpr uint32_t kNoSecondColourName = 0x38ddfe4au;
constexpr STargetKind kTargetModifiers[] = {
    {0xfb2ff73fu, 0x800},      {0x2fe5d506u, 0x200},      {0x69a684d1u, 0x20},
    {0x17719413u, 0x10000000}, {0xe0cc2138u, 0x80000000}, {0xc0520886u, 0x8000000},
};
constexpr uint32_t kHighBitName = 0x926241e9u;
constexpr uint32_t kOtherBitName = 0x6a705549u;

// A key with the value true or false: 1, 0, or -1 when absent.
int ReadBool(const Script::CStruct& properties, uint32_t key)
{
	uint32_t value = 0;
	// The third answer, -1, lets a caller leave a flag as it is when the script does not mention
	// it, while 0 clears it.
	if (!properties.GetChecksum(key, &value))
		return -1;
	// Anything but the checksum of true counts as false, not just the word false.
	return value == kTrue ? 1 : 0;
}

// For properties that act only when true; absent and false are the same here.
bool IsTrue(const Script::CStruct& properties, uint32_t key) { return ReadBool(properties, key) == 1; }

// Four numbers of an array.
bool ReadFloat4(const Script::CStruct& set, uint32_t key, float out[4])
{
	Script::CArray* array = nullptr;
	// A short array is refused before `out` is touched, and elements after the fourth are ignored.
	if (!set.GetArray(key, &array) || array == nullptr || array->GetSize() < 4)
		return false;
	// Scripts may write whole numbers, which make an integer array; those are read as integers and
	// converted.
	const bool integers = array->GetType() == Script::ESymbolType::Integer;
	for (uint32_t i = 0; i < 4; ++i)
		out[i] = integers ? static_cast<float>(array->GetInteger(i)) : array->GetFloat(i);
	return true;
}

// Four finite numbers of an array; an array holding a NaN or an infinity is
// refused (said with the style's name) and `out` keeps what it had.
bool ReadFiniteFloat4(const Script::CStruct& set, uint32_t key, uint32_t style, float out[4])
{
	// Read into a local copy first, so that an array with one bad value cannot leave `out` half
	// changed.
	float values[4];
	if (!ReadFloat4(set, key, values))
		return false;
	if (!std::all_of(values, values + 4, [](float value) { return std::isfinite(value); }))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "viewport style 0x%08x: a rectangle value is not a finite number; its default is used", style);
		return false;
	}
	std::copy(values, values + 4, out);
	return true;
}

// A pixel position or size of a style, within what a target can have (a
// product of finite values can still overflow, and infinity times 0 is NaN).
int32_t ToPixels(float value)
{
	// A NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
	// Infinities are caught by the clamp, and fractions are cut toward zero: 639.9 becomes 639.
	if (std::isnan(value))
		return 0;
	const float limit = static_cast<float>(kMaxViewportPixels);
	return static_cast<int32_t>(std::clamp(value, -limit, limit));
}

void SetFlag(CViewport& viewport, uint32_t flag, bool on)
{
	if (on)
		viewport.AddFlags(flag);
	else
		viewport.ClearFlags(flag);
}

// The viewport of an entry found, and the camera of a viewport found; null when nothing was found.
template <class Entry> CViewport* ViewportOf(const Entry* entry)
{
	return entry != nullptr ? entry->viewport.get() : nullptr;
}

Gfx::Camera* CameraOf(const CViewport* viewport) { return viewport != nullptr ? viewport->GetCamera() : nullptr; }

} // namespace
} // namespace ViewportManagerDetail

bool ReadViewportId(const Script::CStruct* params, uint32_t key, uint32_t& id)
{
	if (params == nullptr)
		return false;
	// An id may be written as a name or as a plain number. A negative number wraps when cast, so
	// -1 becomes 0xffffffff.
	if (params->GetChecksum(key, &id))
		return true;
	int32_t number = 0;
	if (!params->GetInteger(key, &number))
		return false;
	id = static_cast<uint32_t>(number);
	return true;
}

const Script::CStruct* CViewportScriptGlobals::GetScreenData() { return Script::GetStructure(kScreenDataGlobal); }

uint32_t CViewportScriptGlobals::GetChecksumGlobal(uint32_t name) { return Script::GetChecksum(name); }

float CViewportScriptGlobals::GetFloatGlobal(uint32_t name) { return Script::GetFloat(name); }

// Picks one base value from the kinds and then ORs bits onto it from the style and from the
// viewport's flags. A render_to_texture style on a ripple-map viewport gives 0xa | 0x2000 =
// 0x200a.
uint32_t ViewportTargetFlags(const Script::CStruct& set, uint32_t viewportFlags)
{
	using namespace ViewportManagerDetail;
	uint32_t flags = kDefaultTargetKind;
	for (const STargetKind& kind : kTargetKinds)
	{
		if (set.ContainsFlag(kind.name))
		{
			flags = kind.flags;
			break;
		}
	}
	// Of the base values only the default holds 0x80, so this turns 0x81 into 0x01 and leaves the
	// other kinds unchanged.
	if (set.ContainsFlag(kNoSecondColourName))
		flags &= ~0x80u;
	for (const STargetKind& modifier : kTargetModifiers)
	{
		if (set.ContainsFlag(modifier.name))
			flags |= modifier.flags;
	}
	// These three read the viewport's flags as they are at the call. A flag that ApplyProperties
	// adds later counts here when the parameters are next applied.
	if ((viewportFlags & kViewportRippleMap) != 0)
		flags |= 0x2000;
	if ((viewportFlags & kViewportWeather) != 0)
		flags |= 0x4000;
	if ((viewportFlags & kViewportOcclusion) != 0)
		flags |= 0x8000;
	// With both names present the first wins, and this step adds 0x40000000 alone. The modifier
	// table can still have set 0x10000000 through a name of its own.
	if (set.ContainsFlag(kHighBitName))
		flags |= 0x40000000;
	else if (set.ContainsFlag(kOtherBitName))
		flags |= 0x10000000;
	return flags;
}

CViewportManager::CViewportManager(const SViewportServices& services) : m_services(services) {}

CViewportManager::~CViewportManager() { Clear(); }

// Entries go through FreeEntry before the vector is emptied, so their targets are released and the
// frame controller forgets them. The destructor relies on this, so the services must still be
// alive then. The ids noted on the way stay in m_targetsReleased for TakeTargetsReleased.
void CViewportManager::Clear()
{
	for (std::unique_ptr<SEntry>& entry : m_entries)
		FreeEntry(*entry);
	m_entries.clear();
	m_deactivatedCount = 0;
	m_usedBits = 0;
}

// Looks the style up afresh on each call and keeps no pointer into the script data. Null means no
// screen data, no style table or no such style, and callers then fall back to defaults.
const Script::CStruct* CViewportManager::FindStyle(uint32_t key) const
{
	const Script::CStruct* data = m_services.script.GetScreenData();
	Script::CStruct* styles = nullptr;
	Script::CStruct* set = nullptr;
	if (data == nullptr || !data->GetStructure(kStylesKey, &styles) || styles == nullptr ||
	    !styles->GetStructure(key, &set))
		return nullptr;
	return set;
}

const Script::CStruct* CViewportManager::FindScreenMode(uint32_t mode) const
{
	using namespace ViewportManagerDetail;
	const Script::CStruct* data = m_services.script.GetScreenData();
	Script::CArray* modes = nullptr;
	if (data == nullptr || !data->GetArray(kScreenModesKey, &modes) || modes == nullptr ||
	    modes->GetType() != Script::ESymbolType::Structure)
		return nullptr;
	for (uint32_t i = 0; i < modes->GetSize(); ++i)
	{
		const Script::CStruct* candidate = modes->GetStructure(i);
		uint32_t id = 0;
		// The id must really be present: without the first test a mode lacking one would match a
		// search for 0.
		if (candidate != nullptr && candidate->GetChecksum(kIdKey, &id) && id == mode)
			return candidate;
	}
	return nullptr;
}

bool CViewportManager::FindModeViewport(const Script::CStruct* mode, uint32_t id, uint32_t& style, bool& active) const
{
	using namespace ViewportManagerDetail;
	Script::CArray* viewports = nullptr;
	if (mode == nullptr || !mode->GetArray(kViewportsKey, &viewports) || viewports == nullptr ||
	    viewports->GetType() != Script::ESymbolType::Structure)
		return false;
	for (uint32_t i = 0; i < viewports->GetSize(); ++i)
	{
		const Script::CStruct* described = viewports->GetStructure(i);
		uint32_t describedId = 0;
		if (!ReadViewportId(described, kIdKey, describedId) || describedId != id)
			continue;
		// SetScreenMode passes the same variables for one entry after another, so a description
		// without a style must reset the value left by the previous entry. When nothing matches,
		// both outputs keep what they had, and the return value has to be checked.
		style = 0;
		described->GetChecksum(kStyleKey, &style);
		active = IsTrue(*described, kActiveKey);
		return true;
	}
	return false;
}

void CViewportManager::InitViewports()
{
	using namespace ViewportManagerDetail;
	const Script::CStruct* data = m_services.script.GetScreenData();
	if (data == nullptr)
		return;
	data->GetChecksum(kDefaultScreenModeKey, &m_screenMode);
	const Script::CStruct* mode = FindScreenMode(m_screenMode);
	Script::CArray* initial = nullptr;
	if (!data->GetArray(kInitialViewportsKey, &initial) || initial == nullptr ||
	    initial->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < initial->GetSize(); ++i)
	{
		const Script::CStruct* description = initial->GetStructure(i);
		uint32_t id = 0;
		if (description == nullptr)
			continue;
		ReadViewportId(description, kIdKey, id);
		// The first description of an id wins; later ones, and ids that already have a live entry,
		// are skipped. A description without an id counts as id 0.
		if (FindLiveEntry(id) != nullptr)
			continue;
		int32_t priority = 0;
		description->GetInteger(kViewportPriorityKey, &priority);
		uint32_t style = 0;
		bool active = false;
		// The result can be ignored because both outputs were preset: a viewport that the mode
		// does not name starts with style 0 and inactive, and MakeEntry then applies no parameters
		// to it.
		FindModeViewport(mode, id, style, active);
		std::unique_ptr<SEntry> entry =
		    MakeEntry(id, style, priority, active, kViewportInitial | (active ? kViewportActive : 0u));
		// The reference outlives the move, since the vector takes over the pointer and the entry
		// itself stays where it is. Properties come after Insert because adding a child looks the
		// parent up by id in m_entries.
		SEntry& made = *entry;
		Insert(std::move(entry));
		ApplyProperties(made, description);
	}
}

uint32_t CViewportManager::ViewportName(uint32_t id)
{
	// Ids from 32 up are taken as names already. A small one is turned into text: id 2 asks for
	// the script global "Viewport2_name" and, if that is 0, uses the checksum of "Viewport2".
	if (id >= 32)
		return id;
	char text[32];
	std::snprintf(text, sizeof text, "Viewport%u_name", id);
	const uint32_t name = m_services.script.GetChecksumGlobal(Crc::NameChecksum(text));
	if (name != 0)
		return name;
	std::snprintf(text, sizeof text, "Viewport%u", id);
	return Crc::NameChecksum(text);
}

// Hands out the lowest free bit: with 1, 2 and 8 in use the next is 4. When none is free the
// result is 0, and the viewport works without a bit.
uint32_t CViewportManager::AllocViewportBit()
{
	for (uint32_t i = 0; i < kViewportBitCount; ++i)
	{
		const uint32_t bit = 1u << i;
		if ((m_usedBits & bit) == 0)
		{
			m_usedBits |= bit;
			return bit;
		}
	}
	return 0;
}

// Makes an entry but does not insert it, so the caller decides where it lives; AddPrepassViewport
// keeps just the viewport. The flags are set before the style is applied because the target flags
// are partly worked out from them. With `apply` false the style key is stored and no targets are
// made.
std::unique_ptr<CViewportManager::SEntry> CViewportManager::MakeEntry(uint32_t id, uint32_t key, int32_t priority,
                                                                      bool apply, uint32_t flags)
{
	using namespace ViewportManagerDetail;
	// These are the style's numbers unscaled; ApplyViewportParams later replaces them with pixels
	// if the style is applied.
	SViewportRect rect;
	if (const Script::CStruct* set = FindStyle(key))
	{
		float values[4];
		if (ReadFloat4(*set, kRectKey, values))
			rect = {values[0], values[1], values[2], values[3]};
	}
	auto entry = std::make_unique<SEntry>();
	entry->viewport = m_services.factory.Create(rect);
	entry->id = id;
	entry->key = key;
	entry->priority = priority;
	CViewport& viewport = *entry->viewport;
	viewport.SetFlags(flags);
	viewport.SetName(ViewportName(id));
	viewport.SetBit(AllocViewportBit());
	ApplyScreenModeViewport(*entry, key, apply);
	return entry;
}

void CViewportManager::Insert(std::unique_ptr<SEntry> entry)
{
	const int32_t priority = entry->priority;
	// Stops at the first strictly higher priority, so equals keep their order of insertion: a new
	// 5 put into 0, 5, 9 lands between 5 and 9. Everything that counts or searches entries by
	// position depends on this order.
	const auto after = std::find_if(m_entries.begin(), m_entries.end(),
	                                [priority](const std::unique_ptr<SEntry>& e) { return e->priority > priority; });
	m_entries.insert(after, std::move(entry));
}

// Works out the rectangle in pixels, then creates the targets, then passes the flags on. The
// style's rectangle is in fractions of the screen: {0, 0, 1, 1} at resolution 0.5 on a 1280 by 720
// screen gives 640 by 360. A missing style behaves like an empty one and covers the whole screen.
void CViewportManager::ApplyViewportParams(CViewport& viewport, uint32_t key)
{
	using namespace ViewportManagerDetail;
	const Script::CStruct* set = FindStyle(key);
	Script::CStruct empty;
	const Script::CStruct& params = set != nullptr ? *set : empty;
	const uint32_t targetFlags = ViewportTargetFlags(params, viewport.GetFlags());

	// The style is script data: a value that is not a finite number is
	// refused for its default, and every pixel value is kept within what a
	// target can have before it becomes an integer.
	float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
	ReadFiniteFloat4(params, kRectKey, key, rect);
	float scale = 1.0f;
	if (params.GetFloat(kResolutionKey, &scale) && !std::isfinite(scale))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "viewport style 0x%08x: the resolution is not a finite number; 1 is used", key);
		scale = 1.0f;
	}
	const float screenWidth = m_services.values.GetScreenWidth();
	const float screenHeight = m_services.values.GetScreenHeight();
	int32_t width = ToPixels(scale * (rect[2] * screenWidth));
	int32_t height = ToPixels(scale * (rect[3] * screenHeight));
	// An explicit width or height is in pixels and replaces the computed one without the
	// resolution scale. The clamp has to follow, since the script may give any integer; a negative
	// one becomes 0.
	params.GetInteger(kWidthKey, &width);
	params.GetInteger(kHeightKey, &height);
	width = std::clamp(width, 0, kMaxViewportPixels);
	height = std::clamp(height, 0, kMaxViewportPixels);
	const int32_t x = ToPixels(scale * (rect[0] * screenWidth));
	const int32_t y = ToPixels(scale * (rect[1] * screenHeight));
	viewport.SetRect(
	    {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)});

	// Unlike the main rectangle, this one is in pixels and is not scaled. By default it covers the
	// viewport's size from 0, 0.
	float texture[4] = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
	if (ReadFiniteFloat4(params, kTextureRectKey, key, texture))
		for (float& value : texture)
			value = static_cast<float>(ToPixels(value));
	viewport.SetTextureRect({texture[0], texture[1], texture[2], texture[3]});

	CViewport* share = nullptr;
	uint32_t shareId = 0;
	// The lookup sees live entries already in the list, so a viewport to share with must have been
	// inserted before this one is set up. An unknown id leaves `share` null.
	if (params.GetChecksum(kSharedTargetsKey, &shareId))
		share = FindViewport(shareId);

	const STargetRect targetRect{texture[0], texture[1], texture[2], texture[3]};
	viewport.CreateTargets(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, targetFlags, share,
	                       &targetRect);
	// The flags have not changed, but the targets are new, so they are passed on again.
	viewport.ApplyFlags(viewport.GetFlags());
}

void CViewportManager::ApplyScreenModeViewport(SEntry& entry, uint32_t key, bool apply)
{
	using namespace ViewportManagerDetail;
	// Stored even when nothing is applied, so the entry still records the style that the mode
	// chose for it.
	entry.key = key;
	if (!apply)
		return;
	CViewport& viewport = *entry.viewport;
	ApplyViewportParams(viewport, key);
	for (size_t i = 0; i < entry.children.size(); ++i)
		ApplyViewportParams(*entry.children[i], i == 0 ? kFirstChildStyle : kLaterChildStyle);
	// The multiplier scales the script's global field of view: 0.5 on a global of 72 sets 36. A
	// style without the key leaves it at 1.
	if (Gfx::Camera* camera = viewport.GetCamera())
	{
		float multiplier = 1.0f;
		if (const Script::CStruct* set = FindStyle(key))
			set->GetFloat(kFovMultiplierKey, &multiplier);
		camera->SetHorizontalAngle(multiplier * m_services.script.GetFloatGlobal(kCameraFovGlobal));
	}
}

// Applies a property set in a fixed order, where later steps may override earlier ones. Properties
// that are absent leave their flags alone, so a set can change one thing and keep the rest.
void CViewportManager::ApplyProperties(SEntry& entry, const Script::CStruct* properties)
{
	using namespace ViewportManagerDetail;
	if (properties == nullptr)
		return;
	CViewport* target = entry.viewport.get();
	int32_t prepass = 0;
	// With this key the whole set goes to one prepass, chosen by index, instead of the entry's
	// viewport. An index out of range drops the set, so nothing reaches the wrong viewport.
	if (properties->GetInteger(kPrepassKey, &prepass))
	{
		if (prepass < 0 || static_cast<size_t>(prepass) >= entry.prepasses.size())
			return;
		target = entry.prepasses[static_cast<size_t>(prepass)].get();
	}
	CViewport& viewport = *target;
	if (const int active = ReadBool(*properties, kActiveKey); active >= 0)
		SetFlag(viewport, kViewportActive, active == 1);
	// The sense is reversed: the script says whether to clear, while the flag says not to. True
	// removes the flag and false sets it; the depth property below works the same way.
	if (const int clear = ReadBool(*properties, kClearColourProperty); clear >= 0)
		SetFlag(viewport, kViewportNoColourClear, clear == 0);
	if (const int clear = ReadBool(*properties, kClearDepthProperty); clear >= 0)
		SetFlag(viewport, kViewportNoDepthClear, clear == 0);
	if (const int main = ReadBool(*properties, kMainViewProperty); main >= 0)
		SetFlag(viewport, kViewportMainView, main == 1);
	if (const int bit = ReadBool(*properties, kBit40000Property); bit >= 0)
		SetFlag(viewport, kViewportProperty40000, bit == 1);
	// Refraction copies need the full-quality path.
	if (const int refraction = ReadBool(*properties, kRefractionProperty); refraction >= 0)
		SetFlag(viewport, kViewportRefraction, refraction == 1 && !m_sm20Path);
	if (const int own = ReadBool(*properties, kOwnCameraProperty); own == 1)
	{
		viewport.AddFlags(kViewportOwnCamera);
		// A separate camera is made here and owned by the viewport, which deletes one it owned
		// before. Without this property the viewport is marked and keeps the camera it has.
		if (IsTrue(*properties, kSeparateCameraProperty))
		{
			viewport.AddFlags(kViewportCameraKinds);
			viewport.SetOwnedCamera(MakeCamera());
		}
	}
	else if (own == 0)
	{
		// Only a camera that the viewport owns is deleted; a borrowed one stays in place.
		if (viewport.HasFlags(kViewportOwnCamera))
			viewport.DeletePendingCamera();
		viewport.ClearFlags(kViewportCameraKinds);
	}
	// Children hang on the entry's own viewport, so a set aimed at a prepass adds none. Each set
	// with this property adds another child. Under an inactive viewport the child gets no
	// parameters until ApplyScreenModeViewport runs with `apply` true.
	if (IsTrue(*properties, kAddChildProperty) && !m_sm20Path && target == entry.viewport.get())
		AddChildViewport(entry.id, viewport.IsActive());
	if (IsTrue(*properties, kWeatherProperty))
		viewport.AddFlags(kViewportWeather | kViewportOcclusion);
	if (IsTrue(*properties, kRippleProperty))
		viewport.AddFlags(kViewportRippleMap);
	if (IsTrue(*properties, kPrepassProperty))
		viewport.AddFlags(kViewportPrepass);
	if (IsTrue(*properties, kPrepassDepthProperty))
		viewport.AddFlags(kViewportPrepassDepth);
	// Comes after the active property, so a set that asks for both ends up held and inactive.
	if (IsTrue(*properties, kHoldProperty))
	{
		viewport.ClearFlags(kViewportActive);
		viewport.AddFlags(kViewportHeld);
	}
	viewport.ApplyFlags(viewport.GetFlags());
}

// The returned pointer is owned by the entry and ends when the entry is freed. An id already in
// use is not refused, and lookups then return whichever live entry comes first in priority order.
CViewport* CViewportManager::CreateViewport(uint32_t id, uint32_t key, int32_t priority,
                                            const Script::CStruct* properties)
{
	std::unique_ptr<SEntry> entry = MakeEntry(id, key, priority, true, kViewportActive);
	SEntry& made = *entry;
	Insert(std::move(entry));
	ApplyProperties(made, properties);
	return made.viewport.get();
}

void CViewportManager::SetViewportProperties(uint32_t id, const Script::CStruct* properties)
{
	if (properties == nullptr)
		return;
	if (SEntry* entry = FindLiveEntry(id))
		ApplyProperties(*entry, properties);
}

CViewport* CViewportManager::AddPrepassViewport(uint32_t parentId, uint32_t key)
{
	SEntry* parent = FindLiveEntry(parentId);
	if (parent == nullptr)
		return nullptr;
	// MakeEntry does the full setup, but only its viewport is kept; the temporary entry goes with
	// its key, so the style is applied this once. The returned pointer stays valid while more
	// prepasses are added, because the vector holds pointers, and ends with
	// RemovePrepassViewports.
	std::unique_ptr<SEntry> made =
	    MakeEntry(kPrepassViewportId, key, 0, true, kViewportActive | kViewportPrepass | kViewportPrepassDepth);
	parent->prepasses.push_back(std::move(made->viewport));
	return parent->prepasses.back().get();
}

void CViewportManager::RemovePrepassViewports(uint32_t id)
{
	SEntry* entry = FindLiveEntry(id);
	if (entry == nullptr)
		return;
	for (std::unique_ptr<CViewport>& prepass : entry->prepasses)
	{
		prepass->AddFlags(kViewportDestroyed);
		prepass->ClearFlags(kViewportActive);
		// Prepasses are freed at once, without the wait that a destroyed entry gets. FreeViewport
		// leaves a null pointer behind, hence the clear after the loop.
		FreeViewport(prepass);
	}
	entry->prepasses.clear();
}

bool CViewportManager::PrepassViewportExists(uint32_t id) const
{
	const SEntry* entry = FindEntry(id);
	return entry != nullptr && !entry->prepasses.empty();
}

CViewport* CViewportManager::AddChildViewport(uint32_t parentId, bool apply)
{
	SEntry* parent = FindLiveEntry(parentId);
	if (parent == nullptr)
		return nullptr;
	auto child = m_services.factory.Create(SViewportRect{});
	// The first child draws shadow map 0, later ones map 1.
	child->SetFlags(kViewportChild | kViewportChildEntry | (parent->children.empty() ? 0u : kViewportShadowMap1));
	child->SetName(ViewportName(kChildViewportId));
	child->SetBit(AllocViewportBit());
	child->SetOwnedCamera(MakeCamera());
	if (apply)
		ApplyViewportParams(*child, parent->children.empty() ? kFirstChildStyle : kLaterChildStyle);
	CViewport& parentViewport = *parent->viewport;
	parentViewport.AddFlags(kViewportHasChildren);
	// The parent gathers its children's bits: 4 for the first and 8 for the second make 12. The
	// child is pushed last, because the tests above use the empty list to tell the first child
	// from later ones.
	parentViewport.SetChildBits(parentViewport.GetChildBits() | child->GetBit());
	parent->children.push_back(std::move(child));
	return parent->children.back().get();
}

void CViewportManager::QueueDeactivated(CViewport& viewport)
{
	// The queue has a fixed size. When it is full the viewport is destroyed all the same, but it
	// is missing from TakeDeactivated and only counted as refused.
	if (m_deactivatedCount == kDeactivatedQueueSize)
	{
		++m_refusedDeactivations;
		return;
	}
	m_deactivated[m_deactivatedCount++] = &viewport;
}

std::vector<CViewport*> CViewportManager::TakeDeactivated()
{
	// Hands over a copy and empties the queue. The pointers are borrowed: each is good until its
	// viewport is freed, and from here on FreeViewport can no longer withdraw it.
	std::vector<CViewport*> taken(m_deactivated.begin(), m_deactivated.begin() + m_deactivatedCount);
	m_deactivatedCount = 0;
	return taken;
}

// One note per id: without a frame that takes the list (no render core) it
// does not grow with every screen-mode switch.
void CViewportManager::QueueTargetsReleased(uint32_t id)
{
	if (std::find(m_targetsReleased.begin(), m_targetsReleased.end(), id) == m_targetsReleased.end())
		m_targetsReleased.push_back(id);
}

std::vector<uint32_t> CViewportManager::TakeTargetsReleased() { return std::exchange(m_targetsReleased, {}); }

void CViewportManager::DestroyViewport(uint32_t id)
{
	// A marked entry is not found again, so a second call with the same id does nothing, unless a
	// newer entry has taken the id.
	SEntry* entry = FindLiveEntry(id);
	if (entry == nullptr)
		return;
	for (size_t i = 0; i < entry->children.size(); ++i)
	{
		CViewport& child = *entry->children[i];
		// The first child's camera goes when the child is freed; later ones
		// drop theirs now.
		if (i != 0)
			child.SetCamera(nullptr);
		child.ClearFlags(kViewportActive);
		child.AddFlags(kViewportDestroyed);
		QueueDeactivated(child);
		FreeViewportBit(child.GetBit());
		// The bit is free for a new viewport from now on, though this child lives on for a while.
		// Setting it to 0 keeps FreeViewport from later giving back a bit that someone else holds
		// by then.
		child.SetBit(0);
	}
	// Must run before the destroyed flag is set below, because it finds the entry by id and would
	// not see a marked one.
	RemovePrepassViewports(id);
	CViewport& viewport = *entry->viewport;
	viewport.ClearFlags(kViewportActive);
	viewport.AddFlags(kViewportDestroyed);
	QueueDeactivated(viewport);
	viewport.DeletePendingCamera();
	FreeViewportBit(viewport.GetBit());
	viewport.SetBit(0);
	// Starts the wait: the viewport stays allocated until enough presents have gone by, while its
	// own camera is already gone.
	entry->destroyTime = m_services.presents.GetPresentCount();
}

void CViewportManager::FreeViewport(std::unique_ptr<CViewport>& viewport)
{
	if (viewport == nullptr)
		return;
	// A queued viewport must not outlive its place in the queue.
	auto* const end = m_deactivated.begin() + m_deactivatedCount;
	// Closes the gap and keeps the order: with A, B, C queued, freeing B leaves A, C and a count
	// of 2.
	auto* const kept = std::remove(m_deactivated.begin(), end, viewport.get());
	m_deactivatedCount = static_cast<uint32_t>(kept - m_deactivated.begin());
	FreeViewportBit(viewport->GetBit());
	// The frame controller is told while the viewport is still whole, before its targets and then
	// the object go.
	if (m_services.frames != nullptr)
		m_services.frames->ForgetViewport(*viewport);
	viewport->ReleaseTargets();
	viewport.reset();
}

// Afterwards entry.viewport is null, while lookups dereference it unchecked. The entry must
// therefore be erased before anything searches m_entries again.
void CViewportManager::FreeEntry(SEntry& entry)
{
	for (std::unique_ptr<CViewport>& prepass : entry.prepasses)
		FreeViewport(prepass);
	for (std::unique_ptr<CViewport>& child : entry.children)
		FreeViewport(child);
	FreeViewport(entry.viewport);
	entry.prepasses.clear();
	entry.children.clear();
	QueueTargetsReleased(entry.id);
}

void CViewportManager::ReapDestroyedViewports()
{
	const uint64_t now = m_services.presents.GetPresentCount();
	for (auto it = m_entries.begin(); it != m_entries.end();)
	{
		SEntry& entry = **it;
		if (!entry.viewport->HasFlags(kViewportDestroyed))
		{
			++it;
			continue;
		}
		// An entry destroyed at present 100 is freed at the first call where the count has reached
		// 100 plus kViewportReapFrames.
		if (now - entry.destroyTime >= kViewportReapFrames)
		{
			FreeEntry(entry);
			it = m_entries.erase(it);
			continue;
		}
		// While it waits, the viewport may have been given another camera to own; that one is
		// deleted without waiting for the entry.
		entry.viewport->DeletePendingCamera();
		++it;
	}
}

// Runs in three passes: release the old targets, free the marked entries, then apply the new
// styles. Releasing first means that no named viewport still holds old targets when the first new
// ones are made. Viewports that the mode does not name keep their targets, style and active state.
void CViewportManager::SetScreenMode(uint32_t mode)
{
	using namespace ViewportManagerDetail;
	m_screenMode = mode;
	const Script::CStruct* description = FindScreenMode(mode);
	uint32_t style = 0;
	bool active = false;
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		if (entry->viewport->HasFlags(kViewportDestroyed) || !FindModeViewport(description, entry->id, style, active))
			continue;
		entry->viewport->ReleaseTargets();
		for (const std::unique_ptr<CViewport>& child : entry->children)
			child->ReleaseTargets();
		QueueTargetsReleased(entry->id);
	}
	for (auto it = m_entries.begin(); it != m_entries.end();)
	{
		// Marked entries go now, whatever is left of their wait, so the last pass needs no test
		// for them.
		if ((*it)->viewport->HasFlags(kViewportDestroyed))
		{
			FreeEntry(**it);
			it = m_entries.erase(it);
		}
		else
			++it;
	}
	if (description != nullptr)
		description->GetPair(kResolutionConstantsKey, &m_resolutionConstants[0], &m_resolutionConstants[1]);
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		if (!FindModeViewport(description, entry->id, style, active))
			continue;
		// A viewport that the mode names as inactive just records its style; the targets released
		// in the first pass are not made again.
		ApplyScreenModeViewport(*entry, style, active);
		SetFlag(*entry->viewport, kViewportActive, active);
	}
}

CViewportManager::SEntry* CViewportManager::FindLiveEntry(uint32_t id)
{
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		// An id can be in the list twice, once marked and waiting and once made anew; skipping the
		// marked one returns the new entry.
		if (entry->id == id && !entry->viewport->HasFlags(kViewportDestroyed))
			return entry.get();
	}
	return nullptr;
}

const CViewportManager::SEntry* CViewportManager::FindEntry(uint32_t id) const
{
	// The cast only lets the const lookup share FindLiveEntry, which changes nothing; the result
	// is const again.
	return const_cast<CViewportManager*>(this)->FindLiveEntry(id);
}

CViewport* CViewportManager::FindViewport(uint32_t id) const
{
	return ViewportManagerDetail::ViewportOf(FindEntry(id));
}

Gfx::Camera* CViewportManager::GetViewportCamera(uint32_t id) const
{
	return ViewportManagerDetail::CameraOf(FindViewport(id));
}

const CViewportManager::SEntry* CViewportManager::FindActiveEntry(uint32_t index) const
{
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		// The index counts down on active entries alone. With active, inactive, active and index
		// 1, the first lowers it to 0, the second leaves it, and the third is returned.
		if (entry->viewport->IsActive() && index-- == 0)
			return entry.get();
	}
	return nullptr;
}

uint32_t CViewportManager::GetNumActiveViewports() const
{
	return static_cast<uint32_t>(std::count_if(
	    m_entries.begin(), m_entries.end(), [](const std::unique_ptr<SEntry>& e) { return e->viewport->IsActive(); }));
}

CViewport* CViewportManager::GetActiveViewport(uint32_t index) const
{
	return ViewportManagerDetail::ViewportOf(FindActiveEntry(index));
}

Gfx::Camera* CViewportManager::GetActiveViewportCamera(uint32_t index) const
{
	return ViewportManagerDetail::CameraOf(GetActiveViewport(index));
}

uint32_t CViewportManager::GetNumActiveSubViewports(uint32_t index) const
{
	const SEntry* entry = FindActiveEntry(index);
	// The index picks an active entry, but its children are counted whether or not they are active
	// themselves.
	return entry != nullptr ? static_cast<uint32_t>(entry->children.size()) : 0;
}

CViewport* CViewportManager::GetActiveSubViewport(uint32_t index, uint32_t child) const
{
	const SEntry* entry = FindActiveEntry(index);
	return entry != nullptr && child < entry->children.size() ? entry->children[child].get() : nullptr;
}

uint32_t CViewportManager::GetNumActivePrepassViewports(uint32_t index) const
{
	const SEntry* entry = FindActiveEntry(index);
	return entry != nullptr ? static_cast<uint32_t>(entry->prepasses.size()) : 0;
}

CViewport* CViewportManager::GetActivePrepassViewport(uint32_t index, uint32_t prepass) const
{
	const SEntry* entry = FindActiveEntry(index);
	return entry != nullptr && prepass < entry->prepasses.size() ? entry->prepasses[prepass].get() : nullptr;
}

CViewport* CViewportManager::GetPrepassViewport(uint32_t id, uint32_t prepass) const
{
	// Goes by id and not by active index, so an inactive viewport's prepasses are found too.
	const SEntry* entry = FindEntry(id);
	return entry != nullptr && prepass < entry->prepasses.size() ? entry->prepasses[prepass].get() : nullptr;
}

Gfx::Camera* CViewportManager::GetCurrentCamera() const
{
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		const CViewport& viewport = *entry->viewport;
		// The first match in priority order wins, and it need not be active.
		if (!viewport.HasFlags(kViewportCameraKinds) && viewport.GetCamera() != nullptr)
			return viewport.GetCamera();
	}
	return nullptr;
}

Gfx::Camera* CViewportManager::GetClosestCamera(bool includeAll, const Mth::Vector& position, float* distance,
                                                float* squaredDistance) const
{
	Gfx::Camera* closest = nullptr;
	float best = 0.0f;
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		const CViewport& viewport = *entry->viewport;
		if (!viewport.IsActive() || viewport.HasFlags(kViewportCameraKinds) || viewport.GetCamera() == nullptr ||
		    (!includeAll && !viewport.HasFlags(kViewportMainView)))
			continue;
		const Mth::Vector& at = viewport.GetCamera()->GetPos();
		const float dx = at.x - position.x;
		const float dy = at.y - position.y;
		const float dz = at.z - position.z;
		const float squared = dx * dx + dy * dy + dz * dz;
		// The null test lets the first candidate in whatever its distance, as `best` starts at 0.
		// On a tie the earlier entry stays.
		if (closest == nullptr || squared < best)
		{
			closest = viewport.GetCamera();
			best = squared;
		}
	}
	// The outputs are written only when a camera was found, so callers must check the result
	// first. An offset of 3, 4, 0 gives 25 squared and 5 as the distance; the root is taken once,
	// at the end.
	if (closest != nullptr)
	{
		if (squaredDistance != nullptr)
			*squaredDistance = best;
		if (distance != nullptr)
			*distance = std::sqrt(best);
	}
	return closest;
}

bool CViewportManager::IsSphereVisibleInAnyViewport(const Mth::Vector& centre, float radius, uint32_t extraFlags) const
{
	const uint32_t wanted = extraFlags | kViewportActive;
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		const CViewport& viewport = *entry->viewport;
		if (!viewport.HasFlags(wanted) || viewport.HasFlags(kViewportCameraKinds))
			continue;
		// Besides the viewport itself only the last child is asked, so a sphere outside the
		// camera's view still counts if that child sees it.
		if (viewport.IsSphereVisible(centre, radius) ||
		    (!entry->children.empty() && entry->children.back()->IsSphereVisible(centre, radius)))
			return true;
	}
	return false;
}

void CViewportManager::DestroyCamera(std::unique_ptr<Gfx::Camera> camera)
{
	if (camera == nullptr)
		return;
	// Kept as a plain pointer because the move below empties `camera`, while later viewports must
	// still be compared with it. If no live viewport shows the camera, `camera` still owns it and
	// deletes it on return.
	const Gfx::Camera* given = camera.get();
	// The first live viewport that shows the camera (an entry's, a prepass or a child) keeps it until it goes; every
	// other viewport that shows it lets it go now, so none draws through it after its keeper deleted it.
	auto visit = [&](CViewport& viewport)
	{
		if (viewport.GetCamera() != given)
			return;
		// A non-null `camera` means that no keeper has been found yet. SetOwnedCamera recognises
		// the camera it already shows and takes ownership without deleting it.
		if (camera != nullptr && !viewport.HasFlags(kViewportDestroyed))
			viewport.SetOwnedCamera(std::move(camera));
		else
			viewport.SetCamera(nullptr);
	};
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		visit(*entry->viewport);
		for (const std::unique_ptr<CViewport>& prepass : entry->prepasses)
			visit(*prepass);
		for (const std::unique_ptr<CViewport>& child : entry->children)
			visit(*child);
	}
}

bool CViewportManager::IsCameraUsed(const Gfx::Camera* camera) const
{
	// Looks at the entries' own viewports; a camera shown just by a prepass or a child counts as
	// unused here.
	return camera != nullptr &&
	       std::any_of(m_entries.begin(), m_entries.end(),
	                   [camera](const std::unique_ptr<SEntry>& e) { return e->viewport->GetCamera() == camera; });
}

uint32_t CViewportManager::GetNumMainViews() const
{
	// Counts by the flag alone, so inactive entries and marked ones still waiting to be freed are
	// included.
	return static_cast<uint32_t>(std::count_if(m_entries.begin(), m_entries.end(),
	                                           [](const std::unique_ptr<SEntry>& e)
	                                           { return e->viewport->HasFlags(kViewportMainView); }));
}

uint32_t CViewportManager::GetNumActiveMainViews() const
{
	return static_cast<uint32_t>(std::count_if(m_entries.begin(), m_entries.end(),
	                                           [](const std::unique_ptr<SEntry>& e) {
		                                           return e->viewport->HasFlags(kViewportMainView) &&
		                                                  e->viewport->IsActive();
	                                           }));
}

uint32_t CViewportManager::GetNumInactiveViewports() const
{
	uint32_t count = 0;
	// Asks for one index after another until none is left, so the count always agrees with what
	// GetInactiveViewport returns.
	while (GetInactiveViewport(count) != nullptr)
		++count;
	return count;
}

CViewport* CViewportManager::GetInactiveViewport(uint32_t index) const
{
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		if (!entry->viewport->HasFlags(kViewportActive | kViewportDestroyed) && index-- == 0)
			return entry->viewport.get();
	}
	return nullptr;
}

void CViewportManager::SetScreenAngle(float degrees)
{
	constexpr float kHalfDegreeToRadian = 0.008726646f;
	m_screenAngle = degrees;
	const float angle = degrees == 0.0f ? m_screen.baseScreenAngle : degrees;
	// An angle of 0 means the default and gives a scale of 1. Otherwise the scale is the ratio of
	// the half-angle tangents: 90 degrees against a base of 72 gives 1 / 0.7265, about 1.376. The
	// base must not be 0 then, as its tangent is the divisor.
	m_screen.fovScale = degrees == 0.0f ? 1.0f
	                                    : std::tan(angle * kHalfDegreeToRadian) /
	                                          std::tan(m_screen.baseScreenAngle * kHalfDegreeToRadian);
	// The new scale is stored before the cameras are told to update. Inactive viewports are passed
	// over, so their cameras are not updated here.
	for (const std::unique_ptr<SEntry>& entry : m_entries)
	{
		if (entry->viewport->IsActive() && entry->viewport->GetCamera() != nullptr)
			entry->viewport->GetCamera()->UpdateFov();
	}
}

} // namespace Vyn
