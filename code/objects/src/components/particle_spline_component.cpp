// The particle component: a spline particle system's parameter block from the object's structure, its per-frame
// placement and update, and its member functions.
#include "objects/components/particle_spline_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/lock_object_component.h"
#include "objects/components/particle_component.h"
#include "objects/composite/composite_object_manager.h"
#include "render/particles/particle_spline_manager.h"

namespace Obj
{

using namespace Crc::literals;

namespace SplineComponentDetail
{

constexpr uint32_t kSpline = "spline"_crc;
constexpr uint32_t kPointCount = 0xcd12dee7u;
constexpr uint32_t kPoints = 0xc5d87486u;
constexpr uint32_t kOffsetOnObject = 0x54415e15u;
constexpr uint32_t kMoveByOffset = 0x090ff59fu;
constexpr uint32_t kAlignToPath = 0x29efc05au;
constexpr uint32_t kStretch = 0xb2e4947eu;
constexpr uint32_t kDirection = 0x39d31816u;
constexpr uint32_t kDestroyWhenEmpty = 0x19d923f1u;
constexpr uint32_t kOption = 0x5446af14u; // the system's option flag: a definition flag and a member function
constexpr uint32_t kMeshValue = 0x6afa7464u;
// Without this flag a system on an object locked to another follows its object whatever "attach" says.
constexpr uint32_t kKeepDetachedWhenLocked = 0x0a2fe3d2u;
constexpr uint32_t kBox = "box"_crc;
// Scales the "rotationspeed" values from turns to radians: 0.25 becomes about 1.5708.
constexpr float kTwoPi = 6.2831855f;

// 0xRRGGBBAA as four channels of 0..255 (red first).
void Channels(uint32_t packed, float out[4])
{
	// The first channel comes from the top byte, so 0xFF800040 gives 255, 128, 0 and 64. The
	// values stay in 0..255; a caller that needs 0..1 divides by 255 itself.
	out[0] = static_cast<float>((packed >> 24) & 0xffu);
	out[1] = static_cast<float>((packed >> 16) & 0xffu);
	out[2] = static_cast<float>((packed >> 8) & 0xffu);
	out[3] = static_cast<float>(packed & 0xffu);
}

// Every name here has a case in CallMemberFunction, so a new member function needs an entry in
// both places. The call that registers the table passes no count, so the zero row has to stay
// last.
constexpr Script::SMemberEntry kMembers[] = {
    {"SetUpdateScript"_crc, kSplineParticleComponentType, nullptr},
    {"SetEmitRate"_crc, kSplineParticleComponentType, nullptr},
    {"SetLifetime"_crc, kSplineParticleComponentType, nullptr},
    {"SetTimeSeed"_crc, kSplineParticleComponentType, nullptr},
    {kOption, kSplineParticleComponentType, nullptr},
    {"ModulateColor"_crc, kSplineParticleComponentType, nullptr},
    {"GetParticleParams"_crc, kSplineParticleComponentType, nullptr},
    {kDestroyWhenEmpty, kSplineParticleComponentType, nullptr},
    {"UpdateParams"_crc, kSplineParticleComponentType, nullptr},
    {"IsEmitting"_crc, kSplineParticleComponentType, nullptr},
    {"ResetSystem"_crc, kSplineParticleComponentType, nullptr},
    {0, 0, nullptr},
};

// The structure that holds the definition: the one "scriptreference" gives or names (an unknown name falls back to
// "gs_default"), else the parameters themselves.
const Script::CStruct& Definition(const Script::CStruct& params)
{
	// A structure given inline wins over a name. The result is a reference into params or to a
	// global structure, not a copy, so it must not outlive its source.
	Script::CStruct* inner = nullptr;
	if (params.GetStructure("scriptreference"_crc, &inner) && inner != nullptr)
		return *inner;
	uint32_t reference = 0;
	if (params.GetChecksum("scriptreference"_crc, &reference))
	{
		const Script::CStruct* global = Script::GetStructure(reference);
		if (global == nullptr)
			global = Script::GetStructure("gs_default"_crc);
		// When even the fallback is missing, the parameters serve as their own definition.
		if (global != nullptr)
			return *global;
	}
	return params;
}

void ReadDefinition(const Script::CStruct& params, const Script::CStruct& d, Vyn::sSplineParticleParams& r,
                    SSplineParticleOptions& options);

} // namespace SplineComponentDetail

bool ReadSplineParticleRecord(const Script::CStruct& params, Vyn::sSplineParticleParams& r,
                              SSplineParticleOptions& options)
{
	const Script::CStruct& definition = SplineComponentDetail::Definition(params);
	uint32_t type = 0;
	// A "TYPE" in the parameters hides the definition's: the second lookup runs only when the
	// first finds nothing. On a mismatch the function returns before r or options are written.
	if (!(params.GetChecksum("TYPE"_crc, &type) || definition.GetChecksum("TYPE"_crc, &type)) ||
	    type != SplineComponentDetail::kSpline)
		return false;
	SplineComponentDetail::ReadDefinition(params, definition, r, options);
	return true;
}

// Same reading without the "TYPE" test, for UpdateParams, where a spline system already exists.
void ReadSplineParticleParams(const Script::CStruct& params, Vyn::sSplineParticleParams& r,
                              SSplineParticleOptions& options)
{
	SplineComponentDetail::ReadDefinition(params, SplineComponentDetail::Definition(params), r, options);
}

// The object's own structure supplies name, space, position and the attach and align flags; the
// definition d supplies everything else. Most values are written only when their key is present,
// so r should arrive holding its defaults. Flags are different: an absent flag is written as
// false.
void SplineComponentDetail::ReadDefinition(const Script::CStruct& params, const Script::CStruct& d,
                                           Vyn::sSplineParticleParams& r, SSplineParticleOptions& options)
{
	params.GetChecksum("Name"_crc, &r.id);
	params.GetChecksum("particleshape"_crc, &r.space);
	Mth::Vector pos;
	if (params.GetVector("pos"_crc, &pos))
		r.position = {pos.x, pos.y, pos.z, 1.0f};
	options.attach = params.ContainsFlag("attach"_crc);
	options.align = params.ContainsFlag("align"_crc);
	options.offsetOnObject = d.ContainsFlag(kOffsetOnObject);
	d.GetChecksum("groupid"_crc, &r.group);

	d.GetFloat("emitrate"_crc, &r.emitRate);
	float duration = 0.0f;
	if (d.GetFloat("emitduration"_crc, &duration))
	{
		r.emissionDuration = duration;
		// Seconds become milliseconds: 2.5 gives 2500. Zero, negative or huge durations give 0,
		// which Update treats as no time limit. The upper bound keeps the product below 4.0e9,
		// inside the range of uint32_t.
		options.lifetimeMs = duration > 0.0f && duration < 4.0e6f ? static_cast<uint32_t>(duration * 1000.0f) : 0;
	}
	d.GetFloat("lifetime"_crc, &r.lifetime);
	d.GetFloat("timeseed"_crc, &r.timeSeed);
	d.GetFloat(kMeshValue, &r.meshValue);
	r.option = d.ContainsFlag(kOption);
	float periodX = 1.0f, periodY = 1.0f;
	// Only the first number of the pair is used, and a zero or negative one leaves the period
	// already in r.
	if (d.GetPair("emitperiod"_crc, &periodX, &periodY) && periodX > 0.0f)
		r.wavePeriod = periodX;
	d.GetChecksum("emitfunction"_crc, &r.waveType);
	uint32_t shape = 0;
	if (d.GetChecksum("Shape"_crc, &shape))
		r.shape = shape == kBox ? Vyn::kSplineEmitBox : Vyn::kSplineShapeSphere;
	// Taken from r, not from the key, so that a definition without "Shape" follows the default. It
	// decides below whether the extents come from "boxsize" or "sphereradius".
	const bool box = r.shape == Vyn::kSplineEmitBox;
	int32_t colour = 0;
	if (d.GetInteger("color"_crc, &colour))
	{
		float c[4];
		Channels(static_cast<uint32_t>(colour), c);
		// This multiplier is scaled to 0..1, whereas the knot colours further down keep 0..255.
		r.colourMultiplier = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
	}
	ReadParticleMaterial(d, r.material, r.materialDesc, EParticleMaterialReader::Spline);
	uint32_t blend = 0;
	// Must follow ReadParticleMaterial, so that an explicit "blendmode" overrides the blend that
	// call left in the description.
	if (d.GetChecksum("blendmode"_crc, &blend))
		r.materialDesc.blend = blend;
	Script::CArray* spin = nullptr;
	// Entry 0 is the minimum and maximum spin at the start, entry 1 the same at the end. All four
	// values are set together or none are.
	if (d.GetArray("rotationspeed"_crc, &spin) && spin != nullptr && spin->GetSize() >= 2)
	{
		const Script::CPair* start = spin->GetPair(0);
		const Script::CPair* end = spin->GetPair(1);
		if (start != nullptr && end != nullptr)
		{
			r.startSpinMin = start->x * kTwoPi;
			r.startSpinMax = start->y * kTwoPi;
			r.endSpinMin = end->x * kTwoPi;
			r.endSpinMax = end->y * kTwoPi;
		}
	}
	r.alignToPath = d.ContainsFlag(kAlignToPath);
	d.GetFloat(kStretch, &r.stretch);
	r.cameraFacing = d.ContainsFlag("camerafacing"_crc);
	Mth::Vector direction;
	if (d.GetVector(kDirection, &direction))
	{
		// Clearing w keeps it out of the length. A zero vector is stored as it is, because
		// normalising it would divide by zero.
		direction.w = 0.0f;
		if (direction.Length() > 0.0f)
			direction.Normalize();
		r.direction = direction;
	}

	int32_t count = 0;
	d.GetInteger(kPointCount, &count);
	// The count comes from script data and later indexes r.knots, so it is cut to the array's
	// capacity here.
	if (count > Vyn::kMaxSplineKnots)
	{
		Core::LogOnce(Core::LogChannel::Object, "spline points cut", Core::LogLevel::Warning,
		              "a spline particle path of %d points keeps its first %d", count, Vyn::kMaxSplineKnots);
		count = Vyn::kMaxSplineKnots;
	}
	count = std::max(count, 0);
	Script::CArray* points = nullptr;
	d.GetArray(kPoints, &points);
	Script::CArray* extents = nullptr;
	d.GetArray(box ? "boxsize"_crc : "sphereradius"_crc, &extents);
	Script::CArray* sizes = nullptr;
	// "particleradius" takes precedence over "particlesize". Which one was found is remembered,
	// because radii are doubled to get widths and heights.
	const bool radii = d.GetArray("particleradius"_crc, &sizes);
	if (!radii)
		d.GetArray("particlesize"_crc, &sizes);
	Script::CArray* depths = nullptr;
	d.GetArray("particledepth"_crc, &depths);
	Script::CArray* colours = nullptr;
	d.GetArray("particlecolor"_crc, &colours);
	Script::CArray* times = nullptr;
	d.GetArray("segmenttime"_crc, &times);

	// A point's entries are read only when its array holds them; a missing point ends the path there.
	int32_t made = 0;
	// All the arrays run in parallel, with entry k describing knot k. Only a missing or incomplete
	// point stops the loop; a short size, depth or colour array leaves that knot on its defaults.
	for (int32_t k = 0; k < count; ++k)
	{
		const auto index = static_cast<uint32_t>(k);
		const Script::CArray* curve =
		    points != nullptr && index < points->GetSize() ? points->GetArray(index) : nullptr;
		if (curve == nullptr || curve->GetSize() < 3)
			break;
		Vyn::sSplineKnot& knot = r.knots[k];
		// The script lists each point's three vectors in this order: in, point, out.
		Mth::Vector* targets[3] = {&knot.in, &knot.point, &knot.out};
		bool complete = true;
		for (uint32_t i = 0; i < 3; ++i)
		{
			const Script::CVector* v = curve->GetVector(i);
			if (v == nullptr)
				complete = false;
			else
				*targets[i] = {v->x, v->y, v->z, 1.0f};
		}
		// The knot may be partly written by now, but made has not advanced, so it stays outside
		// the path. With five points and a broken third one, the path keeps two knots.
		if (!complete)
			break;
		if (extents != nullptr && index < extents->GetSize())
		{
			if (box)
			{
				if (const Script::CVector* v = extents->GetVector(index))
					knot.box = {v->x, v->y, v->z, 1.0f};
			}
			else
				knot.radius = extents->GetFloat(index);
		}
		knot.width = knot.height = 0.1f;
		if (sizes != nullptr && index < sizes->GetSize())
			if (const Script::CPair* size = sizes->GetPair(index))
			{
				// A radius of 0.5 gives a width of 1.0, while a size of 0.5 stays 0.5.
				const float scale = radii ? 2.0f : 1.0f;
				knot.width = size->x * scale;
				knot.height = size->y * scale;
			}
		knot.depth = depths != nullptr && index < depths->GetSize() ? depths->GetFloat(index) : 0.1f;
		if (colours != nullptr && index < colours->GetSize())
			if (const Script::CArray* pair = colours->GetArray(index); pair != nullptr && pair->GetSize() >= 2)
			{
				float to[4];
				// The first colour is stored as it is and the second as a signed difference: a
				// channel going from 255 to 55 stores 255 and -200.
				Channels(static_cast<uint32_t>(pair->GetInteger(0)), knot.colour);
				Channels(static_cast<uint32_t>(pair->GetInteger(1)), to);
				for (int ch = 0; ch < 4; ++ch)
					knot.colourDelta[ch] = to[ch] - knot.colour[ch];
			}
		made = k + 1;
	}
	r.knotCount = made;
	// Each segment's growth is the difference to the next knot; the segment times run on.
	float total = 0.0f;
	// Segments lie between knots, so four knots give three segments and fewer than two give none.
	// The last knot gets no growth here. A radius of 1 followed by 3 stores a growth of 2.
	for (int32_t k = 0; k + 1 < made; ++k)
	{
		Vyn::sSplineKnot& a = r.knots[k];
		const Vyn::sSplineKnot& b = r.knots[k + 1];
		a.radiusGrowth = b.radius - a.radius;
		a.widthGrowth = b.width - a.width;
		a.heightGrowth = b.height - a.height;
		a.depthGrowth = b.depth - a.depth;
		float seconds = times != nullptr && static_cast<uint32_t>(k) < times->GetSize()
		                    ? times->GetFloat(static_cast<uint32_t>(k))
		                    : 1.0f;
		// A segment needs a positive duration: the generator divides by it.
		if (!(seconds > 0.0f) || seconds > 1.0e4f)
			seconds = 1.0f;
		total += seconds;
		// Each segment holds its own length and the path time at its end: lengths 2, 3 and 1 give
		// {2, 2}, {3, 5} and {1, 6}.
		r.segments[k] = {seconds, total};
	}
	if (made > 0 && d.ContainsFlag(kMoveByOffset))
		for (int32_t k = 0; k < made; ++k)
			for (Mth::Vector* p : {&r.knots[k].in, &r.knots[k].point, &r.knots[k].out})
				*p = {p->x + r.position.x, p->y + r.position.y, p->z + r.position.z, 1.0f};
	// The whole path's time is added to the emission time, so an emission of 2000 ms on a 6 second
	// path gives 8000 ms. Zero has to stay zero, or a system without a limit would gain one.
	if (options.lifetimeMs != 0)
		options.lifetimeMs += static_cast<uint32_t>(total * 1000.0f);
}

CSplineParticleComponent::~CSplineParticleComponent() { ReleaseSystem(); }

bool CSplineParticleComponent::RegisterMembers()
{
	return Script::RegisterMemberFunctions(kSplineParticleComponentType, SplineComponentDetail::kMembers);
}

IObjectParticles& CSplineParticleComponent::Particles() const { return ComponentParticles(*this); }

Vyn::CNewParticleManager* CSplineParticleComponent::Manager() const { return Particles().GetSplineManager(); }

void CSplineParticleComponent::ReleaseSystem()
{
	// Makes repeated calls harmless; the destructor, InitFromStructure and Update all come through
	// here.
	if (m_system == nullptr)
		return;
	// The manager clears m_system as it deletes the system.
	if (Vyn::CNewParticleManager* manager = Manager(); manager != nullptr && manager->Holds(m_system))
		manager->Destroy(m_system);
	else
		m_system->SetHolder(nullptr);
	m_system = nullptr;
}

void CSplineParticleComponent::InitFromStructure(Script::CStruct* params)
{
	// A second initialisation starts clean: the old system goes first, then options and age are
	// reset. Every early return below therefore leaves m_system null, a state the other methods
	// have to accept.
	ReleaseSystem();
	m_options = {};
	m_age = 0.0f;
	m_started = false;
	if (!ParticlesWanted(*this, params))
		return;
	Vyn::sSplineParticleParams record;
	if (!ReadSplineParticleRecord(*params, record, m_options))
		return;
	// Has to come after the record is read, because reading overwrites options.attach from the
	// "attach" flag.
	if (!params->ContainsFlag(SplineComponentDetail::kKeepDetachedWhenLocked) && GetObject() != nullptr &&
	    GetObject()->GetComponent(kLockObjComponentType) != nullptr)
		m_options.attach = true;
	Vyn::CNewParticleManager* manager = Manager();
	if (manager == nullptr)
		return;
	m_system = manager->CreateSystem(record);
	if (m_system == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "spline particle system %08X: its path of %d points makes no system (two to %d are needed)",
		          record.id, record.knotCount, Vyn::kMaxSplineKnots);
		return;
	}
	// The system keeps the address of this member, which is how the pointer gets cleared when the
	// manager deletes the system. The component must therefore stay at the same address while it
	// has one.
	m_system->SetHolder(&m_system);
}

void CSplineParticleComponent::Hide(bool hide)
{
	if (m_system != nullptr)
		m_system->params.hidden = hide;
}

void CSplineParticleComponent::Update()
{
	// The rest of the method uses m_system without a test, so it relies on getting no object when
	// there is no system.
	CCompositeObject* object = ParticleObject(*this, m_system != nullptr);
	if (object == nullptr)
		return;
	const float seconds = ComponentFrameTime(*this);
	// The first update does not count towards the age: after three frames of 0.1 seconds the age
	// is 0.2.
	if (m_started)
		m_age += seconds;
	m_started = true;
	// The system is still used below, so this call only starts its end. The false result of its
	// Update is what finally releases it.
	if (m_options.lifetimeMs != 0 && m_age * 1000.0f > static_cast<float>(m_options.lifetimeMs))
		m_system->Destroy(true);

	// The system's matrix: the object's (its orientation only with "align"), the offset first when asked; without
	// "attach" the offset alone.
	const Mth::Vector& offset = m_system->params.position;
	Mth::Matrix matrix;
	if (m_options.attach)
	{
		if (m_options.align)
			matrix = object->GetDisplayMatrix();
		const Mth::Vector at = object->GetPos();
		// The translation always comes from GetPos, replacing the one copied from the display
		// matrix.
		matrix[3] = {at.x, at.y, at.z, 1.0f};
		if (m_options.offsetOnObject)
		{
			Mth::Vector moved = matrix[3];
			// The offset is measured along the matrix's own axes, so with "align" it turns with
			// the object. With unturned axes, an object at (100, 0, 0) and an offset of (0, 5, 0)
			// give (100, 5, 0).
			moved += matrix[0] * offset.x + matrix[1] * offset.y + matrix[2] * offset.z;
			matrix[3] = {moved.x, moved.y, moved.z, 1.0f};
		}
	}
	else
		matrix[3] = {offset.x, offset.y, offset.z, 1.0f};
	m_system->SetMatrix(matrix);
	// A false result means the system has finished. The whole object is then killed, not just this
	// component, and offset is no longer valid because it refers into the released system.
	if (!m_system->Update(seconds))
	{
		ReleaseSystem();
		object->Kill();
	}
}

bool CSplineParticleComponent::DestroyIfGroup(uint32_t group)
{
	CCompositeObject* object = GetObject();
	// True is returned only when this call killed the object; one already dead reports false, so
	// repeated calls do not count it again.
	if (object == nullptr || object->IsDead() || m_system == nullptr || m_system->params.group != group)
		return false;
	object->Kill();
	return true;
}

int CSplineParticleComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace SplineComponentDetail;
	// The result is 1 for success or a true answer and 0 for missing arguments, a refusal or a
	// false answer. Most setters also return 1 when there is no system, and the value is then
	// dropped.
	switch (name)
	{
	case "SetEmitRate"_crc:
	case "SetLifetime"_crc:
	case "SetTimeSeed"_crc:
	{
		float value = 0.0f;
		if (params == nullptr || !params->GetFloat(0, &value))
			return 0;
		if (m_system != nullptr)
		{
			if (name == "SetEmitRate"_crc)
				m_system->SetEmitRate(value);
			else
			{
				if (name == "SetLifetime"_crc)
					m_system->SetLifetime(value);
				else
					m_system->SetTimeParam(value);
				// A step of zero seconds lets the new value take effect without advancing time.
				// Its result is ignored, so a finished system is dealt with by the component's
				// next Update.
				m_system->Update(0.0f);
			}
		}
		return 1;
	}
	case kOption:
	{
		// The unnamed integer is optional: without it the flag goes off.
		int32_t value = 0;
		if (params != nullptr)
			params->GetInteger(0, &value);
		// Only exactly 1 switches the option on; 2 or -1 switches it off.
		if (m_system != nullptr)
			m_system->SetOption(value == 1);
		return 1;
	}
	case "SetUpdateScript"_crc:
	{
		// Stored only: neither the component nor the system runs it.
		uint32_t updateScript = 0;
		if (params == nullptr || !params->GetChecksum(0, &updateScript))
			return 0;
		m_updateScript = updateScript;
		return 1;
	}
	case "GetParticleParams"_crc:
		// The answer is written into the calling script's own parameters as "particleparams". The
		// return value is 1 even when nothing could be written.
		if (m_system != nullptr && script != nullptr && script->GetParams() != nullptr)
		{
			Script::CStruct described;
			described.AddChecksum("Name"_crc, m_system->params.id);
			described.AddFloat("emitrate"_crc, m_system->params.emitRate);
			described.AddFloat("lifetime"_crc, m_system->params.lifetime);
			script->GetParams()->AddStructure("particleparams"_crc, &described);
		}
		return 1;
	case "UpdateParams"_crc:
	{
		// The structure is read afresh and replaces the system's parameters whole; a path the system cannot take
		// (fewer than two points) is refused and the system keeps what it had.
		Script::CStruct* given = nullptr;
		if (m_system == nullptr || params == nullptr || !params->GetStructure("params_script"_crc, &given) ||
		    given == nullptr)
			return 0;
		Vyn::sSplineParticleParams record;
		// Read into a local first, so that a refused path leaves m_options unchanged along with
		// the system. The age is not reset: at 5 seconds, a new limit of 4000 ms has already
		// passed at the next Update.
		SSplineParticleOptions options;
		ReadSplineParticleParams(*given, record, options);
		if (!m_system->Initialise(record, m_system->creationMs))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "UpdateParams of spline particle system %08X: a path of %d points is refused", record.id,
			          record.knotCount);
			return 0;
		}
		m_options = options;
		return 1;
	}
	case "ModulateColor"_crc:
	{
		Script::CArray* values = nullptr;
		if (params == nullptr || !params->GetArray(0, &values) || values == nullptr || values->GetSize() < 4)
			return 0;
		uint8_t rgba[4];
		// Clamping comes before the narrowing cast, which would otherwise wrap 300 round to 44.
		for (uint32_t i = 0; i < 4; ++i)
			rgba[i] = static_cast<uint8_t>(std::clamp(values->GetInteger(i), 0, 255));
		if (m_system != nullptr)
			m_system->SetColour(rgba);
		return 1;
	}
	case kDestroyWhenEmpty:
		// The same call Update makes when the time limit passes; the object is killed later, once
		// the system's Update returns false.
		if (m_system != nullptr)
			m_system->Destroy(true);
		return 1;
	case "IsEmitting"_crc:
		return m_system != nullptr && m_system->IsAlive() && m_system->params.emitRate > 0.0f ? 1 : 0;
	case "ResetSystem"_crc:
		// Only the running state and the dying flag are reset; the path, colours and rates in
		// params stay as they are.
		if (m_system != nullptr)
		{
			// The system starts again from its parameters.
			m_system->elapsed = m_system->phase = m_system->sinceStop = m_system->window = m_system->remaining = 0.0f;
			m_system->live = m_system->quadCapacity = 0;
			m_system->params.dying = false;
		}
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

} // namespace Obj
