/*
 * Implements the tree node that screen elements are built on: property parsing, morphs, parent
 * links and the per-frame update. Setters write a target set, MorphStep carries the current set
 * toward it, and ComputeAbsolute combines the current set with the parent's absolute set for
 * drawing. Update does this from parent to child, because a child reads its parent's finished
 * absolute set. Locking and unlocking launch events whose handlers may destroy elements, so code
 * that goes on afterwards holds weak pointers and tests them.
 */
#include "frontend/screen_element.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"

namespace Front
{

using Crc::literals::operator""_crc;

namespace ScreenElementDetail
{
namespace
{

constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kDegreesToRadians = 0.017453292f;
// Added to every rotation that is set, so that a set rotation never equals 0 exactly.
constexpr float kRotationBias = 0.001f;
// Screen coordinates beyond this are treated as off screen for a 3D anchor.
constexpr float kScreenLimit = 3276.75f;

// Keys known only by checksum.
constexpr uint32_t kAnchorNoScaleFlag = 0x1cc71dff;
constexpr uint32_t kAbsoluteRotationFlag = 0x1f2c6e1d;
constexpr uint32_t kPassThroughFlag = 0x22c205dd;
constexpr uint32_t kGameClockFlag = 0x5224e231;
constexpr uint32_t kRealClockFlag = 0xbaf9fc59;

// Takes radians. A quarter turn takes (1, 0) to (0, 1).
SPair Rotate(SPair v, float angle)
{
	const float c = std::cos(angle);
	const float s = std::sin(angle);
	return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// A side name of a justification array: left/top -1, right/bottom 1, anything else 0.
float SideValue(uint32_t name)
{
	if (name == "left"_crc || name == "top"_crc)
		return -1.0f;
	if (name == "right"_crc || name == "bottom"_crc)
		return 1.0f;
	return 0.0f;
}

// A pair, or the x and y of a vector.
bool GetPosPair(const Script::CStruct& props, uint32_t key, SPair* out)
{
	if (props.GetPair(key, &out->x, &out->y))
		return true;
	Mth::Vector vector;
	if (!props.GetVector(key, &vector))
		return false;
	*out = {vector.x, vector.y};
	return true;
}

// A float for both axes, or a pair.
bool GetScalePair(const Script::CStruct& props, uint32_t key, SPair* out)
{
	if (props.GetPair(key, &out->x, &out->y))
		return true;
	float value = 0.0f;
	if (!props.GetFloat(key, &value))
		return false;
	*out = {value, value};
	return true;
}

// The walk starts at the element itself, so its own flag counts as well as those above it.
bool AnyAncestorHas(const CScreenElement* element, uint32_t flag)
{
	for (; element != nullptr; element = element->GetParent())
		if ((element->GetFlags() & flag) != 0)
			return true;
	return false;
}

// Device 2 gives 4. A number outside 0 to 31 gives no bit, which also avoids an undefined shift.
uint32_t DeviceBit(int32_t device) { return device >= 0 && device < 32 ? (1u << device) : 0u; }

int16_t Thousandths(float value)
{
	// Truncated toward zero; clamped so that a huge skew cannot overflow the 16-bit store.
	const float scaled = std::clamp(value * 1000.0f, -32768.0f, 32767.0f);
	// clamp lets a NaN through, and converting one to an integer is undefined, so it is caught
	// here. A value of 1.5 is stored as 1500.
	return std::isnan(scaled) ? int16_t{0} : static_cast<int16_t>(scaled);
}

} // namespace
} // namespace ScreenElementDetail

// Needs an integer array of three or four values and clamps them to 0 to 255, so 300 becomes 255.
// On failure the output is untouched. A missing fourth value is filled in with alphaOfThree.
bool ReadRGBA(const Script::CStruct& props, uint32_t key, SRGBA* out, uint8_t alphaOfThree)
{
	Script::CArray* array = nullptr;
	if (!props.GetArray(key, &array) || array->GetType() != Script::ESymbolType::Integer)
		return false;
	const uint32_t size = array->GetSize();
	if (size != 3 && size != 4)
		return false;
	const auto byte = [&](uint32_t i) { return static_cast<uint8_t>(std::clamp(array->GetInteger(i), 0, 255)); };
	*out = {byte(0), byte(1), byte(2), size == 4 ? byte(3) : alphaOfThree};
	return true;
}

// Accepts a pair, two side names or two numbers; left and bottom give (-1, 1). On both axes -1 is
// the near edge, 0 the centre and 1 the far edge. On failure the output is untouched, so callers
// keep the value they had.
bool GetJustification(const Script::CStruct& props, uint32_t key, SPair* out)
{
	if (props.GetPair(key, &out->x, &out->y))
		return true;
	Script::CArray* array = nullptr;
	if (!props.GetArray(key, &array) || array->GetSize() != 2)
		return false;
	if (array->GetType() == Script::ESymbolType::Name)
	{
		*out = {ScreenElementDetail::SideValue(array->GetChecksum(0).GetValue()),
		        ScreenElementDetail::SideValue(array->GetChecksum(1).GetValue())};
		return true;
	}
	if (array->GetType() == Script::ESymbolType::Float || array->GetType() == Script::ESymbolType::Integer)
	{
		*out = {array->GetFloat(0), array->GetFloat(1)};
		return true;
	}
	return false;
}

CScreenElement::CScreenElement(IElementOwner& owner) : m_owner(owner), m_morph(owner.Clock())
{
	// Makes the first Update run a morph step and compose the absolute set, even if no property
	// was set.
	SetFlag(kFlagPropsChanged, true);
}

CScreenElement::~CScreenElement()
{
	// Detached without unlocking the parent: a dying element launches no events. The children stay alive and
	// registered, out of the tree.
	UnlinkFromParent();
	// Unlinking the first child makes its sibling the first, so the loop ends when the list is
	// empty.
	while (CScreenElement* child = GetFirstChild())
		child->UnlinkFromParent();
	// Scripts waiting for this morph would otherwise wait on an element that no longer exists.
	m_morph.ReleaseWaiters();
}

// ---- Properties

SElementPropsRecord CScreenElement::ParseProps(const Script::CStruct* props)
{
	// Collects what the script passed without changing the element; SetProperties applies it. The
	// has flags tell an absent key from one that was given a zero.
	SElementPropsRecord record;
	if (props == nullptr)
		return record;
	const Script::CStruct& p = *props;
	record.object = ParsePropsRecord(props);

	record.hasPos = ScreenElementDetail::GetPosPair(p, "pos"_crc, &record.pos);
	record.hasPos3D = p.GetVector("pos3D"_crc, &record.pos3D);
	record.hasZ3d = p.GetFloat("z3d"_crc, &record.z3d);
	record.anchorNoScale = p.ContainsFlag(ScreenElementDetail::kAnchorNoScaleFlag);
	record.hasDims = p.GetPair("dims"_crc, &record.dims.x, &record.dims.y);
	if (p.HasComponentNamed("parent"_crc))
	{
		record.hasParent = true;
		record.parent = m_owner.ResolveElement(props, "parent"_crc);
	}
	int32_t device = 0;
	Script::CArray* devices = nullptr;
	if (p.GetInteger("exclusive_device"_crc, &device))
	{
		record.hasExclusiveDevice = true;
		record.exclusiveDevices = ScreenElementDetail::DeviceBit(device);
	}
	else if (p.GetArray("exclusive_device"_crc, &devices) && devices->GetType() == Script::ESymbolType::Integer)
	{
		record.hasExclusiveDevice = true;
		// The bits of the listed devices are combined: devices 0 and 2 give the mask 5.
		for (uint32_t i = 0; i < devices->GetSize(); ++i)
			record.exclusiveDevices |= ScreenElementDetail::DeviceBit(devices->GetInteger(i));
	}
	record.hasJust = GetJustification(p, "just"_crc, &record.just);
	// This key has no has flag: properties without it put the anchor back to the upper left.
	if (!GetJustification(p, "child_anchor"_crc, &record.childAnchor))
		record.childAnchor = {-1.0f, -1.0f};
	record.hasAlpha = p.GetFloat("alpha"_crc, &record.alpha);
	record.hasRGBA = ReadRGBA(p, "rgba"_crc, &record.rgba, 0);
	record.hasRotAngle = p.GetFloat("rot_angle"_crc, &record.rotAngle);
	record.relativeRotAngle = p.ContainsFlag("relative_rot_angle"_crc);
	record.hasSkew = p.GetPair("skew"_crc, &record.skew.x, &record.skew.y);
	record.hasScale = ScreenElementDetail::GetScalePair(p, "scale"_crc, &record.scale);
	record.relativeScale = p.ContainsFlag("relative_scale"_crc);
	record.absoluteRotation = p.ContainsFlag(ScreenElementDetail::kAbsoluteRotationFlag);
	record.flipH = p.ContainsFlag("flip_h"_crc);
	record.flipV = p.ContainsFlag("flip_v"_crc);
	record.preserveFlip = p.ContainsFlag("preserve_flip"_crc);
	record.hasZPriority = p.GetFloat("z_priority"_crc, &record.zPriority);
	record.notFocusable = p.ContainsFlag("not_focusable"_crc);
	record.focusable = p.ContainsFlag("focusable"_crc);
	record.hasLocalId = p.GetChecksum("local_id"_crc, &record.localId);
	record.pause = p.ContainsFlag("pause"_crc);
	record.unpause = p.ContainsFlag("unpause"_crc);
	record.blockEvents = p.ContainsFlag("block_events"_crc);
	record.unblockEvents = p.ContainsFlag("unblock_events"_crc);
	record.hide = p.ContainsFlag("hide"_crc);
	record.unhide = p.ContainsFlag("unhide"_crc);
	record.hasPriority = p.GetInteger("priority"_crc, &record.priority);
	record.passThrough = p.ContainsFlag(ScreenElementDetail::kPassThroughFlag);
	record.gameClock = p.ContainsFlag(ScreenElementDetail::kGameClockFlag);
	record.realClock = p.ContainsFlag(ScreenElementDetail::kRealClockFlag);
	return record;
}

bool CScreenElement::SetProps(Script::CStruct* props)
{
	SetProperties(ParseProps(props));
	return true;
}

// Applies the record in a fixed order, since some steps build on earlier ones. Values are set
// instantly, so current and target agree without a morph.
void CScreenElement::SetProperties(const SElementPropsRecord& record)
{
	if (record.hasPos)
		SetPos(record.pos.x, record.pos.y, true);
	if (record.hasPos3D)
		SetPos3D(record.pos3D, true);
	else if (record.hasZ3d)
		m_owner.DepthInFront(record.z3d, &m_depth);
	if (record.anchorNoScale)
		SetFlag(kFlagAnchorNoScale, true);
	if (record.hasDims)
		SetDims(record.dims.x, record.dims.y, true);
	// Joining a parent may run its unlock handlers, so the parent is reached through a weak
	// pointer afterwards. Its device mask is copied only if the element really became its child.
	if (record.parent != nullptr)
	{
		const Obj::CObjectPtr parent(record.parent);
		m_owner.SetParent(*this, record.parent);
		if (const CScreenElement* alive = parent.GetAs<CScreenElement>(); alive != nullptr && GetParent() == alive)
			m_exclusiveDevices = alive->m_exclusiveDevices;
	}
	// Applied after the parent's mask so that an explicit one wins.
	if (record.hasExclusiveDevice)
		m_exclusiveDevices = record.exclusiveDevices;
	// The position set above counts for the old justification, and SetJust then shifts it. With
	// dims 40 by 20, scale 1 and old justification (-1, -1), position (100, 100) becomes (120,
	// 110) for (0, 0), and the corner stays at (100, 100).
	if (record.hasJust)
		SetJust(record.just.x, record.just.y);
	m_childAnchor = record.childAnchor;
	if (record.hasAlpha)
		SetAlpha(record.alpha, true);
	if (record.hasRGBA)
		SetRGBA(record.rgba, true);
	if (record.hasRotAngle)
		SetRotation(record.rotAngle, record.relativeRotAngle, true);
	// The x skew changes sign on the way in, here and in SetMorph, so stored values have the
	// opposite sign to the script's.
	if (record.hasSkew)
		SetSkew(-record.skew.x, record.skew.y, true);
	if (record.hasScale)
		SetScale(record.scale.x, record.scale.y, record.relativeScale, true);
	if (record.absoluteRotation)
		SetFlag(kFlagAbsoluteRot, true);
	// Without preserve_flip a missing flip flag clears the flip; with it, the old state is kept.
	if (record.flipH || !record.preserveFlip)
		SetFlag(kFlagFlipH, record.flipH);
	if (record.flipV || !record.preserveFlip)
		SetFlag(kFlagFlipV, record.flipV);
	if (record.hasZPriority)
		SetZPriority(record.zPriority);
	if (record.notFocusable)
	{
		// Tested first so that repeated calls do not append the tag again.
		if (!HasTagFlag(kTagNotFocusable))
		{
			Script::CStruct flag;
			flag.AddChecksum(0, kTagNotFocusable);
			AppendTags(&flag);
		}
	}
	else if (record.focusable)
		RemoveTagFlag(kTagNotFocusable);
	if (record.hasLocalId)
		SetChecksumTag(kTagLocalId, record.localId);
	if (record.pause)
		SetFlag(kFlagPaused, true);
	// Not an else branch: with both flags given, unpause comes last and wins.
	if (record.unpause)
		SetFlag(kFlagPaused, false);
	if (record.blockEvents)
		SetFlag(kFlagBlockEvents, true);
	else if (record.unblockEvents)
		SetFlag(kFlagBlockEvents, false);
	if (record.hide)
		SetFlag(kFlagHidden, true);
	else if (record.unhide)
	{
		SetFlag(kFlagHidden, false);
		SetFlag(kFlagDrawDirty, true);
	}
	// Zero and negative priorities are ignored and do not take the element out of a group.
	if (record.hasPriority && record.priority > 0)
	{
		SetFlag(kFlagPriorityGroup, true);
		m_priority = static_cast<uint32_t>(record.priority);
	}
	if (record.passThrough)
		m_passThrough = 1;
	if (record.realClock)
		m_morph.SetGameClock(false);
	else if (record.gameClock)
		m_morph.SetGameClock(true);
	SetPropsFromRecord(record.object);
}

// Reports the current set, so a script that asks during a morph gets the values in between.
void CScreenElement::GetProperties(Script::CStruct* out)
{
	if (out == nullptr)
		return;
	out->AddFloat("alpha"_crc, m_current.alpha);
	Script::CArray rgba;
	rgba.SetSizeAndType(4, Script::ESymbolType::Integer);
	rgba.SetInteger(0, m_current.rgba.r);
	rgba.SetInteger(1, m_current.rgba.g);
	rgba.SetInteger(2, m_current.rgba.b);
	rgba.SetInteger(3, m_current.rgba.a);
	out->AddArray("rgba"_crc, &rgba);
	// Equal axes are returned as one float, otherwise as a pair; SetProps accepts both forms.
	if (m_current.scale.x == m_current.scale.y)
		out->AddFloat("scale"_crc, m_current.scale.x);
	else
		out->AddPair("scale"_crc, m_current.scale.x, m_current.scale.y);
	out->AddPair("pos"_crc, m_current.pos.x, m_current.pos.y);
	out->AddFloat("rot_angle"_crc, m_current.rot * ScreenElementDetail::kRadiansToDegrees);
	out->AddInteger("events_blocked"_crc, IsEventsBlocked() ? 1 : 0);
	out->AddFloat("z_priority"_crc, m_zPriority);
	Script::CArray just;
	just.SetSizeAndType(2, Script::ESymbolType::Float);
	just.SetFloat(0, m_just.x);
	just.SetFloat(1, m_just.y);
	out->AddArray("just"_crc, &just);
}

// ---- Morphs

void CScreenElement::SetMorph(const Script::CStruct* params)
{
	// A new morph starts from what is on screen, so interrupting one causes no jump.
	m_start = m_current;
	if (params == nullptr)
		return;
	const Script::CStruct& p = *params;
	SPair pos;
	Script::CStruct* posForm = nullptr;
	if (ScreenElementDetail::GetPosPair(p, "pos"_crc, &pos))
		SetPos(pos.x, pos.y, false);
	else if (p.GetStructure("pos"_crc, &posForm) && posForm->GetPair("pos"_crc, &pos.x, &pos.y))
	{
		bool valid = true;
		const CScreenElement* parent = GetParent();
		// Added to the target rather than the current position, so a relative move made during a
		// morph starts from where that morph was heading.
		if (posForm->ContainsFlag("relative"_crc))
			pos = {pos.x + m_target.pos.x, pos.y + m_target.pos.y};
		else if (posForm->ContainsFlag("proportional"_crc))
		{
			// A fraction of the parent's size: 0.5 in a parent 200 wide is 100.
			if (parent != nullptr)
				pos = {pos.x * parent->m_dims.x, pos.y * parent->m_dims.y};
		}
		else if (posForm->ContainsFlag("absolute"_crc) && parent != nullptr)
		{
			// A screen position into the parent's frame; a parent shrunk to nothing has no frame to go into.
			const sElementProps& frame = parent->m_absolute;
			// Undoes what ComputeAbsolute does: shift, then scale, then rotation. With the
			// parent's corner at 100, scale 2 and no rotation, screen position 300 becomes (300 -
			// 100) / 2 = 100.
			valid = frame.scale.x != 0.0f && frame.scale.y != 0.0f;
			if (valid)
				pos = ScreenElementDetail::Rotate(
				    {(pos.x - frame.upperLeft.x) / frame.scale.x, (pos.y - frame.upperLeft.y) / frame.scale.y},
				    -frame.rot);
		}
		if (valid)
			SetPos(pos.x, pos.y, false);
	}
	float alpha = 0.0f;
	if (p.GetFloat("alpha"_crc, &alpha))
		SetAlpha(alpha, false);
	SPair scale;
	if (ScreenElementDetail::GetScalePair(p, "scale"_crc, &scale))
		SetScale(scale.x, scale.y, p.ContainsFlag("relative_scale"_crc), false);
	float degrees = 0.0f;
	if (p.GetFloat("rot_angle"_crc, &degrees))
		SetRotation(degrees, p.ContainsFlag("relative_rot_angle"_crc), false);
	SRGBA rgba;
	if (ReadRGBA(p, "rgba"_crc, &rgba, 255))
		SetRGBA(rgba, false);
	SPair skew;
	if (p.GetPair("skew"_crc, &skew.x, &skew.y))
		SetSkew(-skew.x, skew.y, false);

	m_morph.InitFromStructure(params);
	// A morph without duration is finished at once, so the targets take effect here.
	if (m_morph.IsDone())
		m_current = m_target;
	// Starting a morph also resumes a paused element, otherwise the morph would stand still.
	SetFlag(kFlagPaused, false);
	MarkChanged();
}

bool CScreenElement::IsMorphing() { return (GetFlags() & kFlagPropsChanged) != 0 && !m_morph.IsDone(); }

void CScreenElement::MorphStep()
{
	m_morph.Update(IsPaused());
	if (m_morph.IsDone())
	{
		// Copying the target ends the morph on exact values, without rounding left over. Clearing
		// the flag then lets later updates skip this element until something changes.
		m_current = m_target;
		SetFlag(kFlagPropsChanged, false);
		return;
	}
	const float t = m_morph.Fraction();
	const auto lerp = [t](float a, float b) { return a + (b - a) * t; };
	const auto lerpPair = [&](SPair a, SPair b) { return SPair{lerp(a.x, b.x), lerp(a.y, b.y)}; };
	// Fractions are cut off: halfway from 0 to 255 gives 127.
	const auto lerpByte = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(lerp(a, b)); };
	m_current.pos = lerpPair(m_start.pos, m_target.pos);
	m_current.scale = lerpPair(m_start.scale, m_target.scale);
	m_current.alpha = lerp(m_start.alpha, m_target.alpha);
	m_current.rot = lerp(m_start.rot, m_target.rot);
	for (int i = 0; i < 2; ++i)
		m_current.skew[i] = static_cast<int16_t>(lerp(m_start.skew[i], m_target.skew[i]));
	m_current.rgba = {lerpByte(m_start.rgba.r, m_target.rgba.r), lerpByte(m_start.rgba.g, m_target.rgba.g),
	                  lerpByte(m_start.rgba.b, m_target.rgba.b), lerpByte(m_start.rgba.a, m_target.rgba.a)};
	// The corner is worked out from the blended position, scale and rotation, because blending two
	// corners would drift during a rotation.
	ComputeUpperLeft(m_current);
}

// ---- Setters

void CScreenElement::ComputeUpperLeft(sElementProps& set) const
{
	// Distance from the corner to the justification point, before rotation. Dims 100 by 40 at
	// scale 1 and justification (0, 0) give (50, 20), so position (200, 100) without rotation puts
	// the corner at (150, 80).
	const SPair extent{(m_just.x + 1.0f) / 2.0f * m_dims.x * set.scale.x,
	                   (m_just.y + 1.0f) / 2.0f * m_dims.y * set.scale.y};
	const SPair offset = ScreenElementDetail::Rotate(extent, set.rot);
	set.upperLeft = {set.pos.x - offset.x, set.pos.y - offset.y};
}

// Shared path of the setters for one field. A new value becomes the target and the morph start is
// taken from the current value; instant also moves current and start, which leaves nothing to
// blend. Fields that affect the corner pass placed. Setting an unchanged value marks nothing, so
// repeated calls cost no update.
template <typename T> void CScreenElement::MorphTo(T sElementProps::*field, const T& value, bool instant, bool placed)
{
	bool changed = false;
	if (m_target.*field != value)
	{
		m_start.*field = m_current.*field;
		m_target.*field = value;
		if (placed)
			ComputeUpperLeft(m_target);
		changed = true;
	}
	if (instant && m_current.*field != value)
	{
		m_current.*field = m_start.*field = value;
		changed = true;
	}
	if (changed)
		MarkChanged();
}

void CScreenElement::SetPos(float x, float y, bool instant)
{
	MorphTo(&sElementProps::pos, SPair{x, y}, instant, true);
}

void CScreenElement::SetPos3D(const Mth::Vector& pos, bool instant)
{
	MorphTo(&sElementProps::pos3D, pos, instant, false);
	// From now on Update projects the point anew, and the parent's frame no longer applies to this
	// element.
	SetFlag(kFlagAnchored3D, true);
}

void CScreenElement::SetDims(float w, float h, bool explicitDims)
{
	// Dimensions are outside the morphed set and change at once. The explicit flag is stored even
	// when the size is the same, because menus use it to decide whether they may resize freely.
	if (m_dims != SPair{w, h})
	{
		m_dims = {w, h};
		ComputeUpperLeft(m_target);
		MarkChanged();
	}
	SetFlag(kFlagExplicitDims, explicitDims);
}

void CScreenElement::SetJust(float x, float y)
{
	if (m_just == SPair{x, y})
		return;
	// Keeps the upper-left corner where it is: the position moves to the new justification point.
	const SPair offset = ScreenElementDetail::Rotate(
	    {(x - m_just.x) / 2.0f * m_dims.x * m_current.scale.x, (y - m_just.y) / 2.0f * m_dims.y * m_current.scale.y},
	    m_current.rot);
	// Current and target move by the same offset, so the remaining distance of a running morph
	// stays the same.
	m_current.pos = {m_current.pos.x + offset.x, m_current.pos.y + offset.y};
	m_target.pos = {m_target.pos.x + offset.x, m_target.pos.y + offset.y};
	m_just = {x, y};
	ComputeUpperLeft(m_target);
	MarkChanged();
}

void CScreenElement::SetScale(float x, float y, bool relative, bool instant)
{
	const SPair wanted{x, y};
	bool changed = false;
	// A relative scale multiplies the base scale, not the last result: base 2 with relative 0.5
	// gives 1, and repeating the call gives 1 again. An absolute scale sets a new base.
	if (m_target.scale != wanted || relative)
	{
		m_start.scale = m_current.scale;
		if (relative)
			m_target.scale = {m_target.baseScale.x * x, m_target.baseScale.y * y};
		else
			m_target.baseScale = m_target.scale = wanted;
		ComputeUpperLeft(m_target);
		changed = true;
	}
	if (instant && m_current.scale != m_target.scale)
	{
		m_current.scale = m_start.scale = m_target.scale;
		changed = true;
	}
	if (changed)
		MarkChanged();
}

void CScreenElement::SetRotation(float degrees, bool relative, bool instant)
{
	// Relative turns add up, unlike relative scales: a target of 30 degrees and a relative 15 give
	// about 45, plus the small bias.
	if (relative)
		degrees += m_target.rot * ScreenElementDetail::kRadiansToDegrees;
	const float radians = degrees * ScreenElementDetail::kDegreesToRadians + ScreenElementDetail::kRotationBias;
	MorphTo(&sElementProps::rot, radians, instant, true);
}

void CScreenElement::SetAlpha(float alpha, bool instant) { MorphTo(&sElementProps::alpha, alpha, instant, false); }

void CScreenElement::SetRGBA(SRGBA rgba, bool instant) { MorphTo(&sElementProps::rgba, rgba, instant, false); }

void CScreenElement::SetSkew(float x, float y, bool instant)
{
	const int16_t skew[2] = {ScreenElementDetail::Thousandths(x), ScreenElementDetail::Thousandths(y)};
	// Compared in stored thousandths, so a difference too small to store counts as no change.
	const auto same = [&](const sElementProps& set) { return set.skew[0] == skew[0] && set.skew[1] == skew[1]; };
	bool changed = false;
	if (!same(m_target))
	{
		std::copy_n(m_current.skew, 2, m_start.skew);
		std::copy_n(skew, 2, m_target.skew);
		changed = true;
	}
	if (instant && !same(m_current))
	{
		std::copy_n(skew, 2, m_current.skew);
		std::copy_n(skew, 2, m_start.skew);
		changed = true;
	}
	if (changed)
		MarkChanged();
}

void CScreenElement::SetZPriority(float z)
{
	m_zPriority = z;
	// Marks the value as chosen, which keeps InheritZ from replacing it when the parent changes.
	SetFlag(kFlagExplicitZ, true);
	SetFlag(kFlagDrawDirty, true);
}

void CScreenElement::SetLock(bool locked)
{
	// The event goes out only on a real change, so handlers are not run again for a state they
	// already saw.
	if (locked == IsLocked())
		return;
	SetFlag(kFlagLocked, locked);
	LaunchLockEvent(locked);
}

void CScreenElement::LaunchLockEvent(bool locked)
{
	Obj::CBaseManager* manager = GetManager();
	// An element without a manager or tracker changes its lock state silently.
	Obj::ITracker* tracker = manager != nullptr ? manager->Tracker() : nullptr;
	if (tracker != nullptr)
		tracker->LaunchEvent(locked ? kLockEvent : kUnlockEvent, GetId(), Obj::kSystemId, nullptr, false, -1.0f, false);
}

// ---- Queries

bool CScreenElement::AcceptsDevice(int n) const
{
	// An empty mask means no restriction. Mask 5 accepts devices 0 and 2, and the range test comes
	// before the shift.
	return m_exclusiveDevices == 0 || (n >= 0 && n < 32 && (m_exclusiveDevices & (1u << n)) != 0);
}

bool CScreenElement::IsEventsBlocked() const { return ScreenElementDetail::AnyAncestorHas(this, kFlagBlockEvents); }
bool CScreenElement::IsHidden() const { return ScreenElementDetail::AnyAncestorHas(this, kFlagHidden); }
bool CScreenElement::InPriorityGroup() const { return ScreenElementDetail::AnyAncestorHas(this, kFlagPriorityGroup); }

SRGBA CScreenElement::GetDrawColour() const
{
	SRGBA colour = m_current.rgba;
	const float alpha = m_absolute.alpha;
	// The alpha product can exceed 1, hence the cap. A colour alpha of 200 with an absolute alpha
	// of 0.5 gives 100.
	colour.a =
	    alpha < 0.0001f ? uint8_t{0} : static_cast<uint8_t>(std::min(255.0f, static_cast<float>(colour.a) * alpha));
	return colour;
}

// ---- Tree

int CScreenElement::GetChildCount() const
{
	int count = 0;
	for (const CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		++count;
	return count;
}

CScreenElement* CScreenElement::GetChild(int index) const
{
	if (index < 0)
		return nullptr;
	CScreenElement* child = GetFirstChild();
	// An index past the end runs off the list and returns null, so callers need no count first.
	for (; child != nullptr && index > 0; --index)
		child = child->GetNextSibling();
	return child;
}

int CScreenElement::GetChildIndex(uint32_t id) const
{
	int index = 0;
	for (const CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling(), ++index)
		if (child->GetId() == id)
			return index;
	return -1;
}

CScreenElement* CScreenElement::GetChildByLocalId(uint32_t localId) const
{
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
	{
		uint32_t tag = 0;
		if (child->GetChecksumTag(kTagLocalId, &tag) && tag == localId)
			return child;
	}
	return nullptr;
}

CScreenElement* CScreenElement::GetWindow() const
{
	// Starts at the parent, so a window does not count as its own window.
	for (CScreenElement* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
		if (ancestor->GetType() == "WindowElement"_crc)
			return ancestor;
	return nullptr;
}

bool CScreenElement::IsDescendantOf(const CScreenElement* ancestor) const
{
	// The element counts as its own descendant, which lets SetParent refuse an element as its own
	// parent.
	for (const CScreenElement* element = this; element != nullptr; element = element->GetParent())
		if (element == ancestor)
			return true;
	return false;
}

void CScreenElement::UnlinkFromParent()
{
	CScreenElement* parent = GetParent();
	if (parent == nullptr)
		return;
	// Both neighbours are read before any link is changed, as they are joined to each other below.
	// A first child has no previous sibling, so the parent's first link moves instead.
	CScreenElement* prev = GetPrevSibling();
	CScreenElement* next = GetNextSibling();
	if (prev != nullptr)
		prev->m_nextSibling.Assign(next);
	else
		parent->m_firstChild.Assign(next);
	if (next != nullptr)
		next->m_prevSibling.Assign(prev);
	m_parent.Release();
	m_prevSibling.Release();
	m_nextSibling.Release();
}

void CScreenElement::SetParent(CScreenElement* parent)
{
	// A parent inside the element's own subtree would make a loop that no walk leaves: refused.
	if (parent != nullptr && parent->IsDescendantOf(this))
		return;
	if (parent != nullptr && parent->IsLocked())
	{
		const Obj::CObjectPtr self(this);
		const Obj::CObjectPtr guard(parent);
		parent->SetLock(false);
		// The unlock event's handlers may have destroyed either of the two.
		if (!self || !guard)
			return;
	}
	// Happens after the unlock handlers have run, so the links removed are those in place now. A
	// null parent ends here with the element detached.
	UnlinkFromParent();
	if (parent != nullptr)
	{
		// New children go to the end, which keeps menu items in the order they were added.
		CScreenElement* last = parent->GetFirstChild();
		while (last != nullptr && last->GetNextSibling() != nullptr)
			last = last->GetNextSibling();
		if (last != nullptr)
		{
			last->m_nextSibling.Assign(this);
			m_prevSibling.Assign(last);
		}
		else
			parent->m_firstChild.Assign(this);
		m_parent.Assign(parent);
	}
	const bool group = parent != nullptr && parent->InPriorityGroup();
	// With a parent at z 5 the element gets 6 and its children 7. A detached element starts again
	// at 0.
	InheritZ(parent != nullptr ? parent->m_zPriority + 1.0f : 0.0f, group, parent != nullptr ? parent->m_priority : 0);
	// The absolute set is relative to the parent: recompose it at the next update.
	MarkChanged();
}

void CScreenElement::InheritZ(float z, bool inPriorityGroup, uint32_t priority)
{
	// An explicit z stays, but the level passed down still counts from the inherited value.
	if ((GetFlags() & kFlagExplicitZ) == 0)
		m_zPriority = z;
	SetFlag(kFlagDrawDirty, true);
	// Membership is only added here; leaving a priority parent does not clear the flag.
	if (inPriorityGroup)
	{
		SetFlag(kFlagPriorityGroup, true);
		m_priority = priority;
	}
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		child->InheritZ(z + 1.0f, inPriorityGroup, priority);
}

// ---- Frame

void CScreenElement::Anchor3D()
{
	SProjectedPoint point;
	const bool projected = m_owner.ProjectPoint(m_target.pos3D, &point);
	const SPair before = m_target.pos;
	// A negative scale or a point outside the limit is treated like a failed projection.
	if (projected && point.scale >= 0.0f && std::fabs(point.x) < ScreenElementDetail::kScreenLimit &&
	    std::fabs(point.y) < ScreenElementDetail::kScreenLimit)
	{
		m_target.pos = {point.x, point.y};
		m_depth = point.depth;
		// Multiplies the element's base scale, so the distance effect does not pile up over the
		// frames.
		if ((GetFlags() & kFlagAnchorNoScale) == 0)
			SetScale(point.scale, point.scale, true, false);
		SetFlag(kFlagOffScreen3D, false);
	}
	else
	{
		// Parks the element up and to the left of the screen: with a width of 1280, x is -640.
		m_target.pos = {-0.5f * m_owner.ScreenWidth(), -0.5f * m_owner.ScreenHeight()};
		SetFlag(kFlagOffScreen3D, true);
	}
	ComputeUpperLeft(m_target);
	// The current position follows the target through the morph step.
	if (m_target.pos != before)
		MarkChanged();
}

void CScreenElement::ComputeAbsolute()
{
	const CScreenElement* parent = GetParent();
	m_absolute = m_current;
	// An element anchored in 3D already has a screen position, so it keeps its current set and
	// ignores the parent's frame.
	if (parent != nullptr && (GetFlags() & kFlagAnchored3D) == 0)
	{
		const sElementProps& frame = parent->m_absolute;
		m_absolute.alpha = frame.alpha * m_current.alpha;
		m_absolute.scale = {frame.scale.x * m_current.scale.x, frame.scale.y * m_current.scale.y};
		// Measured from the parent's child anchor. With width 200, anchor 0, position 10 and scale
		// 2, x is (100 + 10) * 2 = 220; an unrotated parent with its corner at 100 places it at
		// 320.
		const SPair local{
		    ((parent->m_childAnchor.x + 1.0f) / 2.0f * parent->m_dims.x + m_current.pos.x) * frame.scale.x,
		    ((parent->m_childAnchor.y + 1.0f) / 2.0f * parent->m_dims.y + m_current.pos.y) * frame.scale.y};
		const SPair offset = ScreenElementDetail::Rotate(local, frame.rot);
		m_absolute.pos = {frame.upperLeft.x + offset.x, frame.upperLeft.y + offset.y};
		m_absolute.rot = (GetFlags() & kFlagAbsoluteRot) != 0 ? m_current.rot : frame.rot + m_current.rot;
		ComputeUpperLeft(m_absolute);
	}
	// Tells the children, updated after this element, to recompose their own sets.
	SetFlag(kFlagAbsoluteChanged, true);
}

void CScreenElement::Update()
{
	// Event handlers run by the lock event, and the draw hook, may destroy this element: the guard reads null then.
	const Obj::CObjectPtr self(this);
	// Locking comes first because the lock event lets a menu lay out its children before they are
	// placed and drawn below.
	if (!IsLocked())
	{
		SetLock(true);
		if (!self)
			return;
	}
	if ((GetFlags() & kFlagAnchored3D) != 0 && (GetFlags() & kFlagHidden) == 0)
		Anchor3D();
	// Read before the step, since a finished morph clears the flag and its last values must still
	// be composed.
	const bool stepped = (GetFlags() & kFlagPropsChanged) != 0;
	if (stepped)
		MorphStep();
	// Cleared first so that the flag means a change in this update, which the children test below.
	SetFlag(kFlagAbsoluteChanged, false);
	const CScreenElement* parent = GetParent();
	if (stepped || (parent != nullptr && (parent->GetFlags() & kFlagAbsoluteChanged) != 0))
		ComputeAbsolute();
	Draw();
	if (!self)
		return;
	// Cleared after Draw, which may read it to see whether something has to be sent again.
	SetFlag(kFlagDrawDirty, false);
	Obj::CObjectPtr child(GetFirstChild());
	while (CScreenElement* current = child.GetAs<CScreenElement>())
	{
		// Taken before the child's update, as a child destroyed or moved away can no longer name
		// its sibling. Both pointers are weak, so a destroyed sibling reads as null and ends the
		// walk.
		Obj::CObjectPtr next(current->GetNextSibling());
		current->Update();
		if (!self)
			return;
		// A child that is still ours names its next sibling afresh (its update may have changed the chain).
		if (CScreenElement* still = child.GetAs<CScreenElement>(); still != nullptr && still->GetParent() == this)
			next.Assign(still->GetNextSibling());
		child = next;
	}
}

// ---- Scripts

bool CScreenElement::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	switch (name)
	{
	case "SetProps"_crc:
		return SetProps(params);
	case "GetProps"_crc:
		// Results go into the calling script's own params, so without a script there is nowhere to
		// put them.
		if (script == nullptr || script->GetParams() == nullptr)
			return false;
		GetProperties(script->GetParams());
		return true;
	case "GetParentID"_crc:
	{
		const CScreenElement* parent = GetParent();
		if (parent == nullptr || script == nullptr || script->GetParams() == nullptr)
			return false;
		script->GetParams()->AddChecksum("parent_id"_crc, parent->GetId());
		return true;
	}
	case "Die"_crc:
	{
		// The element is gone after DestroyElement: only the weak reference to the parent is read afterwards.
		const Obj::CObjectPtr parent(GetParent());
		// Unlocked before the child goes and locked again afterwards, so the parent gets a lock
		// event once the child is gone; a menu then picks a new selection and lays itself out.
		if (CScreenElement* p = parent.GetAs<CScreenElement>(); p != nullptr && p->IsLocked())
			p->SetLock(false);
		m_owner.DestroyElement(*this, true, false, script);
		if (CScreenElement* p = parent.GetAs<CScreenElement>())
			p->SetLock(true);
		return true;
	}
	case "DoMorph"_crc:
	{
		const Obj::CObjectPtr self(this);
		SetMorph(params);
		// Comes after SetMorph so that the script waits on the new morph.
		if (self && script != nullptr)
			m_morph.WaitUntilDone(script);
		return true;
	}
	default:
		// Names not handled here go to the object base class, which decides the result.
		return CObject::CallMemberFunction(name, params, script);
	}
}

} // namespace Front
