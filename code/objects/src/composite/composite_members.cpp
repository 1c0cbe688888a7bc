// The "CompositeObject" member functions. Each takes the call's params and the calling script; results go into the
// calling script's parameter structure.
#include "objects/composite/composite_members.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

namespace
{

// Hashes at compile time when the text is a literal, so a table row or parameter key costs no
// hashing at run time. The bare hex keys in this code are checksums of the same kind and can stand
// wherever a Name() result can.
constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

// Multiplying by this turns degrees into radians, and dividing turns radians back: 90 degrees
// gives about 1.5708.
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kSpeedTolerance = 0.1f;
// The kind of object that the angle test of 0x37185D8A looks for.
constexpr uint32_t kAngleTargetType = 0xBAF9B341;

// A "compositeobject" entry can reach any object: only composite ones answer it.
CCompositeObject* Self(void* target)
{
	// A void pointer can't be cast dynamically, so it goes through CObject first. The caller must
	// therefore have passed a CObject pointer, not the address of some other base. A null target
	// also ends up null here and is logged as not composite.
	auto* object = dynamic_cast<CCompositeObject*>(static_cast<CObject*>(target));
	if (object == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "a \"CompositeObject\" member function was called on an object that is not composite");
	return object;
}

// Null when there is no calling script. The members that return values test this before they
// write, and return false without it.
Script::CStruct* Results(Script::CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

// Works on its own copy, so a matrix row or a stored position passed in is left unscaled.
Mth::Vector Normalised(Mth::Vector v)
{
	v.Normalize();
	return v;
}

bool GetPositionMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// Results are added to the script's own parameter structure, so the key "pos" is what the
	// script reads after the call.
	out->AddVector(Name("pos"), self->GetPos());
	return true;
}

bool SetPositionMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	Mth::Vector pos;
	if (params != nullptr && params->GetVector(Name("Position"), &pos))
	{
		// A position carries w = 1, whatever the script's vector held in w.
		pos.w = 1.0f;
		self->SetPos(pos);
	}
	// Runs after SetPos so that the components' Teleport sees the new position. It also runs when
	// no "Position" was given: the call then just resynchronises the components where the object
	// stands, and returns true.
	self->Teleport();
	return true;
}

bool GetVelocityMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	out->AddVector(Name("vel"), self->GetVel());
	return true;
}

bool SetVelocityMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	Mth::Vector vel;
	// Unlike the position setter, a missing "vel" makes the call fail and leaves the old velocity
	// untouched.
	if (self == nullptr || params == nullptr || !params->GetVector(Name("vel"), &vel))
		return false;
	vel.w = 1.0f;
	self->SetVel(vel);
	return true;
}

bool GetSpeedMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	out->AddFloat(Name("speed"), self->GetVel().Length());
	return true;
}

// Chosen as a template argument, so three script names share one body that has the plain handler
// signature the table needs.
enum class ESpeedTest
{
	Equals,
	GreaterThan,
	LessThan,
};

template <ESpeedTest Test> bool SpeedMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	float value = 0.0f;
	// Key 0 reads the unnamed parameter. Without a number to compare with, all three tests answer
	// false, so a false "less than" does not prove that the object is fast.
	if (self == nullptr || params == nullptr || !params->GetFloat(0, &value))
		return false;
	const float speed = self->GetVel().Length();
	switch (Test)
	{
	case ESpeedTest::Equals:
		// Computed lengths rarely match a script's number exactly, so a band is allowed: against
		// 10, a speed of 10.05 counts as equal and 10.2 does not.
		return std::fabs(speed - value) < kSpeedTolerance;
	case ESpeedTest::GreaterThan:
		return speed > value;
	case ESpeedTest::LessThan:
		return speed < value;
	}
	// None of the three enumerators gets here; it gives the function a result on the path after
	// the switch.
	return false;
}

bool GetMatrixMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	const Mth::Matrix& matrix = self->GetMatrix();
	// The row indexed as RIGHT is handed to scripts as "left". OrientationFromDirection fills the
	// same row with its left vector, so the two agree; renaming one side alone would mirror what
	// scripts compute.
	out->AddVector(Name("left"), matrix[Mth::RIGHT]);
	out->AddVector(Name("up"), matrix[Mth::UP]);
	out->AddVector(Name("at"), matrix[Mth::AT]);
	return true;
}

bool GetQuatMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// Built from the object's own matrix, not from the display matrix that the orientation getters
	// below read.
	out->AddQuaternion(Name("quat"), Mth::Quat(self->GetMatrix()));
	return true;
}

// The orientation whose at axis points along `dir`: the auxiliary up is y, or x when the direction is nearly
// vertical.
Mth::Matrix OrientationFromDirection(const Mth::Vector& dir)
{
	Mth::Matrix matrix;
	// Worked case: dir (0, 0, 5) gives at (0, 0, 1); with y as the auxiliary up, left becomes (1,
	// 0, 0) and up becomes (0, 1, 0), the unrotated axes. The length of dir has no effect.
	Mth::Vector at = Normalised(Mth::Vector(dir.x, dir.y, dir.z, 0.0f));
	// The cross product of two nearly parallel vectors is close to zero and its direction is
	// unreliable. Above 0.99, about 8 degrees from vertical, y is too close to at, so x takes its
	// place.
	const Mth::Vector auxUp =
	    std::fabs(at.y) > 0.99f ? Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f) : Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f);
	Mth::Vector left = Normalised(Mth::CrossProduct(auxUp, at));
	// The auxiliary up is generally not at right angles to at. Recomputing up from at and left
	// makes the three axes perpendicular; the order of the operands fixes the handedness.
	Mth::Vector up = Normalised(Mth::CrossProduct(at, left));
	left.w = up.w = at.w = 0.0f;
	matrix[Mth::RIGHT] = left;
	matrix[Mth::UP] = up;
	matrix[Mth::AT] = at;
	return matrix;
}

bool SetOrientationMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr || params == nullptr)
		return false;
	Mth::Vector dir;
	Mth::Quat quat;
	// The forms are tried in a fixed order: "dir", then "quat", then the angles. A call that
	// carries several uses the first one found and ignores the rest.
	if (params->GetVector(Name("dir"), &dir))
	{
		self->SetMatrix(OrientationFromDirection(dir));
		return true;
	}
	if (params->GetQuaternion(Name("quat"), &quat))
	{
		Mth::Matrix matrix;
		quat.GetMatrix(matrix);
		self->SetMatrix(matrix);
		return true;
	}
	// An angle that is not given counts as zero and is not taken from the present orientation. A
	// call with none of the known parameters therefore still sets the matrix, from three zero
	// angles, and returns true.
	float angles[3] = {0.0f, 0.0f, 0.0f};
	params->GetFloat(Name("x"), &angles[0]);
	params->GetFloat(Name("y"), &angles[1]);
	params->GetFloat(Name("z"), &angles[2]);
	// Angles are in degrees unless the script sets the "radians" flag, while AnglesMatrix is given
	// radians in both cases.
	if (!params->ContainsFlag(Name("radians")))
	{
		for (float& angle : angles)
			angle *= kDegreesToRadians;
	}
	self->SetMatrix(NodeAr::AnglesMatrix(Mth::Vector(angles[0], angles[1], angles[2], 0.0f)));
	return true;
}

bool GetOrientationMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// These x, y and z are the components of a unit direction, not the angles that
	// SetOrientationMember takes under the same names. To restore an orientation from them, a
	// script has to pass them back as "dir".
	const Mth::Vector at = Normalised(self->GetDisplayMatrix()[Mth::AT]);
	out->AddFloat(Name("x"), at.x);
	out->AddFloat(Name("y"), at.y);
	out->AddFloat(Name("z"), at.z);
	return true;
}

bool GetOrientationVectorsMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// Reads the orientation the object is drawn with, which can differ from GetMatrix once a
	// component changes it. Normalising takes out any scale in the rows, so scripts receive pure
	// directions.
	const Mth::Matrix& display = self->GetDisplayMatrix();
	out->AddVector(0x066DF14D, Normalised(display[Mth::AT]));
	out->AddVector(0x812A923A, Normalised(display[Mth::RIGHT]));
	out->AddVector(0x70A38CFD, Normalised(display[Mth::UP]));
	return true;
}

bool FlipMatrixMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// Without an unnamed vector the flip negates x and keeps the other components.
	Mth::Vector scale(-1.0f, 1.0f, 1.0f, 1.0f);
	if (params != nullptr && params->GetVector(0, &scale))
		scale.w = 1.0f;
	// Works on a copy and stores it in one go, so the object never holds a partly flipped matrix.
	Mth::Matrix matrix = self->GetMatrix();
	for (int row = 0; row < 4; ++row)
	{
		// Scaling goes by column, so each row has its own x, y and z components multiplied: by
		// default a row (a, b, c, d) becomes (-a, b, c, d). The mirroring is thus along the axes
		// the matrix is expressed in, not along the object's own left axis. With w scaled by 1,
		// the last column stays as it was.
		for (int column = 0; column < 4; ++column)
			matrix[row][column] *= scale[column];
	}
	self->SetMatrix(matrix);
	return true;
}

bool MoveMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	if (params != nullptr)
	{
		params->GetFloat(Name("x"), &x);
		params->GetFloat(Name("y"), &y);
		params->GetFloat(Name("z"), &z);
	}
	const Mth::Matrix& matrix = self->GetMatrix();
	// The offsets run along the object's own axes: with at = (1, 0, 0), a "z" of 10 takes (5, 0,
	// 0) to (15, 0, 0). Offsets not given are zero. Unlike SetPositionMember, this does not call
	// Teleport, so the components see an ordinary move.
	Mth::Vector pos = self->GetPos() + matrix[Mth::RIGHT] * x + matrix[Mth::UP] * y + matrix[Mth::AT] * z;
	pos.w = 1.0f;
	self->SetPos(pos);
	return true;
}

// "dist" from the object to the node named by an unnamed checksum (or "name"); false when no such node is loaded.
bool GetDistToNodeMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	uint32_t node = 0;
	// The short circuit makes the unnamed checksum win over "name" when a call gives both.
	if (self == nullptr || out == nullptr || params == nullptr ||
	    (!params->GetChecksum(0, &node) && !params->GetChecksum(Name("name"), &node)))
		return false;
	Mth::Vector position;
	// The node is looked up first so that a missing one is reported as an error and "dist" is not
	// written, rather than being measured from a position no node supplied.
	if (!NodeAr::NodeExists(self->GetNodeArrays(), node))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "Obj_GetDistToNode: no node %08X is loaded", node);
		return false;
	}
	NodeAr::GetNodePosition(self->GetNodeArrays(), node, &position);
	out->AddFloat(Name("dist"), (position - self->GetPos()).Length());
	return true;
}

// The composite object that the call names by an unnamed checksum (or "name"), found by the manager of `self`; or
// null.
CCompositeObject* NamedObject(const CCompositeObject& self, const Script::CStruct* params)
{
	uint32_t id = 0;
	const CBaseManager* manager = self.GetManager();
	if (manager == nullptr || params == nullptr ||
	    (!params->GetChecksum(0, &id) && !params->GetChecksum(Name("name"), &id)))
		return nullptr;
	// The manager can hold objects that are not composite. The cast turns such a match into null,
	// so callers treat it like an id that was not found.
	return dynamic_cast<CCompositeObject*>(manager->GetObjectByID(id));
}

bool GetDistanceToObjectMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	const CCompositeObject* other = NamedObject(*self, params);
	// An object that can't be found gives a distance of 0 and the call still succeeds. A script
	// that must tell this from an object at the same place has to check that the object exists.
	out->AddFloat(Name("ObjectDistance"), other != nullptr ? (other->GetPos() - self->GetPos()).Length() : 0.0f);
	return true;
}

bool GetOrientationToObjectMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// Both results stay 0 when the other object is not found, and the call still returns true.
	float dot = 0.0f;
	float degrees = 0.0f;
	if (const CCompositeObject* other = NamedObject(*self, params))
	{
		const Mth::Vector left = Normalised(self->GetMatrix()[Mth::RIGHT]);
		const Mth::Vector toward = Normalised(other->GetPos() - self->GetPos());
		dot = Mth::DotProduct(left, toward);
		// Measures how far the target lies to the side: straight along left gives dot 1, acos 0
		// and so -90; straight ahead gives dot 0 and so 0; to the other side gives dot -1 and so
		// 90. Straight behind also gives 0. The clamp keeps a dot that rounding pushed just past 1
		// from making acos return NaN; "dotprod" is stored unclamped.
		degrees = std::acos(std::clamp(dot, -1.0f, 1.0f)) / kDegreesToRadians - 90.0f;
	}
	out->AddFloat(Name("dotprod"), dot);
	out->AddFloat(Name("orientation"), degrees);
	return true;
}

bool BackwardsMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	// The sign of the velocity along the at axis decides. An object at rest or sliding exactly
	// sideways gives 0 and is not backwards.
	return self != nullptr && Mth::DotProduct(self->GetVel(), self->GetMatrix()[Mth::AT]) < 0.0f;
}

bool ForceUpdateMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// Runs a whole object update at once: the object's script, then its components. Update itself
	// does nothing while the object is paused, yet this call still returns true.
	self->Update();
	return true;
}

template <bool Hidden> bool HideMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// Hide returns the previous state, which is dropped here: the script gets true whether or not
	// anything changed. IsHiddenMember is the way to ask.
	self->Hide(Hidden);
	return true;
}

bool IsHiddenMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	// A target that is not composite also answers false, after Self has logged it; the other query
	// members behave the same way.
	return self != nullptr && self->IsHidden();
}

template <bool Suspended> bool SuspendMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// The object passes this on to its components. A suspended object's script stops, and each
	// component is then skipped according to its own suspended state.
	self->Suspend(Suspended);
	return true;
}

template <bool Paused> bool PauseMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// Stronger than suspending: a paused object's Update returns before it reaches the script or
	// any component.
	self->Pause(Paused);
	return true;
}

bool IsFinalizedMember(void* target, Script::CStruct*, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	return self != nullptr && self->IsFinalized();
}

bool GetTypeMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	if (self == nullptr || out == nullptr)
		return false;
	// This is the kind the object searches compare, and the creation parameter "object_type" can
	// replace the default the constructor sets.
	out->AddChecksum(Name("objType"), self->GetType());
	return true;
}

bool HasComponentMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	uint32_t type = 0;
	// Matching is by the component's type checksum. It works both before Finalize, by walking the
	// list, and afterwards, through the type index.
	return self != nullptr && params != nullptr && params->GetChecksum(0, &type) && self->GetComponent(type) != nullptr;
}

bool HasComponentNamedMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	uint32_t type = 0;
	// The same question as HasComponentMember, with the type under "name" instead of unnamed.
	return self != nullptr && params != nullptr && params->GetChecksum(Name("name"), &type) &&
	       self->GetComponent(type) != nullptr;
}

bool CreateComponentMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	// The call's own parameters serve as the component structure, so they must hold the type under
	// "component". Null parameters need no test here, because CreateComponent logs and refuses
	// them.
	return self != nullptr && self->CreateComponentFromStructure(params, nullptr) != nullptr;
}

// True when the angle between the at axis and the direction to the nearest object of the target kind exceeds the
// unnamed angle in degrees; false when there is no such object.
bool AngleToNearestMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	float limit = 0.0f;
	if (self == nullptr || params == nullptr || !params->GetFloat(0, &limit))
		return false;
	// The search leaves out the object itself and gives null when the object has no manager.
	const CCompositeObject* nearest = self->FindNearestObjectOfType(kAngleTargetType);
	if (nearest == nullptr)
		return false;
	const Mth::Vector at = Normalised(self->GetMatrix()[Mth::AT]);
	const Mth::Vector toward = Normalised(nearest->GetPos() - self->GetPos());
	// The angle is unsigned, from 0 to 180, and counts height differences too. A target exactly to
	// one side has dot 0 and gives 90, so a limit of 45 answers true and a limit of 90 does not,
	// since the test is strict. The clamp guards acos against rounding.
	const float angle = std::acos(std::clamp(Mth::DotProduct(at, toward), -1.0f, 1.0f)) / kDegreesToRadians;
	return angle > limit;
}

// The services of the object's manager (the null ones without a manager).
const SObjectServices& ServicesOf(const CCompositeObject& object)
{
	// Either way the result is a usable reference, so callers reach straight for the service they
	// need without a null test.
	const CCompositeObjectManager* manager = object.GetComponentManager();
	return manager != nullptr ? manager->Services() : NullObjectServices();
}

// A feeler from the object: it starts "Height" up, "distance" ahead and 0x5AF4C4BA to the left (left is x) of the
// position and runs "Length" ahead, or down with "Down", or left with 0xDC7EE44A.
bool GetCollisionMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	// The axes are used as they stand, without normalising, so a scaled matrix scales the offsets
	// and the length of the feeler as well.
	const Mth::Matrix& matrix = self->GetMatrix();
	const float height = Script::Lib::ReadFloat(params, Name("Height"), 1.0f);
	const float ahead = Script::Lib::ReadFloat(params, Name("distance"), 0.0f);
	const float aside = Script::Lib::ReadFloat(params, 0x5AF4C4BA, 0.0f);
	const float length = Script::Lib::ReadFloat(params, Name("Length"), 1.0f);
	// With the defaults alone the feeler starts one unit above the position and ends one unit
	// ahead of that point.
	const Mth::Vector start =
	    self->GetPos() + matrix[Mth::UP] * height + matrix[Mth::AT] * ahead + matrix[Mth::RIGHT] * aside;
	Mth::Vector end = start + matrix[Mth::AT] * length;
	// "Down" is tested first and wins when both flags are given. Each flag replaces the forward
	// end point rather than adding to it, so the feeler runs along a single axis.
	if (Script::Lib::HasFlag(params, Name("Down")))
		end = start - matrix[Mth::UP] * length;
	else if (Script::Lib::HasFlag(params, 0xDC7EE44A))
		end = start + matrix[Mth::RIGHT] * length;
	return ServicesOf(*self).feelers.GetCollision(start, end);
}

// True when "dist" is beyond a twelfth of the distance to the current camera times the camera's view factor.
bool CameraDistanceMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* self = Self(target);
	if (self == nullptr)
		return false;
	IViewServices& view = ServicesOf(*self).view;
	Mth::Vector camera;
	float factor = 0.0f;
	// Without a current camera or view factor there is nothing to compare with, so the answer is
	// false before "dist" is read.
	if (!view.GetCurrentCameraPosition(&camera) || !view.GetCurrentCameraViewFactor(&factor))
		return false;
	const float dist = Script::Lib::ReadFloat(params, Name("dist"), 0.0f, Script::Lib::ENeed::Required);
	// Worked case: 240 units from the camera with a factor of 1 gives a threshold of 20, so a
	// "dist" of 25 is true and 20 is false. Halving the factor halves the threshold to 10.
	return dist > (self->GetPos() - camera).Length() / 12.0f * factor;
}

// The longest narrow text that 0xC2404947 hands back, and what stands for a character with no narrow form.
constexpr size_t kNarrowTextLimit = 500;
constexpr char kNoNarrowForm = '?';

// Narrow text is Latin-1: a unit up to 0xFF keeps its value; any other character (a surrogate pair is one character)
// has no narrow form and becomes '?', rather than the unrelated Latin-1 character its low byte would name.
void NarrowText(const char16_t* text, char (&out)[kNarrowTextLimit + 1])
{
	size_t length = 0;
	// The limit counts characters written, not units read. The buffer has one place more than the
	// limit, so the terminator fits even after 500 characters; longer text is cut off.
	for (const char16_t* unit = text; *unit != 0 && length < kNarrowTextLimit; ++unit)
	{
		if (*unit <= 0xFF)
		{
			out[length++] = static_cast<char>(*unit);
			continue;
		}
		out[length++] = kNoNarrowForm;
		// Steps over the second half of a surrogate pair, so the pair yields one '?' instead of
		// two. Reading unit[1] stays inside the string, since the current unit is not the
		// terminator. A lone half still gives one '?' and the unit after it is handled on its own.
		if (*unit >= 0xD800 && *unit <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF)
			++unit;
	}
	out[length] = 0;
}

// The unnamed local string narrowed (at most 500 characters) into the string "string", the name the text functions
// read a narrow text from; false without an unnamed local string.
bool NarrowTextMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CCompositeObject* self = Self(target);
	Script::CStruct* out = Results(script);
	const char16_t* wide = Script::Lib::UnnamedLocalString(params);
	if (self == nullptr || out == nullptr || wide == nullptr)
		return false;
	char narrow[kNarrowTextLimit + 1];
	// The array's size is part of NarrowText's parameter type, so a buffer of another size would
	// not compile.
	NarrowText(wide, narrow);
	out->AddString(Name("string"), narrow);
	return true;
}

constexpr uint32_t kComposite = Script::kCompositeObjectClassKey;

// Ties each script name to its handler; a template row fixes the test or the flag, so "Hide" and
// "Unhide" are one function with opposite arguments. A handler placed under the wrong name still
// compiles, because all of them share one signature. New rows go before the closing row of zeros.
const Script::SMemberEntry kCompositeMembers[] = {
    {Name("Obj_GetPosition"), kComposite, GetPositionMember},
    {Name("Obj_SetPosition"), kComposite, SetPositionMember},
    {Name("Obj_GetVelocity"), kComposite, GetVelocityMember},
    {Name("Obj_SetVelocity"), kComposite, SetVelocityMember},
    {Name("GetSpeed"), kComposite, GetSpeedMember},
    {Name("SpeedEquals"), kComposite, SpeedMember<ESpeedTest::Equals>},
    {Name("SpeedGreaterThan"), kComposite, SpeedMember<ESpeedTest::GreaterThan>},
    {Name("SpeedLessThan"), kComposite, SpeedMember<ESpeedTest::LessThan>},
    {Name("Obj_GetMatrix"), kComposite, GetMatrixMember},
    {Name("Obj_GetQuat"), kComposite, GetQuatMember},
    {Name("Obj_SetOrientation"), kComposite, SetOrientationMember},
    {Name("Obj_GetOrientation"), kComposite, GetOrientationMember},
    {Name("Obj_GetOrientationVectors"), kComposite, GetOrientationVectorsMember},
    {Name("Obj_FlipMatrix"), kComposite, FlipMatrixMember},
    {Name("Move"), kComposite, MoveMember},
    {Name("Obj_GetDistToNode"), kComposite, GetDistToNodeMember},
    {Name("Obj_GetDistanceToObject"), kComposite, GetDistanceToObjectMember},
    {Name("Obj_GetOrientationToObject"), kComposite, GetOrientationToObjectMember},
    {Name("Backwards"), kComposite, BackwardsMember},
    {Name("Obj_ForceUpdate"), kComposite, ForceUpdateMember},
    {Name("Hide"), kComposite, HideMember<true>},
    {Name("Unhide"), kComposite, HideMember<false>},
    {Name("IsHidden"), kComposite, IsHiddenMember},
    {Name("Suspend"), kComposite, SuspendMember<true>},
    {Name("Unsuspend"), kComposite, SuspendMember<false>},
    {Name("Pause"), kComposite, PauseMember<true>},
    {Name("Unpause"), kComposite, PauseMember<false>},
    {Name("IsFinalized"), kComposite, IsFinalizedMember},
    {Name("Obj_GetType"), kComposite, GetTypeMember},
    {Name("Obj_HasComponent"), kComposite, HasComponentMember},
    {0x2BFFEAA3, kComposite, HasComponentNamedMember},
    {0x406998A5, kComposite, CreateComponentMember},
    {Name("Obj_GetCollision"), kComposite, GetCollisionMember},
    {0x8DE5AEF9, kComposite, CameraDistanceMember},
    {0x37185D8A, kComposite, AngleToNearestMember},
    {0xC2404947, kComposite, NarrowTextMember},
    {0, 0, nullptr},
};

} // namespace

// The span covers the whole array, closing zero row included, so a reader of the table has to
// allow for an entry with a null handler. The array is static, so the span stays valid.
std::span<const Script::SMemberEntry> CompositeObjectMemberTable() { return kCompositeMembers; }

// The class key passed here is the one stored in the rows, and the registry's own result is passed
// back.
bool RegisterCompositeObjectMemberFunctions() { return Script::RegisterMemberFunctions(kComposite, kCompositeMembers); }

} // namespace Obj
