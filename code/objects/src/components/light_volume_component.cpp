/*
 * Drives one beam of light: script parameters become a start and an end set, Update blends between
 * them, and the result goes to a slot of the light-volume table and to the object's model
 * material. InitFromStructure claims the slot and may create m_follow, which makes the object
 * trail a target and adds a second, spotlight set of parameters. BeginParamChange starts a blend
 * and must be followed by UpdateOrWake, which Finalize and SetParams call. The static functions at
 * the end work across the components of a manager or prepare a structure.
 */
#include "objects/components/light_volume_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log.h"
#include "core/random.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_component.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_services.h"
#include "render/core/light_volume_table.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"

namespace Obj
{

namespace LightVolumeComponentDetail
{
namespace
{

// A projector colour with no finite channel.
constexpr float kProjectorFallback = 0.15f;

constexpr uint32_t kShapeKey = 0x8D2C287F;
constexpr uint32_t kFlag0fca8bfb = 0x0FCA8BFB;
constexpr uint32_t kFollowMapKey = 0xB34F15C9;
// Globals of the beams' material: the parameter set, the density range and the colour saturation.
constexpr uint32_t kMaterialSetGlobal = 0x75596EC6;
constexpr uint32_t kDensityLowGlobal = 0xAE64C56C;
constexpr uint32_t kDensityHighGlobal = 0xC6EE5968;
constexpr uint32_t kSaturationGlobal = 0x6F0B3B87;
constexpr uint32_t kMaterialColourParam = 0x179A6A85;
constexpr uint32_t kPelvisBone = 0x63540A6D;
// The key of a spotlight override that names its light volume's object.
constexpr uint32_t kOverrideIdKey = 0xEC25A2D0;
// The global array of model substitutions: structures {model, clonesrc}.
constexpr uint32_t kModelSubstitutes = 0x1073F665;
constexpr uint32_t kNone = "none"_crc;

// The answers go into the calling script's own parameters. A script without parameters gets none,
// yet the call still succeeds.
bool GetParamsMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CLightVolumeComponent* self = MemberTarget<CLightVolumeComponent>(target);
	if (self == nullptr)
		return false;
	if (script != nullptr && script->GetParams() != nullptr)
		self->GetParams(*script->GetParams());
	return true;
}

constexpr Script::SMemberEntry kLightVolumeMembers[] = {
    {"LightVolume_SetParams"_crc, kLightVolumeComponentType, CallMember<&CLightVolumeComponent::SetParams>},
    {"LightVolume_GetParams"_crc, kLightVolumeComponentType, GetParamsMember},
    {0, 0, nullptr},
};

// An array of three colour channels (0..255) into the first three of `colour`; false for anything else.
bool ReadColourArray(const Script::CComponent& component, std::array<float, 4>& colour)
{
	if (component.GetType() != Script::ESymbolType::Array || component.value.array == nullptr)
		return false;
	const Script::CArray& array = *component.value.array;
	// Whenever false is returned `colour` is untouched. On success the fourth element keeps its
	// value and entries past the third are ignored.
	if (array.GetSize() < 3 ||
	    (array.GetType() != Script::ESymbolType::Integer && array.GetType() != Script::ESymbolType::Float))
		return false;
	for (uint32_t i = 0; i < 3; ++i)
		colour[i] = array.GetFloat(i) * kChannelToUnit;
	return true;
}

// Handles one member of the structure. The array colours come first because the second switch
// works on a single number; a member that is no number, or has another name, changes nothing.
// Colour channels are scaled to unit range, the other values are stored as given.
void ReadParam(Script::CComponent* component, void* user)
{
	auto* params = static_cast<CLightVolumeParams*>(user);
	if (component == nullptr)
		return;
	switch (component->name)
	{
	case "volumecolor"_crc:
		ReadColourArray(*component, params->volumeColour);
		return;
	case "projectorcolor"_crc:
		ReadColourArray(*component, params->projectorColour);
		return;
	default:
		break;
	}
	float value = 0.0f;
	if (!ChangeNumber(*component, &value))
		return;
	switch (component->name)
	{
	case "volumedensity"_crc:
		params->density = value;
		break;
	case "startradius"_crc:
		params->startRadius = value;
		break;
	case "endradius"_crc:
		params->endRadius = value;
		break;
	case kShapeKey:
		params->shape = value;
		break;
	case "range"_crc:
		params->range = value;
		break;
	case "volumecolorred"_crc:
		params->volumeColour[0] = value * kChannelToUnit;
		break;
	case "volumecolorgreen"_crc:
		params->volumeColour[1] = value * kChannelToUnit;
		break;
	case "volumecolorblue"_crc:
		params->volumeColour[2] = value * kChannelToUnit;
		break;
	case "projectorcolorred"_crc:
		params->projectorColour[0] = value * kChannelToUnit;
		break;
	case "projectorcolorgreen"_crc:
		params->projectorColour[1] = value * kChannelToUnit;
		break;
	case "projectorcolorblue"_crc:
		params->projectorColour[2] = value * kChannelToUnit;
		break;
	default:
		break;
	}
}

void Tint(CLightVolumeParams& params, const CColourTint& tint)
{
	params.volumeColour = tint.Apply(params.volumeColour);
	params.projectorColour = tint.Apply(params.projectorColour);
}

// The follow record's radius wave takes its phase from the record (0), not from a random draw: a throw-away source
// made for each wave keeps the engine's random streams untouched and shares no state between components.
CWaveOscillator PhaseZeroWave()
{
	Mth::CRandom unused;
	CWaveOscillator wave(unused);
	wave.phase = 0.0f;
	return wave;
}

} // namespace
} // namespace LightVolumeComponentDetail

// Overlays the structure on the present values: a member it lacks keeps what was there, so a
// script may pass just what it wants to change.
void CLightVolumeParams::Read(Script::CStruct& params)
{
	params.ForEachComponent(&LightVolumeComponentDetail::ReadParam, this);
}

CLightVolumeParams CLightVolumeParams::Blend(const CLightVolumeParams& a, const CLightVolumeParams& b, float p)
{
	auto mix = [p](float x, float y) { return x + (y - x) * p; };
	CLightVolumeParams out;
	out.density = mix(a.density, b.density);
	out.startRadius = mix(a.startRadius, b.startRadius);
	out.endRadius = mix(a.endRadius, b.endRadius);
	out.shape = mix(a.shape, b.shape);
	out.range = mix(a.range, b.range);
	for (size_t i = 0; i < 4; ++i)
	{
		out.volumeColour[i] = mix(a.volumeColour[i], b.volumeColour[i]);
		out.projectorColour[i] = mix(a.projectorColour[i], b.projectorColour[i]);
	}
	return out;
}

CLightVolumeFollow::CLightVolumeFollow(const IObjectClock& clock)
    : radius(LightVolumeComponentDetail::PhaseZeroWave()), morph(clock)
{
	morph.SetRealTime(true);
	morph.SetMode(CStandardMorphTimer::kEaseOut);
}

// The follow record goes with the component; the morphs' wait lists detach their scripts.
CLightVolumeComponent::~CLightVolumeComponent() = default;

std::span<const Script::SMemberEntry> CLightVolumeComponent::MemberTable()
{
	return LightVolumeComponentDetail::kLightVolumeMembers;
}

// Falls back to the null implementation while there is no object or manager, so callers need no
// check for the table itself, though GetSlot may still return null.
IObjectLightVolumes& CLightVolumeComponent::Volumes() const
{
	const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().lightVolumes : NullObjectLightVolumes();
}

// May run again on a live component: a slot already held is kept and only refilled, and an
// existing follow record keeps its first target. A flare-only type takes no slot but still goes
// through the follow setup and the parameter change.
void CLightVolumeComponent::InitFromStructure(Script::CStruct* params)
{
	const uint32_t owner = GetObject() != nullptr ? GetObject()->GetId() : 0;
	uint32_t type = 0;
	if (params == nullptr || !params->GetChecksum("lightvolumetype"_crc, &type))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "light volume %08X: no lightvolumetype; it takes no slot", owner);
	}
	else if (type != kLightVolumeFlareOnly && !m_hasSlot)
	{
		m_slot = Volumes().AllocSlot();
		m_hasSlot = m_slot != 0;
		if (!m_hasSlot)
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "light volume %08X: the light-volume table has no free slot", owner);
	}
	if (m_hasSlot)
	{
		uint32_t projector = LightVolumeComponentDetail::kNone;
		params->GetChecksum("projectortype"_crc, &projector);
		Vyn::sLightVolumeSlot* slot = Volumes().GetSlot(m_slot);
		if (slot != nullptr)
		{
			uint32_t texture = LightVolumeComponentDetail::kNone;
			if (params->ContainsFlag("projectortexture"_crc) &&
			    params->GetChecksum("projectortexturename"_crc, &texture))
				slot->SetResource(texture == LightVolumeComponentDetail::kNone ? nullptr
				                                                               : Volumes().GetAssetResource(texture));
			else
				slot->SetResource(nullptr);
			// The two bits are recomputed from the new parameters and the other bits survive. The
			// resource must be set before this, because the texture bit depends on whether one was
			// really found, not on what the script asked for.
			uint8_t flags = slot->flags & static_cast<uint8_t>(~(Vyn::sLightVolumeSlot::kProjectorTexture |
			                                                     Vyn::sLightVolumeSlot::kComponentFlag));
			if (slot->resource != nullptr)
				flags |= Vyn::sLightVolumeSlot::kProjectorTexture;
			if (params->ContainsFlag(LightVolumeComponentDetail::kFlag0fca8bfb))
				flags |= Vyn::sLightVolumeSlot::kComponentFlag;
			slot->flags = flags | Vyn::sLightVolumeSlot::kInitialised;
			slot->typeChecksum = type;
			slot->projectorType = projector;
			slot->ownerId = owner;
		}
		m_projectorOn = projector != LightVolumeComponentDetail::kNone;
		WriteSlot();
	}
	uint32_t target = LightVolumeComponentDetail::kNone;
	if (params != nullptr && params->GetChecksum("followtarget"_crc, &target) &&
	    target != LightVolumeComponentDetail::kNone && m_follow == nullptr)
	{
		m_follow = std::make_unique<CLightVolumeFollow>(m_change.Clock());
		m_follow->target = target;
		// Without this global structure the wave and the distance map keep the values they were
		// constructed with.
		if (Script::CStruct* follow = Script::GetStructure("lightvolume_follow"_crc))
		{
			Script::CStruct* wave = nullptr;
			if (follow->GetStructure("allowedradius"_crc, &wave) && wave != nullptr)
				m_follow->radius.ReadFromStructure(*wave);
			Script::CArray* map = nullptr;
			if (follow->GetArray(LightVolumeComponentDetail::kFollowMapKey, &map) && map != nullptr)
				m_follow->follow.ReadFromArray(*map);
		}
	}
	BeginParamChange(params);
}

// The blend starts from what is shown now, so a change in the middle of an earlier blend does not
// jump. Members missing from `params` keep their current value as the end value; null leaves the
// whole set as it is, apart from the tint.
void CLightVolumeComponent::BeginParamChange(const Script::CStruct* params)
{
	m_start = m_current;
	m_end = m_current;
	if (params != nullptr)
		m_end.Read(*const_cast<Script::CStruct*>(params));
	m_change.Start(params);
	LightVolumeComponentDetail::Tint(m_end, m_tint);
	if (m_follow != nullptr)
	{
		// `pending` is copied before the tint is applied, so it stays untinted and can be read
		// into again by SetSpotlightParams.
		m_follow->start = m_follow->current;
		m_follow->end = m_follow->pending;
		LightVolumeComponentDetail::Tint(m_follow->end, m_tint);
	}
}

// Looks up the sibling components once and keeps plain pointers to them for Update. OnObjectKilled
// clears them again.
void CLightVolumeComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	m_positionMorph = object != nullptr
	                      ? dynamic_cast<CPositionMorphComponent*>(object->GetComponent(kPositionMorphComponentType))
	                      : nullptr;
	m_model = object != nullptr ? dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)) : nullptr;
	m_change.UpdateOrWake();
}

// The slot is freed through the manager's services, so this has to run while the object can still
// reach its manager; otherwise Volumes() gives the null table and the real slot stays taken.
void CLightVolumeComponent::OnObjectKilled()
{
	if (m_hasSlot)
		Volumes().FreeSlot(m_slot);
	m_hasSlot = false;
	m_slot = 0;
	m_positionMorph = nullptr;
	m_model = nullptr;
}

bool CLightVolumeComponent::SetParams(Script::CStruct* params, Script::CScript*)
{
	BeginParamChange(params);
	m_change.UpdateOrWake();
	return true;
}

// Reports the blended values of this moment, not the end values, with channels multiplied back to
// 0..255. The radii, the range and the projector colour are not reported.
void CLightVolumeComponent::GetParams(Script::CStruct& out) const
{
	out.AddFloat("volumedensity"_crc, m_current.density);
	out.AddFloat("volumecolorred"_crc, m_current.volumeColour[0] * 255.0f);
	out.AddFloat("volumecolorgreen"_crc, m_current.volumeColour[1] * 255.0f);
	out.AddFloat("volumecolorblue"_crc, m_current.volumeColour[2] * 255.0f);
}

// Only volumes with a follow target have a spotlight; the others answer false. The fade runs on
// its own morph, so it neither restarts nor waits for a running parameter change.
bool CLightVolumeComponent::SetSpotlight(bool on, float seconds)
{
	if (m_follow == nullptr)
		return false;
	m_follow->spotlightOn = on;
	m_follow->morph.Start(seconds);
	Suspend(false);
	return true;
}

// Fills `pending` only. The values reach the beam when the next BeginParamChange copies them into
// the follow record's end set.
bool CLightVolumeComponent::SetSpotlightParams(const Script::CStruct& params)
{
	if (m_follow == nullptr)
		return false;
	m_follow->pending.Read(const_cast<Script::CStruct&>(params));
	return true;
}

void CLightVolumeComponent::WriteSlot()
{
	Vyn::sLightVolumeSlot* slot = m_hasSlot ? Volumes().GetSlot(m_slot) : nullptr;
	if (slot == nullptr)
		return;
	slot->volumeColour = m_current.volumeColour;
	slot->volumeColour[3] = 1.0f;
	const std::array<float, 4>& projector = m_current.projectorColour;
	if (!std::isfinite(projector[0]) || !std::isfinite(projector[1]) || !std::isfinite(projector[2]))
	{
		// One bad channel makes the whole colour grey, using the last finite channel: (NaN, 0.4,
		// 0.2) is written as (0.2, 0.2, 0.2).
		float last = LightVolumeComponentDetail::kProjectorFallback;
		for (size_t i = 0; i < 3; ++i)
			if (std::isfinite(projector[i]))
				last = projector[i];
		slot->projectorColour = {last, last, last, 1.0f};
	}
	else
	{
		slot->projectorColour = projector;
	}
	slot->projectorColour[3] = 1.0f;
	slot->density = m_current.density;
	// A negative start radius is the signal for a cone that begins in a point; zero still counts
	// as a real radius.
	if (m_current.startRadius >= 0.0f)
		slot->SetCone(m_current.startRadius, m_current.endRadius, m_current.shape, m_current.range);
	else
		slot->SetConeFromApex(m_current.endRadius, m_current.shape, m_current.range);
}

// Moves the object a fraction of the way towards the target on the ground plane. The height,
// pos.y, is left alone. The pelvis bone is preferred as the point to follow; without its matrix
// the target's own position serves.
void CLightVolumeComponent::FollowTarget()
{
	CCompositeObject* object = GetObject();
	CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	auto* target =
	    manager != nullptr ? dynamic_cast<CCompositeObject*>(manager->GetObjectByID(m_follow->target)) : nullptr;
	if (target == nullptr)
		return;
	m_follow->radius.Advance(manager->Services().models.FrameTime());
	Mth::Vector point = target->GetPos();
	Mth::Matrix bone;
	if (manager->Services().skeletons.GetBoneMatrix(*target, LightVolumeComponentDetail::kPelvisBone, &bone))
	{
		// The bone's place in the target's space, turned and moved into the world.
		const Mth::Vector local(bone[3].x, bone[3].y, bone[3].z, 0.0f);
		const Mth::Vector turned = target->GetMatrix().Transform(local);
		point = Mth::Vector(point.x + turned.x, point.y + turned.y, point.z + turned.z, point.w);
	}
	Mth::Vector pos = object->GetPos();
	const float dx = point.x - pos.x;
	const float dz = point.z - pos.z;
	const float d2 = dx * dx + dz * dz;
	// Directly above or below the point there is nothing to close in on, so the position is left
	// as it is.
	if (d2 < 1e-6f)
		return;
	const float allowed = m_follow->radius.GetValue();
	const float d = std::sqrt(d2);
	// The map is read with the distance relative to the allowed radius. With dx = 3, dz = 4 and a
	// radius of 10, d is 5 and the key 0.5; if the map answers 0.2, the object moves by 0.6 and
	// 0.8. A radius of zero uses the plain distance and avoids the division.
	const float f = m_follow->follow.Map(allowed != 0.0f ? d / allowed : d);
	pos.x += dx * f;
	pos.z += dz * f;
	pos.w += (point.w - pos.w) * f;
	object->SetPos(pos);
}

void CLightVolumeComponent::SetModelMaterial()
{
	Vyn::CModel* model = m_model != nullptr ? m_model->GetModel() : nullptr;
	Vyn::CGeom* geom = model != nullptr ? model->GetGeomByIndex(0) : nullptr;
	if (geom == nullptr)
		return;
	const uint32_t set = Script::GetChecksum(LightVolumeComponentDetail::kMaterialSetGlobal);
	const float low = Script::GetFloat(LightVolumeComponentDetail::kDensityLowGlobal);
	const float high = Script::GetFloat(LightVolumeComponentDetail::kDensityHighGlobal);
	const float saturation = Script::GetFloat(LightVolumeComponentDetail::kSaturationGlobal);
	const std::array<float, 4>& c = m_current.volumeColour;
	const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
	std::array<float, 4> value{};
	// Pulls the channels towards the vector length of the colour, or away from it. For (0.6, 0,
	// 0.8) the length is 1, so a saturation of 0.5 gives (0.8, 0.5, 0.9); 1 keeps the colour and 0
	// makes it grey.
	for (size_t i = 0; i < 3; ++i)
		value[i] = (c[i] - length) * saturation + length;
	// The alpha carries the density's place in the global range: 0.5 between 0 and 2 gives 0.25.
	// Equal limits would divide by zero and give 0 instead.
	value[3] = high != low ? std::clamp((m_current.density - low) / (high - low), 0.0f, 1.0f) : 0.0f;
	geom->SetMaterialParam(set, LightVolumeComponentDetail::kMaterialColourParam, value);
}

void CLightVolumeComponent::Update()
{
	// Read before the morph advances, so the frame that reaches the end values still writes them
	// to the slot and the material before a later frame can suspend the component.
	const bool done = m_change.Morph().IsDone();
	const float p = m_change.Morph().Update(false);
	m_current = CLightVolumeParams::Blend(m_start, m_end, p);
	if (m_follow != nullptr)
	{
		// Moves the object before its position is copied into the slot below, so the beam shows
		// this frame's place.
		FollowTarget();
		m_follow->current = CLightVolumeParams::Blend(m_follow->start, m_follow->end, p);
		const float h = m_follow->morph.Update(false);
		// Both directions run `h` forwards: switching on goes from the normal set to the spotlight
		// set, switching off goes back. At h = 0.25 the beam is a quarter spotlight when switching
		// on and three quarters when switching off.
		m_current = m_follow->spotlightOn ? CLightVolumeParams::Blend(m_current, m_follow->current, h)
		                                  : CLightVolumeParams::Blend(m_follow->current, m_current, h);
	}
	if (m_hasSlot)
	{
		WriteSlot();
		if (Vyn::sLightVolumeSlot* slot = Volumes().GetSlot(m_slot); slot != nullptr && GetObject() != nullptr)
		{
			slot->position = GetObject()->GetPos();
			slot->direction = GetObject()->GetMatrix()[2];
		}
	}
	SetModelMaterial();
	// Sleeping is allowed once the blend and the object's position morph have both ended. An
	// object without a position morph component stays awake, since its movement cannot be known
	// from here, and so does one that follows a target.
	if (m_follow == nullptr)
		Suspend(done && m_positionMorph != nullptr && m_positionMorph->IsMorphDone());
}

void CLightVolumeComponent::SetAllSpotlights(CCompositeObjectManager& manager, bool on, float seconds)
{
	for (CBaseComponent* c = manager.GetFirstComponentOfType(kLightVolumeComponentType); c != nullptr;
	     c = c->GetNextOfSameType())
		if (auto* volume = dynamic_cast<CLightVolumeComponent*>(c))
			volume->SetSpotlight(on, seconds);
}

// Hands spotlight values to the volumes that follow a target: entries whose id names the volume's
// object, else the defaults. Several matching entries are read in array order, so a later one wins
// where both set a member. The result tells whether an entry matched; using the defaults does not
// count.
bool CLightVolumeComponent::SetSpotlightOverrides(CCompositeObjectManager& manager, const Script::CArray* overrides,
                                                  const Script::CStruct* defaults)
{
	bool any = false;
	for (CBaseComponent* c = manager.GetFirstComponentOfType(kLightVolumeComponentType); c != nullptr;
	     c = c->GetNextOfSameType())
	{
		auto* volume = dynamic_cast<CLightVolumeComponent*>(c);
		if (volume == nullptr || volume->m_follow == nullptr || volume->GetObject() == nullptr)
			continue;
		const uint32_t id = volume->GetObject()->GetId();
		bool matched = false;
		const uint32_t count =
		    overrides != nullptr && overrides->GetType() == Script::ESymbolType::Structure ? overrides->GetSize() : 0;
		for (uint32_t i = 0; i < count; ++i)
		{
			const Script::CStruct* entry = overrides->GetStructure(i);
			uint32_t owner = 0;
			if (entry != nullptr && entry->GetChecksum(LightVolumeComponentDetail::kOverrideIdKey, &owner) &&
			    owner == id)
			{
				volume->SetSpotlightParams(*entry);
				matched = true;
			}
		}
		if (!matched && defaults != nullptr)
			volume->SetSpotlightParams(*defaults);
		any = any || matched;
	}
	return any;
}

// Applies the same test as InitFromStructure, where the name "none" also means no target.
bool CLightVolumeComponent::HasFollowTarget(const Script::CStruct& structure)
{
	uint32_t target = 0;
	return structure.GetChecksum("followtarget"_crc, &target) && target != LightVolumeComponentDetail::kNone;
}

// Edits the structure in place when the global list names its model: the model becomes "dummy" and
// `clonefrom` gets the entry's source. The first usable entry wins, and one without a `clonesrc`
// is passed over. On false the structure is unchanged.
bool CLightVolumeComponent::SubstituteModel(Script::CStruct& structure)
{
	uint32_t model = 0;
	const Script::CArray* substitutes = Script::GetArray(LightVolumeComponentDetail::kModelSubstitutes);
	if (substitutes == nullptr || substitutes->GetType() != Script::ESymbolType::Structure ||
	    !structure.GetChecksumOrString("model"_crc, &model))
		return false;
	for (uint32_t i = 0; i < substitutes->GetSize(); ++i)
	{
		const Script::CStruct* entry = substitutes->GetStructure(i);
		uint32_t entryModel = 0;
		uint32_t source = 0;
		if (entry == nullptr || !entry->GetChecksumOrString("model"_crc, &entryModel) || entryModel != model ||
		    !entry->GetChecksum("clonesrc"_crc, &source))
			continue;
		structure.RemoveComponent("model"_crc);
		structure.AddString("model"_crc, "dummy");
		structure.AddChecksum("clonefrom"_crc, source);
		return true;
	}
	return false;
}

} // namespace Obj
