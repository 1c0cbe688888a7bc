// The flexible particle component: its creation record from the object's structure, its per-frame update and its
// member functions.
#include "objects/components/particle_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/lock_object_component.h"
#include "objects/composite/composite_object_manager.h"
#include "render/particles/particle_mesh.h"

namespace Obj
{

using namespace Crc::literals;

namespace ParticleComponentDetail
{

constexpr float kDegreesToRadians = 0.017453292f;
// The attach mode: 1 (or the key as a flag) frees the particles from the emitter's motion, 0 makes them follow it.
constexpr uint32_t kAttachMode = 0x03d4e483u;
// Each particle feels the wind source at its own place rather than at the system's.
constexpr uint32_t kWindPerParticle = 0x4d145059u;

// A colour of a script, 0xRRGGBBAA, as four channels (red first) of 0..255 scaled by `scale`.
Mth::Vector ColourChannels(uint32_t packed, float scale)
{
	// Red sits in the top byte: 0xFF800040 at a scale of 1/255 gives 1, about 0.502, 0 and about
	// 0.251.
	return {static_cast<float>((packed >> 24) & 0xffu) * scale, static_cast<float>((packed >> 16) & 0xffu) * scale,
	        static_cast<float>((packed >> 8) & 0xffu) * scale, static_cast<float>(packed & 0xffu) * scale};
}

// The quick material's keys (the names the structure gives them stand where they are known).
constexpr uint32_t kAtlasLayoutFlag = 0x4bbfd323u;
constexpr uint32_t kDiffuseTextureFlag = 0x07709c4bu;
constexpr uint32_t kSpecularTexture = 0x67bbe374u;
constexpr uint32_t kSpecularTextureFlag = 0x84840f51u;
constexpr uint32_t kNormalMapFlag = 0xb9124fe5u;
constexpr uint32_t kSpecularLighting = 0xf35f8382u;
constexpr uint32_t kBlendStates = 0x711716f2u;
constexpr uint32_t kUvFramesPerSecond = 0xf8ed7c43u;
constexpr uint32_t kBurnValue = 0x1d8fdd86u;

// Fills the description from a structure. Values such as textures and numbers are written only
// when their key is there, but the switches read with ContainsFlag are set either way, so an
// absent flag turns its switch off.
void ReadQuickMaterial(const Script::CStruct& q, Vyn::sParticleMaterialDesc& desc, EParticleMaterialReader reader)
{
	const bool flexible = reader == EParticleMaterialReader::Flexible;
	// A layout given by name wins over the atlas flag. With neither, uvMode goes back to the
	// description's default even if the caller had set something else.
	uint32_t layout = 0;
	if (q.GetChecksum("texturelayout"_crc, &layout))
		desc.uvMode = layout;
	else
		desc.uvMode = q.ContainsFlag(kAtlasLayoutFlag) ? Vyn::kUvAtlas : Vyn::sParticleMaterialDesc{}.uvMode;
	desc.uvModeFlag = desc.uvMode == Vyn::kUvAtlas;
	// The flexible reader takes each texture only with its flag beside it.
	if (!flexible || q.ContainsFlag(kDiffuseTextureFlag))
		q.GetChecksum("diffusetexture"_crc, &desc.diffuseTexture);
	if (!flexible || q.ContainsFlag(kSpecularTextureFlag))
		q.GetChecksum(kSpecularTexture, &desc.specularTexture);
	q.GetInteger(kSpecularLighting, &desc.specularLighting);
	if (!flexible || q.ContainsFlag(kNormalMapFlag))
		q.GetChecksum("normalmap"_crc, &desc.normalMap);
	q.GetChecksum("blendmode"_crc, &desc.blend);
	desc.twoSided = q.ContainsFlag("twoside"_crc);
	desc.lit = q.ContainsFlag("lighting"_crc);
	desc.softEdge = q.ContainsFlag("softedge"_crc);
	desc.staticShadow = q.ContainsFlag("staticshadow"_crc);
	desc.dynamicShadow = q.ContainsFlag("dynamicshadow"_crc);
	// The other reader leaves these fields, and the soft edge and burn values below, as the caller
	// had them.
	if (flexible)
	{
		desc.burn = q.ContainsFlag("burn"_crc);
		desc.bloom = q.ContainsFlag("bloom"_crc);
		desc.blendStates = q.ContainsFlag(kBlendStates);
	}
	// "sortgroup" and "draworder" are the description's specular mode and power.
	q.GetInteger("sortgroup"_crc, &desc.specularMode);
	q.GetInteger("alphacutoff"_crc, &desc.alphaReference);
	q.GetInteger(kUvFramesPerSecond, &desc.uvFramesPerSecond);
	q.GetFloat("draworder"_crc, &desc.specularPower);
	if (flexible)
	{
		q.GetFloat("softedgescale"_crc, &desc.softEdgeValue);
		q.GetFloat(kBurnValue, &desc.burnValue);
	}
}

} // namespace ParticleComponentDetail

// A material name and a quick material don't exclude each other; with both keys present both
// outputs are filled. A key that is absent leaves its output unchanged.
void ReadParticleMaterial(const Script::CStruct& params, uint32_t& material, Vyn::sParticleMaterialDesc& description,
                          EParticleMaterialReader reader)
{
	uint32_t name = 0;
	if (params.GetChecksumOrString("material"_crc, &name))
		material = name;
	Script::CStruct* quick = nullptr;
	if (params.GetStructure("quickmaterial"_crc, &quick) && quick != nullptr)
		ParticleComponentDetail::ReadQuickMaterial(*quick, description, reader);
}

// Fills a creation record from the structure. The result says only whether "emit_rate" was there,
// and InitFromStructure makes no system without it; the other keys are optional. The order of the
// reads matters, because several later keys replace values set by earlier ones.
bool ReadFlexibleParticleRecord(const Script::CStruct& p, Vyn::sFlexibleParticleParams& r, float& lifetime,
                                float& preRoll, bool& rotate)
{
	using namespace ParticleComponentDetail;
	float emitRate = 0.0f;
	const bool hasRate = p.GetFloat("emit_rate"_crc, &emitRate);
	if (hasRate)
		r.emitRate = emitRate;
	p.GetChecksum("Name"_crc, &r.id);
	p.GetChecksum("TYPE"_crc, &r.type);
	float maxFloat = 0.0f;
	// The value is limited before the conversion, since casting a float beyond the range of
	// int32_t is undefined. 12.7 becomes 12, a negative value 0, and anything from 2.0e9 up
	// becomes 2000000000.
	if (p.GetFloat("Max"_crc, &maxFloat))
		r.capacity = maxFloat >= 2.0e9f ? 2000000000 : std::max(0, static_cast<int32_t>(maxFloat));
	p.GetInteger("emitnum"_crc, &r.burstCount);
	p.GetInteger("perm"_crc, &r.permanent);
	p.GetInteger("history"_crc, &r.trailLength);
	int32_t colour = 0;
	if (p.GetInteger("color"_crc, &colour))
		r.colourMultiplier = ColourChannels(static_cast<uint32_t>(colour), 1.0f);

	struct SFloatKey
	{
		uint32_t key;
		float* out;
	};
	// Each key is paired with the field it fills, so a plain float key needs only a line here. A
	// key with side effects or a unit conversion is read on its own below.
	const SFloatKey floats[] = {
	    {"emitperiod"_crc, &r.wavePeriod},
	    {"sizescale"_crc, &r.furtherScale},
	    {"followemitter"_crc, &r.followFactor},
	    {"emitdelaystart"_crc, &r.startDelay},
	    {"emittervelocityweight"_crc, &r.axisBendFactor},
	    {0x45a329dau, &r.bounce},
	    {0xb8b15dc8u, &r.collisionProbability},
	    {0xb2e4947eu, &r.trailWidth},
	    {0xfd0a0864u, &r.spinEndFactor},
	    {0x6ec16f66u, &r.globalWindScale},
	    {0xd395009eu, &r.localWindScale},
	};
	for (const SFloatKey& f : floats)
		p.GetFloat(f.key, f.out);
	int32_t mode = 0;
	// This comes after the table because modes 0 and 1 replace the "followemitter" value read
	// there. A number wins over the bare flag, and any other mode leaves followFactor alone.
	const bool modeGiven = p.GetInteger(kAttachMode, &mode);
	if (modeGiven || p.ContainsFlag(kAttachMode))
	{
		r.attachMode = modeGiven ? mode : 1;
		if (r.attachMode == 0)
			r.followFactor = 1.0f;
		else if (r.attachMode == 1)
			r.followFactor = 0.0f;
	}
	p.GetInteger("lodminparticles"_crc, &r.farCount);
	p.GetFloat("lifetime"_crc, &lifetime);
	p.GetFloat("timeseed"_crc, &preRoll);
	r.emissionTime = lifetime;
	r.preRollTime = preRoll;
	// Giving the distance is what turns aiming on; the floor height below works the same way.
	if (p.GetFloat("targetPosition"_crc, &r.focusDistance))
		r.aimAtTarget = true;
	if (p.GetFloat("bounceheight"_crc, &r.floorHeight))
		r.floorOn = true;
	float spread = 0.0f;
	if (p.GetFloat("anglespread"_crc, &spread))
	{
		// A spread of 90 gives -0.25 to 0.25 for the first angle, while the second always gets its
		// full range of 0 to 2.
		const float a = spread / 360.0f;
		r.angleMin1 = -a;
		r.angleMax1 = a;
		r.angleMin2 = 0.0f;
		r.angleMax2 = 2.0f;
	}
	float x = 0.0f, y = 0.0f;
	if (p.GetPair(0x4b286018u, &x, &y))
	{
		// Here 0 to 360 degrees maps onto -1 to 1, so 90 and 270 give -0.5 and 0.5. Read after
		// "anglespread", so it wins when both are given.
		r.angleMin1 = x / 180.0f - 1.0f;
		r.angleMax1 = y / 180.0f - 1.0f;
	}
	Mth::Vector v;
	// The sweep may be written as a pair or as a vector. The comma expression copies the vector's
	// first two parts into x and y and then yields true, so both forms share the body.
	if (p.GetPair("sweepspread"_crc, &x, &y) || (p.GetVector("sweepspread"_crc, &v) && ((x = v.x), (y = v.y), true)))
	{
		r.angleMin2 = x / 180.0f - 1.0f;
		r.angleMax2 = y / 180.0f - 1.0f;
	}
	p.GetPair("rotvel"_crc, &r.spinMin, &r.spinMax);
	p.GetPair("speedrange"_crc, &r.speedMin, &r.speedMax);
	p.GetPair("liferange"_crc, &r.lifeMin, &r.lifeMax);

	Script::CArray* sizes = nullptr;
	// Pairs carry separate x and y sizes, and a single pair serves for both start and end. Plain
	// numbers need two entries, each used for x and y alike. z is kept, as it belongs to
	// "depthrange" below.
	if (p.GetArray("sizerange"_crc, &sizes) && sizes != nullptr && sizes->GetSize() >= 1)
	{
		if (sizes->GetType() == Script::ESymbolType::Pair)
		{
			const Script::CPair* start = sizes->GetPair(0);
			const Script::CPair* end = sizes->GetSize() >= 2 ? sizes->GetPair(1) : start;
			if (start != nullptr && end != nullptr)
			{
				r.startSize = {start->x, start->y, r.startSize.z};
				r.endSize = {end->x, end->y, r.endSize.z};
			}
		}
		else if (sizes->GetSize() >= 2)
		{
			const float start = sizes->GetFloat(0);
			const float end = sizes->GetFloat(1);
			r.startSize = {start, start, r.startSize.z};
			r.endSize = {end, end, r.endSize.z};
		}
	}
	if (p.GetPair("depthrange"_crc, &x, &y))
	{
		r.startSize.z = x;
		r.endSize.z = y;
	}
	if (p.GetVector("emit_target"_crc, &v))
		r.emitAxis = {v.x, v.y, v.z, 1.0f};
	if (p.GetVector("pos"_crc, &v))
		r.offset = {v.x, v.y, v.z, 0.0f};
	if (p.GetVector("force"_crc, &v))
		r.force = {v.x, v.y, v.z, 1.0f};
	if (p.GetVector(0x36322e0fu, &v))
		r.box = {v.x, v.y, v.z, 1.0f};
	if (p.GetVector("align_to"_crc, &v))
	{
		v.w = 0.0f;
		v.Normalize();
		r.emitDirection = v;
	}
	if (p.GetVector("emitangle"_crc, &v))
		r.eulerAngles = {v.x * kDegreesToRadians, v.y * kDegreesToRadians, v.z * kDegreesToRadians, 1.0f};
	// The material goes first so that the "TEXTURE" and "blendmode" keys of the structure itself
	// override those inside its quick material.
	ReadParticleMaterial(p, r.material, r.materialDesc, EParticleMaterialReader::Flexible);
	if (p.GetChecksum("TEXTURE"_crc, &r.texture))
		r.materialDesc.diffuseTexture = r.texture;
	uint32_t blend = 0;
	if (p.GetChecksum("blendmode"_crc, &blend))
	{
		r.blend = blend;
		r.materialDesc.blend = blend;
	}

	Script::CArray* colours = nullptr;
	if (p.GetArray("particlecolor"_crc, &colours) && colours != nullptr)
	{
		// Two entries make one key, the even one for colourA and the odd one for colourB. Seven
		// entries give 3 keys and the last is ignored; the limit keeps the writes inside the
		// arrays.
		const int32_t count = std::min(static_cast<int32_t>(colours->GetSize() / 2), Vyn::kMaxColourKeys);
		r.colourKeyCount = count;
		for (int32_t k = 0; k < count; ++k)
		{
			r.colourA[k] =
			    ColourChannels(static_cast<uint32_t>(colours->GetInteger(static_cast<uint32_t>(2 * k))), 1.0f / 255.0f);
			r.colourB[k] = ColourChannels(static_cast<uint32_t>(colours->GetInteger(static_cast<uint32_t>(2 * k + 1))),
			                              1.0f / 255.0f);
		}
	}
	Script::CArray* weights = nullptr;
	if (p.GetArray("vertexweight"_crc, &weights) && weights != nullptr)
	{
		// At most one fewer than the keys is read, and the rest are filled with 1, so the last key
		// time is 1 whatever the script gives.
		const auto count = std::min<uint32_t>(weights->GetSize(), Vyn::kMaxColourKeys - 1);
		for (uint32_t k = 0; k < count; ++k)
			r.keyTimes[k] = weights->GetFloat(k);
		for (uint32_t k = count; k < static_cast<uint32_t>(Vyn::kMaxColourKeys); ++k)
			r.keyTimes[k] = 1.0f;
	}
	p.GetChecksum("groupid"_crc, &r.group);
	p.GetChecksum("updatescript"_crc, &r.updateScript);
	// The script run when a particle bounces off the floor.
	p.GetChecksum("bouncecallback"_crc, &r.collisionScript);
	// The parameters the update script runs with (the system keeps a copy).
	Script::CStruct* scriptParams = nullptr;
	// The record only borrows this pointer, so the structure has to stay alive until the system
	// has been created from the record.
	if (p.GetStructure("params"_crc, &scriptParams))
		r.scriptParams = scriptParams;
	p.GetChecksum("lightgroup"_crc, &r.lightGroup);
	p.GetChecksum("emitfunction"_crc, &r.rateWave);
	p.GetChecksum(0x7aa9b1cdu, &r.space);
	// "ObjId" wins, and "parent_object" is tried only without it. If neither is there,
	// InitFromStructure uses the component's own object.
	if (!p.GetChecksum("ObjId"_crc, &r.ownerId))
		p.GetChecksum("parent_object"_crc, &r.ownerId);
	// A circular emitter: the box offsets normalised across x and y (as the system's SetCircularEmit does).
	r.normalisedOffsets = p.ContainsFlag("docircularemit"_crc);
	r.randomOption = p.ContainsFlag("userandomangle"_crc);
	r.velocityAligned = p.ContainsFlag(0x29efc05au);
	r.randomAxis = p.ContainsFlag(0x2942652cu);
	r.windPerParticle = p.ContainsFlag(kWindPerParticle);
	p.GetPair("lod_distances"_crc, &r.nearDistance, &r.farDistance);
	// This flag comes after "lod_distances" and replaces both distances, even when they were
	// given.
	if (p.ContainsFlag(0xfeb6d9c8u))
	{
		r.nearDistance = 5.0f;
		r.farDistance = 20.0f;
	}
	rotate = p.ContainsFlag("enablerotate"_crc);
	return hasRate;
}

// ---- The component

namespace ParticleComponentDetail
{

// Names that CallMemberFunction hands straight to the particle system. Each also has to stand in
// kMembers, which is the table MemberTable gives out.
constexpr uint32_t kForwarded[] = {
    0x63274395u,   "SetEmitRange"_crc,     "SetAngleSpread"_crc, "SetRandomAngle"_crc,     "SetCircularEmit"_crc,
    0xe3309ab5u,   "SetLodParams"_crc,     "SetForce"_crc,       "SetParticleSize"_crc,    0x2e66815eu,
    "SetLife"_crc, "KillOldParticles"_crc, "SetEmitTarget"_crc,  "SetEmitAngle"_crc,       "SetColor"_crc,
    "Emit"_crc,    "EmitRate"_crc,         "SetPos"_crc,         "ApplyEnvBrightness"_crc,
};

// Adds {"emitrate"} under kEmitRateResult to the calling script's parameters.
constexpr uint32_t kGetEmitRate = 0x33c0305au;
constexpr uint32_t kEmitRateResult = 0x8a39583bu;
// Reads the call's parameters as a new structure of the component.
constexpr uint32_t kReinitialise = 0x3156206cu;

constexpr Script::SMemberEntry kMembers[] = {
    {0x63274395u, kFlexibleParticleComponentType, nullptr},
    {"SetEmitRange"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetAngleSpread"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetRandomAngle"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetCircularEmit"_crc, kFlexibleParticleComponentType, nullptr},
    {0xe3309ab5u, kFlexibleParticleComponentType, nullptr},
    {"SetLodParams"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetForce"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetParticleSize"_crc, kFlexibleParticleComponentType, nullptr},
    {0x2e66815eu, kFlexibleParticleComponentType, nullptr},
    {"SetLife"_crc, kFlexibleParticleComponentType, nullptr},
    {"KillOldParticles"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetEmitTarget"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetEmitAngle"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetColor"_crc, kFlexibleParticleComponentType, nullptr},
    {"Emit"_crc, kFlexibleParticleComponentType, nullptr},
    {"EmitRate"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetPos"_crc, kFlexibleParticleComponentType, nullptr},
    {"DestroyParticles"_crc, kFlexibleParticleComponentType, nullptr},
    {"EmptySystem"_crc, kFlexibleParticleComponentType, nullptr},
    {"ShouldEmit"_crc, kFlexibleParticleComponentType, nullptr},
    {"EmitOn"_crc, kFlexibleParticleComponentType, nullptr},
    {"EmitOff"_crc, kFlexibleParticleComponentType, nullptr},
    {"Destroy"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetScripts"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetEmitScript"_crc, kFlexibleParticleComponentType, nullptr},
    {kGetEmitRate, kFlexibleParticleComponentType, nullptr},
    {kReinitialise, kFlexibleParticleComponentType, nullptr},
    {"EmitRateSpeed"_crc, kFlexibleParticleComponentType, nullptr},
    {"SetRotate"_crc, kFlexibleParticleComponentType, nullptr},
    {"IsEmitting"_crc, kFlexibleParticleComponentType, nullptr},
    {"ApplyEnvBrightness"_crc, kFlexibleParticleComponentType, nullptr},
    {0, 0, nullptr},
};

} // namespace ParticleComponentDetail

// May return null, after logging it; InitFromStructure then leaves the component without a system.
Vyn::CFlexibleParticleManager* CManagerObjectParticles::GetManager()
{
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "particle manager",
		                     "flexible particle components make no system");
	return manager;
}

Vyn::CNewParticleManager* CManagerObjectParticles::GetSplineManager()
{
	if (splineManager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "spline particle manager",
		                     "particle components make no spline system");
	return splineManager;
}

// A system that has already deleted itself has cleared m_system through its holder, so this is
// then a delete of null and does nothing.
CFlexibleParticleComponent::~CFlexibleParticleComponent() { delete m_system; }

std::span<const Script::SMemberEntry> CFlexibleParticleComponent::MemberTable()
{
	return ParticleComponentDetail::kMembers;
}

// Always gives a usable service: a component without an object or manager gets the null one, so
// callers need no check.
IObjectParticles& ComponentParticles(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().particles : NullObjectParticles();
}

// Without a manager to ask, a sixtieth of a second is used, so the time is still above zero.
float ComponentFrameTime(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().models.FrameTime() : 1.0f / 60.0f;
}

// With particles switched off, the component is told its object was killed and setup stops. Null
// parameters also stop setup, but without that call.
bool ParticlesWanted(CBaseComponent& component, const Script::CStruct* params)
{
	if (!ComponentParticles(component).ParticlesOn())
	{
		component.OnObjectKilled();
		return false;
	}
	return params != nullptr;
}

// Gives the object to update, or null when there is nothing to do. A component without a system,
// or with particles switched off, takes its whole object with it; the IsDead test keeps Kill from
// being called again.
CCompositeObject* ParticleObject(const CBaseComponent& component, bool hasSystem)
{
	CCompositeObject* object = component.GetObject();
	if (object == nullptr)
		return nullptr;
	if (!hasSystem || !ComponentParticles(component).ParticlesOn())
	{
		if (!object->IsDead())
			object->Kill();
		return nullptr;
	}
	return object;
}

// The old system goes before anything is checked, so a call that fails later leaves none, and the
// next Update then kills the object through ParticleObject. This also holds when a script
// reinitialises the component.
void CFlexibleParticleComponent::InitFromStructure(Script::CStruct* params)
{
	delete m_system;
	m_system = nullptr;
	if (!ParticlesWanted(*this, params))
		return;
	// When present, the reference replaces the structure as a whole; keys beside it are no longer
	// read.
	Script::CStruct* reference = nullptr;
	if (params->GetStructure("scriptreference"_crc, &reference) && reference != nullptr)
		params = reference;
	Vyn::sFlexibleParticleParams record;
	if (!ReadFlexibleParticleRecord(*params, record, m_lifetime, m_preRoll, m_rotate))
		return;
	Vyn::CFlexibleParticleManager* manager = Manager();
	if (manager == nullptr)
		return;
	// A permanent system with this id is taken over as it stands, and the new record's values
	// aren't applied to it.
	if (record.permanent != 0 && record.id != 0)
		m_system = manager->Find(record.id);
	if (m_system == nullptr)
	{
		const uint32_t owner = GetObject() != nullptr ? GetObject()->GetId() : 0;
		if (record.ownerId == 0)
			record.ownerId = owner;
		m_system = manager->CreateSystem(record, owner);
	}
	// The system is given the address of m_system so that it can clear the pointer when it deletes
	// itself. The component therefore must not change its address while it holds a system.
	if (m_system != nullptr)
		m_system->SetHolder(&m_system);
	m_owned = true;
	m_accumulated = 0.0f;
}

void CFlexibleParticleComponent::Hide(bool hide) { m_hidden = hide; }

// Sets the rate factor from the distance to the closest camera and says whether this frame should
// update. Without a camera the near step applies. m_system must not be null; Update makes sure of
// that.
bool CFlexibleParticleComponent::LevelOfDetail(CCompositeObject& object)
{
	Vyn::CParticle& system = *m_system;
	const Vyn::sParticleLodStep& nearStep = system.GetLodStep(0);
	const Vyn::sParticleLodStep& farStep = system.GetLodStep(1);
	const float nearDistance = nearStep.distance;
	const float farDistance = farStep.distance;
	const CCompositeObjectManager* manager = object.GetComponentManager();
	Mth::Vector camera;
	int band = 0;
	float distance = 0.0f;
	if (manager != nullptr && manager->Services().view.GetClosestCameraPosition(object.GetPos(), &camera))
	{
		distance = (object.GetPos() - camera).Length();
		band = distance > farDistance ? 2 : (distance > nearDistance ? 1 : 0);
	}
	// Frames to wait past: one unless forced, plus the band's skip count. The detail value runs from the near step's
	// at the near distance to the far step's at the far distance, and stays there beyond it.
	int32_t wait = system.forced ? 0 : 1;
	if (band == 0)
		system.lodRateFactor = nearStep.rateFactor;
	else if (band == 1)
	{
		wait += nearStep.frameSkip;
		const float share =
		    farDistance > nearDistance ? (distance - nearDistance) / (farDistance - nearDistance) : 1.0f;
		// With distances of 10 and 30 and factors of 1 and 0.2, an object 20 away has a share of
		// 0.5 and gets 0.6.
		system.lodRateFactor = nearStep.rateFactor + share * (farStep.rateFactor - nearStep.rateFactor);
	}
	else
	{
		wait += farStep.frameSkip;
		system.lodRateFactor = farStep.rateFactor;
	}
	// An unforced system in the near band waits 1, so every second call updates; a skip of 3 makes
	// it every fifth. A forced near system updates at once.
	if (++system.distanceCounter <= wait)
		return false;
	system.distanceCounter = 0;
	return true;
}

// Runs the system for a frame: start delay, level of detail, end of life, then the emitter's place
// and the step itself. The order matters, since the later parts rely on ParticleObject having
// found a system.
void CFlexibleParticleComponent::Update()
{
	CCompositeObject* object = ParticleObject(*this, m_system != nullptr);
	if (object == nullptr)
		return;
	IObjectParticles& particles = Particles();
	const float frameTime = ComponentFrameTime(*this);
	// During the delay no time is accumulated, so the first real step doesn't include it.
	if (m_system->startDelay > 0.0f)
	{
		m_system->startDelay -= frameTime;
		return;
	}
	// Time of frames that level of detail skips is kept here and handed over in one go at the next
	// step.
	m_accumulated += frameTime;

	bool updateNow = true;
	if (!particles.LevelOfDetailOn())
		m_system->lodRateFactor = 1.0f;
	else
	{
		// A settled system (nothing pending, no end of its own) past its age limit is left as it is.
		m_system->lodSkipped = !m_system->forced && object->GetComponent(kLockObjComponentType) == nullptr &&
		                       m_lifetime == 0.0f && !m_system->dying && m_system->burstCount == 0 &&
		                       m_system->age > m_system->lodAgeLimit;
		if (m_system->lodSkipped)
		{
			// Dropping the time here keeps the system from making one huge step when it is picked
			// up again.
			m_accumulated = 0.0f;
			updateNow = false;
		}
		else
			updateNow = LevelOfDetail(*object);
	}
	// `forced` lasts a single frame, and it is cleared only now because both the settled test and
	// LevelOfDetail read it.
	m_system->previousForced = m_system->forced;
	m_system->forced = false;

	// A lifetime of 0 means no end. Testing the rate makes this happen once, unless something sets
	// the rate again. It stands before the updateNow test, so skipped frames can also end the
	// emission.
	if (m_lifetime > 0.0f && m_system->age > m_lifetime && m_system->emitRate != 0.0f)
	{
		m_system->emitRate = 0.0f;
		m_system->dying = true;
	}
	// Hiding clears both flags but doesn't by itself skip the step below.
	m_system->updateRequested = !m_hidden;
	m_system->active = !m_hidden;
	if (!updateNow)
		return;
	m_system->ownerVelocity = object->GetVel();
	const Mth::Vector& offset = m_system->offset;
	const bool hasOffset = offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f;
	Mth::Vector position = object->GetPos();
	if (hasOffset)
	{
		// With rotation the offset is measured along the object's axes, so an offset of (0, 0, 2)
		// stays two units along display[2] however the object turns. Otherwise it is added in
		// world directions.
		if (m_rotate)
		{
			const Mth::Matrix& display = object->GetDisplayMatrix();
			position += display[0] * offset.x + display[1] * offset.y + display[2] * offset.z;
			m_system->ownerMatrix = &object->GetDisplayMatrix();
		}
		else
			position += offset;
	}
	m_system->emitterPosition = {position.x, position.y, position.z, 0.0f};
	if (!m_owned)
		return;
	// Runs once, and only after the emitter position is set, so that the particles made in advance
	// start from the right place.
	if (m_preRoll > 0.0f)
	{
		m_system->PreRoll(m_preRoll);
		m_preRoll = 0.0f;
	}
	// A system that has died deletes itself, which clears m_system.
	if (!m_system->Update(m_accumulated, false))
		return;
	// Reached only when the step succeeded, and it touches nothing of the system.
	m_accumulated = 0.0f;
}

// Returns whether this component belongs to the group and was told to end. With ifEmpty the system
// only stops emitting and is marked as dying; otherwise the object is killed at once.
bool CFlexibleParticleComponent::DestroyIfGroup(uint32_t group, bool ifEmpty)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr || object->IsDead() || m_system == nullptr || m_system->groupId != group)
		return false;
	if (ifEmpty)
	{
		m_system->emitRate = 0.0f;
		m_system->dying = true;
	}
	else
		object->Kill();
	return true;
}

int CFlexibleParticleComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace ParticleComponentDetail;
	// Tried before the switch. Without a system these calls return 0, while most of the cases
	// below return 1 even when there was nothing to act on.
	for (uint32_t forwarded : kForwarded)
		if (name == forwarded)
			return m_system == nullptr ? 0 : (m_system->CallMemberFunction(name, params) ? 1 : 0);
	CCompositeObject* object = GetObject();
	switch (name)
	{
	case "DestroyParticles"_crc:
		if (object != nullptr)
			object->Kill();
		return 1;
	// Only the live count is reset; the system stays and its emission settings are unchanged.
	case "EmptySystem"_crc:
		if (m_system != nullptr)
			m_system->live = 0;
		return 1;
	case "ShouldEmit"_crc:
	case "IsEmitting"_crc:
		// Either the switch or a rate above zero counts as emitting, so after "EmitOff", which
		// leaves the rate alone, the answer can still be 1.
		return m_system != nullptr && (m_system->emitting || m_system->emitRate > 0.0f) ? 1 : 0;
	case "EmitOn"_crc:
	case "EmitOff"_crc:
		if (m_system != nullptr)
			m_system->emitting = name == "EmitOn"_crc;
		return 1;
	case "Destroy"_crc:
	{
		int32_t ifEmpty = 0;
		if (params != nullptr)
			params->GetInteger("ifempty"_crc, &ifEmpty);
		if (ifEmpty == 0)
		{
			if (object != nullptr)
				object->Kill();
		}
		else if (m_system != nullptr)
		{
			m_system->emitRate = 0.0f;
			m_system->dying = true;
		}
		return 1;
	}
	case "SetScripts"_crc:
	case "SetEmitScript"_crc:
	{
		// The script the system runs every step, with a copy of the call's "params" structure.
		Script::CStruct* scriptParams = nullptr;
		uint32_t updateScript = 0;
		// The script's name is read from inside the "params" structure, not from the call itself.
		// If any part is missing the present script stays, and the call still returns 1.
		if (m_system != nullptr && params != nullptr && params->GetStructure("params"_crc, &scriptParams) &&
		    scriptParams != nullptr && scriptParams->GetChecksum("updatescript"_crc, &updateScript))
			m_system->SetUpdateScript(updateScript, scriptParams, object != nullptr ? object->GetId() : 0);
		return 1;
	}
	case kGetEmitRate:
		if (m_system != nullptr && script != nullptr && script->GetParams() != nullptr)
		{
			// The rate goes into a structure of its own, which the calling script finds under
			// kEmitRateResult in its parameters.
			Script::CStruct result;
			result.AddFloat("emitrate"_crc, m_system->emitRate);
			script->GetParams()->AddStructure(kEmitRateResult, &result);
		}
		return 1;
	case kReinitialise:
		InitFromStructure(params);
		return 1;
	case "SetRotate"_crc:
	{
		// Each particle draws its spin from the range; both ends are needed.
		float low = 0.0f;
		float high = 0.0f;
		if (m_system != nullptr && params != nullptr && params->GetFloat("Min"_crc, &low) &&
		    params->GetFloat("Max"_crc, &high))
			m_system->SetRandomSpin(low, high);
		return 1;
	}
	case "EmitRateSpeed"_crc:
	{
		float minRate = 0.0f, maxRate = 64.0f, minSpeed = 0.0f, maxSpeed = 12.0f;
		if (params != nullptr)
		{
			params->GetFloat("minrate"_crc, &minRate);
			params->GetFloat("maxrate"_crc, &maxRate);
			params->GetFloat("minspeed"_crc, &minSpeed);
			params->GetFloat("maxspeed"_crc, &maxSpeed);
		}
		if (m_system == nullptr || object == nullptr)
			return 1;
		const float speed = object->GetVel().Length();
		// In between, the rate is linear: with the default limits a speed of 3 gives 3 / 12 * 64 =
		// 16. These two tests also cover equal or reversed speed limits, so the division is
		// reached only when maxSpeed is above minSpeed.
		if (speed <= minSpeed)
			m_system->emitRate = minRate;
		else if (speed >= maxSpeed)
			m_system->emitRate = maxRate;
		else
			m_system->emitRate = minRate + (speed - minSpeed) / (maxSpeed - minSpeed) * (maxRate - minRate);
		return 1;
	}
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

} // namespace Obj
