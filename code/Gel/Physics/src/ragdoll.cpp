/*
 * Reads and writes the binary ragdoll format, builds physics bodies and joints from it, and
 * repairs joints that have drifted apart. Load and WriteRagdollFile share the same validity
 * checks, so data accepted by one has the layout and ranges the other expects. The checked
 * descriptions then serve as a template: CreateInstance makes a separate set of bodies and
 * constraints from them, and AddToWorld puts that set into a world. Constraints refer to bodies by
 * index, so the order of the bodies must stay the same from file to instance.
 */
#include "gel/physics/ragdoll.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/crc.h"
#include "gel/physics/ragdoll_skeleton.h"

namespace Phys
{
namespace RagdollDetail
{
namespace
{

// Four 32-bit words: magic, version, body count and constraint count.
constexpr size_t kHeaderBytes = 16;
// The sum follows the field order used by the reader and the writer: bone, shape, half extents,
// mass, position, rotation, 52 bytes in all. A field added to one must be added here and in both
// of them.
constexpr size_t kBodyBytes = 4 + 4 + 12 + 4 + 12 + 16;
// Kind, two body indexes, pivot and axis, 36 bytes in all. Two bodies and one constraint thus make
// a file of 16 + 104 + 36 = 156 bytes.
constexpr size_t kConstraintBytes = 4 + 4 + 4 + 12 + 12;

bool Finite(Host::PhysicsVector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A sphere uses only halfExtents.x, as its radius, so y and z are not checked for it; a box needs
// all three. The greater-than tests also turn away NaN, and bone 0 is not accepted.
bool ValidBody(const SRagdollBodyDesc& body)
{
	const bool sizeOk = body.shape == ERagdollShape::Sphere
	                        ? body.halfExtents.x > 0.0f && std::isfinite(body.halfExtents.x)
	                        : body.halfExtents.x > 0.0f && body.halfExtents.y > 0.0f && body.halfExtents.z > 0.0f &&
	                              Finite(body.halfExtents);
	return body.bone != 0 && (body.shape == ERagdollShape::Box || body.shape == ERagdollShape::Sphere) && sizeOk &&
	       body.mass > 0.0f && std::isfinite(body.mass) && Finite(body.position) && Host::IsUnitRotation(body.rotation);
}

// A ball and socket has no use for the axis direction, so a zero axis passes there, though it must
// still be finite. Other kinds need a squared length above 1e-12, that is an axis longer than
// about one millionth.
bool ValidConstraint(const SRagdollConstraintDesc& constraint, size_t bodies)
{
	const Host::PhysicsVector& a = constraint.axis;
	return constraint.bodyA < bodies && constraint.bodyB < bodies && constraint.bodyA != constraint.bodyB &&
	       Finite(constraint.pivot) && Finite(a) &&
	       (constraint.kind == Host::PhysicsConstraintKind::BallAndSocket ||
	        a.x * a.x + a.y * a.y + a.z * a.z > 1e-12f);
}

// Shifting out the lowest byte first makes the file little-endian on any host, to match ReadU32LE.
// The value 0x11223344 is stored as 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float value) { PutU32(out, std::bit_cast<uint32_t>(value)); }
void PutVector(std::vector<uint8_t>& out, Host::PhysicsVector v)
{
	PutF32(out, v.x);
	PutF32(out, v.y);
	PutF32(out, v.z);
}

float ReadF32(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32LE()); }
Host::PhysicsVector ReadVector(Core::CByteReader& reader)
{
	const float x = ReadF32(reader);
	const float y = ReadF32(reader);
	const float z = ReadF32(reader);
	return {x, y, z};
}

// Records the fault and gives back a bool, which Load drops with a comma expression so that it can
// record and return null in one statement.
bool Refuse(Core::SImageError& error, const char* field, size_t at, uint64_t expected, uint64_t got)
{
	return error.Set(Core::EImageFault::Refused, "ragdoll file", field, at, expected, got);
}

bool Contains(const std::vector<uint32_t>& group, uint32_t bone)
{
	return std::find(group.begin(), group.end(), bone) != group.end();
}

} // namespace
} // namespace RagdollDetail

// An empty result means the input was refused. The checks are those of Load, so bad data is caught
// when the file is made rather than when it is read.
std::vector<uint8_t> WriteRagdollFile(std::span<const SRagdollBodyDesc> bodies,
                                      std::span<const SRagdollConstraintDesc> constraints)
{
	using namespace RagdollDetail;
	if (bodies.empty() || bodies.size() > kMaxRagdollBodies || constraints.size() > kMaxRagdollConstraints)
		return {};
	std::vector<uint8_t> out;
	PutU32(out, kRagdollMagic);
	PutU32(out, kRagdollVersion);
	PutU32(out, static_cast<uint32_t>(bodies.size()));
	PutU32(out, static_cast<uint32_t>(constraints.size()));
	for (size_t i = 0; i < bodies.size(); ++i)
	{
		const SRagdollBodyDesc& body = bodies[i];
		// Looks only at the bodies before this one, which is enough to find a repeated bone at its
		// second appearance.
		const bool twice = std::any_of(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(i),
		                               [&body](const SRagdollBodyDesc& other) { return other.bone == body.bone; });
		if (!ValidBody(body) || twice)
			return {};
		PutU32(out, body.bone);
		PutU32(out, static_cast<uint32_t>(body.shape));
		PutVector(out, body.halfExtents);
		PutF32(out, body.mass);
		PutVector(out, body.position);
		PutF32(out, body.rotation.x);
		PutF32(out, body.rotation.y);
		PutF32(out, body.rotation.z);
		PutF32(out, body.rotation.w);
	}
	for (const SRagdollConstraintDesc& constraint : constraints)
	{
		if (!ValidConstraint(constraint, bodies.size()))
			return {};
		PutU32(out, static_cast<uint32_t>(constraint.kind));
		PutU32(out, constraint.bodyA);
		PutU32(out, constraint.bodyB);
		PutVector(out, constraint.pivot);
		PutVector(out, constraint.axis);
	}
	return out;
}

// Returns null and fills in error at the first fault. The counts and the total size are settled
// before the first record is read, so the loops below need no length checks of their own.
std::unique_ptr<CRagdollData> CRagdollData::Load(std::span<const uint8_t> bytes, Core::SImageError& error)
{
	using namespace RagdollDetail;
	Core::CByteReader reader(bytes);
	if (bytes.size() < kHeaderBytes)
	{
		error.Set(Core::EImageFault::Truncated, "ragdoll file", "header", 0, kHeaderBytes, bytes.size());
		return nullptr;
	}
	const uint32_t magic = reader.ReadU32LE();
	const uint32_t version = reader.ReadU32LE();
	const uint32_t bodyCount = reader.ReadU32LE();
	const uint32_t constraintCount = reader.ReadU32LE();
	if (magic != kRagdollMagic)
		return Refuse(error, "magic", 0, kRagdollMagic, magic), nullptr;
	if (version != kRagdollVersion)
		return Refuse(error, "version", 4, kRagdollVersion, version), nullptr;
	if (bodyCount == 0 || bodyCount > kMaxRagdollBodies)
	{
		error.Set(Core::EImageFault::Refused, "ragdoll file", "bodies", 8, kMaxRagdollBodies, bodyCount);
		return nullptr;
	}
	if (constraintCount > kMaxRagdollConstraints)
	{
		error.Set(Core::EImageFault::Refused, "ragdoll file", "constraints", 12, kMaxRagdollConstraints,
		          constraintCount);
		return nullptr;
	}
	// The sum is done in 64 bits so that the counts cannot wrap it. The size must match exactly: a
	// short file is reported as truncated, and one with extra bytes at the end is refused.
	const uint64_t size =
	    kHeaderBytes + uint64_t{bodyCount} * kBodyBytes + uint64_t{constraintCount} * kConstraintBytes;
	if (bytes.size() != size)
	{
		error.Set(bytes.size() < size ? Core::EImageFault::Truncated : Core::EImageFault::Refused, "ragdoll file",
		          "size", bytes.size(), size, bytes.size());
		return nullptr;
	}
	auto data = std::make_unique<CRagdollData>();
	for (uint32_t i = 0; i < bodyCount; ++i)
	{
		const size_t at = reader.Offset();
		SRagdollBodyDesc body;
		body.bone = reader.ReadU32LE();
		const uint32_t shape = reader.ReadU32LE();
		// The cast keeps only the low byte, so 0x101 would look like shape 1. The raw word is
		// therefore kept and tested below, where it fails the limit of 1.
		body.shape = static_cast<ERagdollShape>(shape & 0xFF);
		body.halfExtents = ReadVector(reader);
		body.mass = ReadF32(reader);
		body.position = ReadVector(reader);
		body.rotation.x = ReadF32(reader);
		body.rotation.y = ReadF32(reader);
		body.rotation.z = ReadF32(reader);
		body.rotation.w = ReadF32(reader);
		// FindBody sees just the bodies accepted so far, so this also refuses a second body for
		// the same bone. The error carries the record's offset, with its index and raw shape word
		// in the expected and got places.
		if (shape > 1 || !ValidBody(body) || data->FindBody(body.bone) >= 0)
			return Refuse(error, "body", at, i, shape), nullptr;
		data->m_bodies.push_back(body);
	}
	for (uint32_t i = 0; i < constraintCount; ++i)
	{
		const size_t at = reader.Offset();
		SRagdollConstraintDesc constraint;
		const uint32_t kind = reader.ReadU32LE();
		constraint.kind = static_cast<Host::PhysicsConstraintKind>(kind & 0xFF);
		constraint.bodyA = reader.ReadU32LE();
		constraint.bodyB = reader.ReadU32LE();
		constraint.pivot = ReadVector(reader);
		constraint.axis = ReadVector(reader);
		// The body count goes in as the limit for both indexes. CreateInstance indexes its bodies
		// with them and relies on this check.
		if (kind > 1 || !ValidConstraint(constraint, bodyCount))
			return Refuse(error, "constraint", at, i, kind), nullptr;
		data->m_constraints.push_back(constraint);
	}
	return data;
}

// Returns the body's index, which is also its index in an instance, or -1 if no body has that
// bone.
int CRagdollData::FindBody(uint32_t bone) const
{
	for (size_t i = 0; i < m_bodies.size(); ++i)
	{
		if (m_bodies[i].bone == bone)
			return static_cast<int>(i);
	}
	return -1;
}

// Any shape, body or constraint that cannot be made gives back an empty instance, never a partial
// one. The position is added to each body and pivot, while the file's rotations are used
// unchanged. Nothing enters a world until AddToWorld is called.
SRagdollInstance CRagdollData::CreateInstance(const Host::PhysicsVector& position, const RagdollBoneGroups* groups,
                                              Host::PhysicsQuality quality, bool secondSet) const
{
	SRagdollInstance instance;
	for (const SRagdollBodyDesc& desc : m_bodies)
	{
		Host::PhysicsRef<Host::PhysicsShape> shape(desc.shape == ERagdollShape::Sphere
		                                               ? Host::CreateSphereShape(desc.halfExtents.x)
		                                               : Host::CreateBoxShape(desc.halfExtents));
		if (!shape)
			return {};
		shape->userData = desc.bone;
		// All bits set is what a body keeps when no groups are given or none of them lists its
		// bone.
		uint32_t filterInfo = 0xFFFFFFFFu;
		if (groups != nullptr)
		{
			for (size_t k = 0; k < groups->size(); ++k)
			{
				if (RagdollDetail::Contains((*groups)[k], desc.bone))
				{
					// The first group that lists the bone decides. A bone in groups 2 and 5 gets 2
					// plus the base layer, and secondSet picks a different base so that a second
					// set of bodies has its own values.
					filterInfo = static_cast<uint32_t>(k) + (secondSet ? kRagdollSecondSetLayer : kRagdollGroupLayer);
					break;
				}
			}
		}
		Host::PhysicsBodySettings settings;
		settings.shape = shape.Get();
		settings.motion = Host::PhysicsMotion::BoxInertia;
		settings.mass = desc.mass;
		settings.position = {position.x + desc.position.x, position.y + desc.position.y, position.z + desc.position.z};
		settings.rotation = desc.rotation;
		settings.filterInfo = filterInfo;
		settings.quality = quality;
		Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
		if (!body)
			return {};
		instance.bodies.push_back(std::move(body));
	}
	// Every body was made (a failed one returned above), so the joints' body indexes, checked against the body
	// count when the data was read, name bodies of this instance.
	ZUB_ASSERT(instance.bodies.size() == m_bodies.size());
	for (const SRagdollConstraintDesc& desc : m_constraints)
	{
		ZUB_ASSERT_MSG(desc.bodyA < instance.bodies.size() && desc.bodyB < instance.bodies.size() &&
		                   desc.bodyA != desc.bodyB,
		               "a joint joins two bodies of its ragdoll");
		Host::PhysicsBody& a = *instance.bodies[desc.bodyA];
		Host::PhysicsBody& b = *instance.bodies[desc.bodyB];
		const Host::PhysicsVector pivot{position.x + desc.pivot.x, position.y + desc.pivot.y,
		                                position.z + desc.pivot.z};
		Host::PhysicsRef<Host::PhysicsConstraint> constraint(desc.kind == Host::PhysicsConstraintKind::Hinge
		                                                         ? Host::CreateHinge(a, b, pivot, desc.axis)
		                                                         : Host::CreateBallAndSocket(a, b, pivot));
		if (!constraint)
			return {};
		instance.constraints.push_back(std::move(constraint));
	}
	return instance;
}

bool SRagdollInstance::AddToWorld(Host::PhysicsWorld& world)
{
	// All bodies are checked before any is added, so a refusal leaves the world as it was.
	for (const auto& body : bodies)
	{
		if (body->IsInWorld())
			return false;
	}
	for (const auto& body : bodies)
		world.AddBody(*body, true);
	// Constraints go in after the bodies they join, and RemoveFromWorld takes them out in the
	// opposite order.
	for (const auto& constraint : constraints)
		world.AddConstraint(*constraint);
	return true;
}

void SRagdollInstance::RemoveFromWorld(Host::PhysicsWorld& world)
{
	for (const auto& constraint : constraints)
		world.RemoveConstraint(*constraint);
	for (const auto& body : bodies)
		world.RemoveBody(*body);
}

// Returns true only if a body was moved. The joint is measured by carrying its pivot along with
// each body and comparing the two places where it ends up; in an undisturbed joint they coincide.
bool CheckAndFixConstraint(const CRagdollData& data, SRagdollInstance& instance, size_t index, float maxError,
                           float fixup)
{
	const std::span<const SRagdollConstraintDesc> constraints = data.GetConstraints();
	const std::span<const SRagdollBodyDesc> bodies = data.GetBodies();
	// The index must exist in both the data and the instance, since an instance that failed to
	// build has no constraints.
	if (index >= constraints.size() || index >= instance.constraints.size())
		return false;
	const SRagdollConstraintDesc& desc = constraints[index];
	if (desc.bodyA >= instance.bodies.size() || desc.bodyB >= instance.bodies.size())
		return false;
	Host::PhysicsBody& a = *instance.bodies[desc.bodyA];
	Host::PhysicsBody& b = *instance.bodies[desc.bodyB];
	// The pivot in each body's frame of the file's pose, and where each body now carries it.
	const Mth::Vector pivot(desc.pivot.x, desc.pivot.y, desc.pivot.z, 1.0f);
	const auto carried = [&](const SRagdollBodyDesc& file, const Host::PhysicsBody& body)
	{
		// The inverse of the file pose turns the pivot into a point fixed in the body, and the
		// body's current pose then takes that point back to the world.
		const Mth::Vector local = InverseOf(TransformOf(file.rotation, file.position)).Transform(pivot);
		return TransformOf(body.GetRotation(), body.GetPosition()).Transform(local);
	};
	const Mth::Vector endA = carried(bodies[desc.bodyA], a);
	const Mth::Vector endB = carried(bodies[desc.bodyB], b);
	const Mth::Vector gap(endA.x - endB.x, endA.y - endB.y, endA.z - endB.z, 0.0f);
	const float length = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
	// The negated test also stops here when the length is NaN, so a broken pose is not spread by
	// moving a body.
	if (!(length > maxError))
		return false;
	const auto moves = [](const Host::PhysicsBody& body)
	{
		const Host::PhysicsMotion motion = body.GetMotion();
		return motion != Host::PhysicsMotion::Keyframed && motion != Host::PhysicsMotion::Fixed;
	};
	// Body b is preferred and a is the fallback. Keyframed and fixed bodies are not moved here, so
	// a joint between two of them is left alone.
	Host::PhysicsBody* moved = moves(b) ? &b : moves(a) ? &a : nullptr;
	if (moved == nullptr)
		return false;
	// The gap runs from b's end to a's end, so b moves along it and a against it. With ends at x =
	// 10 for a and x = 4 for b and a fixup of 0.5, b moves by +3, or a by -3, and half the gap
	// remains.
	const float step = moved == &b ? fixup : -fixup;
	const Host::PhysicsVector at = moved->GetPosition();
	moved->SetPosition({at.x + gap.x * step, at.y + gap.y * step, at.z + gap.z * step});
	return true;
}

// Follows strncmp, so 0 means a match. The name is hashed and the candidate compared with the hash
// written as hexadecimal text; ten characters cover the prefix and the longest 32-bit value. A
// null candidate counts as empty text.
int BoneNameMatches(const char* name, const char* candidate)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%x", Crc::GenerateChecksumValue(name));
	return std::strncmp(candidate != nullptr ? candidate : "", text, 10);
}

} // namespace Phys
