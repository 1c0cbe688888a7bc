// The bit stream ragdoll poses are packed in, and the pose stream itself.
//
// Phys::CBitWriter and Phys::CBitReader move values of 1 to 32 bits, most significant bit first, through a byte
// buffer the caller owns. Both check the buffer's size: a write that would pass its end is refused (nothing of it is
// written) and a read that would pass its end answers false; either leaves the stream failed, and a failed stream
// refuses every further call. GetByteCount is the bytes the bits so far take: (bits + 7) / 8. Flush writes a partly
// filled byte out (its low bits zero) and starts a new one.
//
// A ragdoll pose stream (WriteRagdollPose, ReadRagdollPose) is ours:
//   u8 body count (1 to kMaxPoseBodies), then per body: position x, y, z as signed 24-bit fixed point in units of
//   1/kPosePositionScale (so +-8192 m), the rotation's x, y, z as signed 16-bit fractions of 32767 (w is rebuilt,
//   never negative: a pose keeps the sign of its quaternion's w positive), and one bit: the body is awake;
//   then zero bits up to the byte's end.
// A reader refuses a stream whose count is 0 or above the limit, that ends early, whose length is not exactly the
// count's, or whose rotation is not a unit quaternion within its precision; a refused stream leaves the pose
// untouched (it is refused whole). Any thread may use its own streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/physics.h"

namespace Phys
{

class CBitWriter
{
public:
	CBitWriter() = default;
	explicit CBitWriter(std::span<uint8_t> buffer) { Init(buffer); }
	void Init(std::span<uint8_t> buffer);

	// Writes the low `count` bits of `value` (1 to 32); false, writing nothing, when they do not fit or the stream
	// failed before.
	bool WriteBits(uint32_t value, uint32_t count);
	// Writes a partly filled byte out; nothing when the current byte is empty.
	void Flush();
	uint32_t GetByteCount() const { return (m_totalBits + 7) / 8; }
	uint32_t GetBitCount() const { return m_totalBits; }
	bool Failed() const { return m_failed; }

private:
	std::span<uint8_t> m_buffer;
	uint32_t m_totalBits = 0;
	bool m_failed = false;
};

class CBitReader
{
public:
	CBitReader() = default;
	explicit CBitReader(std::span<const uint8_t> buffer) { Init(buffer); }
	void Init(std::span<const uint8_t> buffer);

	// The next `count` bits (1 to 32) as an unsigned value; false, reading nothing, past the buffer's end.
	bool ReadBits(uint32_t count, uint32_t& out);
	// The same, sign-extended from bit count - 1.
	bool ReadSignedBits(uint32_t count, int32_t& out);
	uint32_t GetBitCount() const { return m_totalBits; }
	bool Failed() const { return m_failed; }

private:
	std::span<const uint8_t> m_buffer;
	uint32_t m_totalBits = 0;
	bool m_failed = false;
};

// Bit (index mod 8) of byte index / 8 of `bytes`; a bit past the end reads 0 and is not set.
bool TestBit(std::span<const uint8_t> bytes, uint32_t index);
void SetBit(std::span<uint8_t> bytes, uint32_t index, bool on);

inline constexpr uint32_t kMaxPoseBodies = 64;
inline constexpr float kPosePositionScale = 1024.0f;

struct SPoseBody
{
	Host::PhysicsVector position;
	Host::PhysicsRotation rotation;
	bool awake = true;
};

// The bytes a pose of `bodies` bodies takes.
uint32_t RagdollPoseSize(uint32_t bodies);
// The pose's stream; empty when it has no body, more than kMaxPoseBodies, or a position outside the fixed-point
// range or not finite.
std::vector<uint8_t> WriteRagdollPose(std::span<const SPoseBody> bodies);
// The pose of a stream; false, with `error` saying why and `out` unchanged, when the stream is refused.
bool ReadRagdollPose(std::span<const uint8_t> bytes, std::vector<SPoseBody>& out, std::string& error);

} // namespace Phys
