// Network ragdoll poses: the snapshots a network-ragdoll node plays, and the feed the higher layer fills with them.
//
// A snapshot is the root position, the root matrix and up to kNetRagdollMaxBones bone transforms (rotation in
// pose-buffer form, translation, scale). The node keeps the last two it accepted, with the real-clock time each
// arrived, and shows the pose between them: with t = (now - newest arrival) / (newest arrival - previous arrival),
// at most 1, each bone's rotation is the slerp from the previous to the newest by t and the root position (the
// first bone's translation) the straight line between them; the other bones' translations are the skeleton's bind
// translations. A new snapshot makes the newest one the previous, or, while the global kNetRagdollFromShownGlobal is
// not 0, the pose last shown. A snapshot with more bones than that, or with a value that is not a finite number, is
// refused (said once) and changes nothing.
//
// The program feeds the nodes with the object's own poses: each pose a pose-capture node of the object's tree records
// is handed to its owner, whose CCapturedPoseFeed makes it a snapshot as if it had come back over the network (the
// local player's ragdoll as the others would see it).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/math.h"

namespace Anm
{

inline constexpr size_t kNetRagdollMaxBones = 35;
// The integer global that, when not 0, makes a new snapshot continue from the pose last shown rather than from the
// newest snapshot (no jump when snapshots come faster than the pose reaches them).
inline constexpr uint32_t kNetRagdollFromShownGlobal = 0x9A172B23;

struct SNetBoneTransform
{
	Mth::Quat rotation;
	Mth::Vector translation{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector scale{1.0f, 1.0f, 1.0f, 0.0f};
};

struct SNetRagdollSnapshot
{
	Mth::Vector rootPosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix rootMatrix;
	std::vector<SNetBoneTransform> bones;
};

// Why a snapshot is refused; empty when it is sound.
std::string CheckNetRagdollSnapshot(const SNetRagdollSnapshot& snapshot);

// Where an object's network-ragdoll nodes take their snapshots from (the higher layer fills it).
class INetRagdollFeed
{
public:
	virtual ~INetRagdollFeed() = default;
	// The real clock in milliseconds.
	virtual uint32_t NowMs() const = 0;
	// The next snapshot that arrived for the object since the last call, oldest first; false when there is none.
	virtual bool NextSnapshot(SNetRagdollSnapshot& out) = 0;
};

struct CPoseBuffer;

// Snapshots made of captured local poses: the first bones' rotations and translations (at most
// kNetRagdollMaxBones), the root position bone 0's translation. The latest kHeld wait; older ones are dropped.
class CCapturedPoseFeed final : public INetRagdollFeed
{
public:
	static constexpr size_t kHeld = 4;

	void Publish(const CPoseBuffer& pose, size_t bones);
	void SetNow(uint32_t ms) { m_now = ms; }
	uint32_t NowMs() const override { return m_now; }
	bool NextSnapshot(SNetRagdollSnapshot& out) override;

private:
	std::deque<SNetRagdollSnapshot> m_waiting;
	uint32_t m_now = 0;
};

} // namespace Anm
