/*
 * Builds the bytes of a ragdoll file in one pass over the text. Each statement is checked against
 * the skeleton and appended to one of two lists, bodies or joints, which WriteRagdollFile turns
 * into the file at the end. Joints store indices into the body list, so both bodies must be stated
 * before the joint that ties them. The first fault ends the build with an empty result.
 */
#include "ragdoll_build.h"

#include <cmath>
#include <sstream>

#include "core/crc.h"
#include "gel/physics/ragdoll.h"
#include "gel/physics/ragdoll_skeleton.h"

namespace RagdollTool
{
namespace RagdollBuildDetail
{
namespace
{

// The bind position of a bone of the skeleton; false when it has no bone of that name.
bool BonePosition(const Gfx::CSkeletonData& skeleton, uint32_t name, Host::PhysicsVector& out)
{
	const int bone = skeleton.GetBoneIndex(name);
	// The name is compared back because the index alone is not taken as proof of a match. The
	// count is tested first so that an empty skeleton is not asked for a name.
	if (skeleton.GetBoneCount() == 0 || skeleton.GetBoneName(bone) != name)
		return false;
	// An inverse bind takes model space into the bone's space, so the translation of its inverse
	// is where the bone sits in the model.
	const Mth::Vector at = Phys::InverseOf(skeleton.GetInverseBind(bone))[Mth::POS];
	out = {at.x, at.y, at.z};
	return true;
}

} // namespace
} // namespace RagdollBuildDetail

std::vector<uint8_t> BuildRagdoll(const Gfx::CSkeletonData& skeleton, const std::string& description,
                                  std::string& error)
{
	using namespace RagdollBuildDetail;
	std::vector<Phys::SRagdollBodyDesc> bodies;
	std::vector<Phys::SRagdollConstraintDesc> joints;
	std::istringstream lines(description);
	std::string line;
	int number = 0;
	const auto fail = [&](const std::string& why)
	{
		error = "line " + std::to_string(number) + ": " + why;
		return std::vector<uint8_t>{};
	};
	const auto bodyOf = [&bodies](uint32_t bone)
	{
		for (size_t i = 0; i < bodies.size(); ++i)
			if (bodies[i].bone == bone)
				return static_cast<int>(i);
		return -1;
	};
	while (std::getline(lines, line))
	{
		++number;
		if (const size_t hash = line.find('#'); hash != std::string::npos)
			line.erase(hash);
		std::istringstream words(line);
		std::string verb;
		if (!(words >> verb))
			continue;
		std::string boneText;
		if (!(words >> boneText))
			return fail("no bone");
		const uint32_t bone = Crc::NameChecksum(boneText);
		Host::PhysicsVector at;
		if (!BonePosition(skeleton, bone, at))
			return fail("the skeleton has no bone " + boneText);
		if (verb == "body")
		{
			std::string end;
			std::string shape;
			Phys::SRagdollBodyDesc body;
			body.bone = bone;
			if (!(words >> end >> shape))
				return fail("a body needs an end bone and a shape");
			// With "-" this stays at the bone itself, and the midpoint taken below is then the
			// bone's own position.
			Host::PhysicsVector to = at;
			if (end != "-" && !BonePosition(skeleton, Crc::NameChecksum(end), to))
				return fail("the skeleton has no bone " + end);
			if (shape == "box")
			{
				body.shape = Phys::ERagdollShape::Box;
				// A failed read leaves the stream failed, so a missing size is caught by the mass
				// check below: "box 0.1 0.2" fails there.
				words >> body.halfExtents.x >> body.halfExtents.y >> body.halfExtents.z;
			}
			else if (shape == "sphere")
			{
				body.shape = Phys::ERagdollShape::Sphere;
				words >> body.halfExtents.x;
			}
			else
			{
				return fail("unknown shape " + shape);
			}
			if (!(words >> body.mass))
				return fail("a body needs its sizes and mass");
			if (bodyOf(bone) >= 0)
				return fail("a second body for " + boneText);
			body.position = {(at.x + to.x) * 0.5f, (at.y + to.y) * 0.5f, (at.z + to.z) * 0.5f};
			bodies.push_back(body);
		}
		else if (verb == "joint")
		{
			std::string kind;
			Phys::SRagdollConstraintDesc joint;
			if (!(words >> kind) || (kind != "ball" && kind != "hinge"))
				return fail("a joint is a ball or a hinge");
			if (kind == "hinge")
			{
				joint.kind = Host::PhysicsConstraintKind::Hinge;
				if (!(words >> joint.axis.x >> joint.axis.y >> joint.axis.z))
					return fail("a hinge needs its axis");
			}
			const int child = bodyOf(bone);
			int parent = -1;
			// Steps to the parent before looking, so the bone's own body is not taken as its
			// parent. With bodies on bones 0 and 3 of the chain 0-1-2-3, a joint on 3 tries 2, 1
			// and then 0.
			for (int index = skeleton.GetBoneIndex(bone); parent < 0 && index > 0;)
			{
				index = skeleton.GetParentIndex(index);
				parent = bodyOf(skeleton.GetBoneName(index));
			}
			if (child < 0 || parent < 0)
				return fail("a joint needs bodies for " + boneText + " and an ancestor of it");
			joint.bodyA = static_cast<uint32_t>(parent);
			joint.bodyB = static_cast<uint32_t>(child);
			joint.pivot = at;
			joints.push_back(joint);
		}
		else
		{
			return fail("unknown statement " + verb);
		}
		std::string rest;
		if (words >> rest)
			return fail("more than the statement takes: " + rest);
	}
	// A fault of the whole file belongs to no line.
	number = 0;
	std::vector<uint8_t> file = Phys::WriteRagdollFile(bodies, joints);
	// An empty file is the writer's refusal.
	if (file.empty())
		return fail("the bodies and joints break a rule of the ragdoll file (a size, mass or count)");
	return file;
}

} // namespace RagdollTool
