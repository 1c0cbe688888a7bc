// Pose tension: per bone, how far a pose has moved from a first reference towards a second.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "anim/pose.h"
#include "anim/pose_tension.h"

namespace PoseTensionTests
{

// Checks tension weights by giving each case its own bone slot, so a single call to
// ComputeTensionWeights over three pose buffers covers the whole table. Expected weights add a
// rotation part and a position part, and a part whose two references agree adds nothing, however
// far the pose strays.
TEST(PoseTension, WeightsRunFromTheFirstReferenceToTheSecond)
{
	const Mth::Quat still(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Quat turned(0.0f, 0.0f, 1.0f, 0.0f);
	// Deliberately not unit length: it lies 0.707 from either reference, which are 1.414 apart,
	// giving exactly 0.5. The normalised half turn would lie 0.765 away and give about 0.54.
	const Mth::Quat between(0.0f, 0.0f, 0.5f, 0.5f); // as far from each (in four components)
	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Vector moved(2.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Vector halfway(1.0f, 0.0f, 0.0f, 1.0f);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct SCase
	{
		const char* what;
		Mth::Quat firstRotation, secondRotation, rotation;
		Mth::Vector firstPosition, secondPosition, position;
		float weight;
	};
	const SCase cases[] = {
	    {"at the first reference", still, turned, still, origin, moved, origin, 0.0f},
	    {"at the second reference: 1 from each part, clamped", still, turned, turned, origin, moved, moved, 1.0f},
	    {"a rotation half way, positions agreeing", still, turned, between, origin, origin, moved, 0.5f},
	    {"a position half way, rotations agreeing", still, still, turned, origin, moved, halfway, 0.5f},
	    {"equal references give nothing whatever the pose", turned, turned, still, moved, moved, origin, 0.0f},
	    {"a pose that is not a number gives 0", still, turned, Mth::Quat(nan, 0, 0, 1), origin, origin, origin, 0.0f},
	};
	auto first = std::make_unique<Anm::CPoseBuffer>();
	auto second = std::make_unique<Anm::CPoseBuffer>();
	auto current = std::make_unique<Anm::CPoseBuffer>();
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		// The case index doubles as the bone index, so the table must not outgrow a pose buffer's
		// slots.
		first->rotations[i] = cases[i].firstRotation;
		second->rotations[i] = cases[i].secondRotation;
		current->rotations[i] = cases[i].rotation;
		first->translations[i] = cases[i].firstPosition;
		second->translations[i] = cases[i].secondPosition;
		current->translations[i] = cases[i].position;
	}
	// No case expects -1, so a weight left unwritten fails its check.
	std::vector<float> weights(std::size(cases), -1.0f);
	Anm::ComputeTensionWeights(*first, *second, *current, weights);
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_FLOAT_EQ(weights[i], cases[i].weight) << cases[i].what;
}

} // namespace PoseTensionTests
