/*
 * Packs bits into byte buffers and reads them back, and uses that to turn a ragdoll's body poses
 * into a compact byte stream and back. A pose starts with an 8-bit body count, followed per body
 * by three fixed-point position values, three rotation fractions and an awake bit, with the last
 * byte padded. The fourth rotation component is not stored; the reader rebuilds it from unit
 * length. Writer and reader must make their calls with the same widths in the same order, since
 * the stream holds no field markers.
 */
#include "gel/physics/bit_stream.h"

#include <cmath>

namespace Phys
{
namespace BitStreamDetail
{
namespace
{

constexpr uint32_t kPositionBits = 24;
constexpr uint32_t kRotationBits = 16;
constexpr uint32_t kBitsPerBody = 3 * kPositionBits + 3 * kRotationBits + 1;
constexpr float kRotationScale = 32767.0f;
// The rotation's length may miss 1 by this much after its fractions are rounded.
constexpr float kUnitTolerance = 0.01f;

bool FitsBuffer(size_t bytes, uint32_t usedBits, uint32_t count)
{
	// The sum is taken in 64 bits, so a large bit position plus count cannot wrap and appear to
	// fit.
	return uint64_t{usedBits} + count <= uint64_t{bytes} * 8;
}

int32_t Fixed(float value, float scale) { return static_cast<int32_t>(std::lround(value * scale)); }

} // namespace
} // namespace BitStreamDetail

void CBitWriter::Init(std::span<uint8_t> buffer)
{
	m_buffer = buffer;
	m_totalBits = 0;
	m_failed = false;
}

bool CBitWriter::WriteBits(uint32_t value, uint32_t count)
{
	// A failure sticks until Init: later calls write nothing, so a caller may make many writes and
	// test Failed once at the end.
	if (m_failed || count == 0 || count > 32 || !BitStreamDetail::FitsBuffer(m_buffer.size(), m_totalBits, count))
	{
		m_failed = true;
		return false;
	}
	// A shift by 32 is undefined, so a full-width value skips the mask.
	if (count < 32)
		value &= (1u << count) - 1u;
	for (uint32_t i = 0; i < count; ++i)
	{
		// The highest bit goes first, filling each byte from its top: 5 in 3 bits at the start of
		// a buffer sets the first byte's top bits to 101. Zero bits are written too, so old buffer
		// contents do not show through.
		const bool bit = (value >> (count - 1 - i) & 1u) != 0;
		const uint32_t at = m_totalBits + i;
		uint8_t& byte = m_buffer[at / 8];
		const uint8_t mask = static_cast<uint8_t>(0x80u >> (at % 8));
		byte = bit ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
	}
	m_totalBits += count;
	return true;
}

void CBitWriter::Flush()
{
	if (m_failed)
		return;
	// Only the position moves, to the next whole byte (129 becomes 136); the skipped bits keep
	// what the buffer held.
	m_totalBits = (m_totalBits + 7) / 8 * 8;
}

void CBitReader::Init(std::span<const uint8_t> buffer)
{
	m_buffer = buffer;
	m_totalBits = 0;
	m_failed = false;
}

bool CBitReader::ReadBits(uint32_t count, uint32_t& out)
{
	if (m_failed || count == 0 || count > 32 || !BitStreamDetail::FitsBuffer(m_buffer.size(), m_totalBits, count))
	{
		m_failed = true;
		return false;
	}
	uint32_t value = 0;
	for (uint32_t i = 0; i < count; ++i)
	{
		const uint32_t at = m_totalBits + i;
		value = value << 1 | (m_buffer[at / 8] >> (7 - at % 8) & 1u);
	}
	m_totalBits += count;
	out = value;
	return true;
}

bool CBitReader::ReadSignedBits(uint32_t count, int32_t& out)
{
	uint32_t value = 0;
	if (!ReadBits(count, value))
		return false;
	// Copies the field's sign bit into the bits above it: 0xFFFFFF read as 24 bits becomes -1.
	if (count < 32 && (value >> (count - 1) & 1u) != 0)
		value |= ~((1u << count) - 1u);
	out = static_cast<int32_t>(value);
	return true;
}

bool TestBit(std::span<const uint8_t> bytes, uint32_t index)
{
	// Counts bits from the lowest of each byte, the opposite of the streams above: index 10 is
	// mask 0x04 of byte 1. An index past the end reads as false.
	return index / 8 < bytes.size() && (bytes[index / 8] >> (index % 8) & 1u) != 0;
}

void SetBit(std::span<uint8_t> bytes, uint32_t index, bool on)
{
	if (index / 8 >= bytes.size())
		return;
	const uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
	bytes[index / 8] =
	    on ? static_cast<uint8_t>(bytes[index / 8] | mask) : static_cast<uint8_t>(bytes[index / 8] & ~mask);
}

// One body takes 8 + 121 = 129 bits, so 17 bytes. Both pose functions check the body count before
// relying on this size.
uint32_t RagdollPoseSize(uint32_t bodies) { return (8 + bodies * BitStreamDetail::kBitsPerBody + 7) / 8; }

std::vector<uint8_t> WriteRagdollPose(std::span<const SPoseBody> bodies)
{
	using namespace BitStreamDetail;
	if (bodies.empty() || bodies.size() > kMaxPoseBodies)
		return {};
	constexpr int32_t kLowest = -(1 << (kPositionBits - 1));
	constexpr int32_t kHighest = (1 << (kPositionBits - 1)) - 1;
	std::vector<uint8_t> bytes(RagdollPoseSize(static_cast<uint32_t>(bodies.size())));
	CBitWriter writer(bytes);
	writer.WriteBits(static_cast<uint32_t>(bodies.size()), 8);
	for (const SPoseBody& body : bodies)
	{
		for (const float value : {body.position.x, body.position.y, body.position.z})
		{
			// Every value a stream can hold is written back, and none beyond.
			if (!std::isfinite(value) || !(std::fabs(value) < 16384.0f))
				return {};
			// Rounding can carry a value just past the highest 24-bit number; unchecked, 8388608
			// would be masked and read back as -8388608.
			const int32_t fixed = Fixed(value, kPosePositionScale);
			if (fixed < kLowest || fixed > kHighest)
				return {};
			writer.WriteBits(static_cast<uint32_t>(fixed), kPositionBits);
		}
		Host::PhysicsRotation q = body.rotation;
		if (!Host::IsUnitRotation(q))
			return {};
		// q and -q are the same rotation. The reader takes the non-negative root for w, so the
		// sign is settled here before x, y and z are stored.
		if (q.w < 0.0f)
			q = {-q.x, -q.y, -q.z, -q.w};
		for (const float value : {q.x, q.y, q.z})
			writer.WriteBits(static_cast<uint32_t>(Fixed(value, kRotationScale)), kRotationBits);
		writer.WriteBits(body.awake ? 1u : 0u, 1);
	}
	writer.Flush();
	if (writer.Failed() || writer.GetByteCount() != bytes.size())
		return {};
	return bytes;
}

bool ReadRagdollPose(std::span<const uint8_t> bytes, std::vector<SPoseBody>& out, std::string& error)
{
	using namespace BitStreamDetail;
	CBitReader reader(bytes);
	uint32_t count = 0;
	if (!reader.ReadBits(8, count))
	{
		error = "the pose stream is empty";
		return false;
	}
	if (count == 0 || count > kMaxPoseBodies)
	{
		error = "the pose stream names " + std::to_string(count) + " bodies (1 to " + std::to_string(kMaxPoseBodies) +
		        " are allowed)";
		return false;
	}
	// The length must match exactly, so both cut-off streams and trailing bytes are refused before
	// the bodies are read.
	if (bytes.size() != RagdollPoseSize(count))
	{
		error = "the pose stream of " + std::to_string(count) + " bodies takes " +
		        std::to_string(RagdollPoseSize(count)) + " bytes, not " + std::to_string(bytes.size());
		return false;
	}
	std::vector<SPoseBody> pose(count);
	for (uint32_t b = 0; b < count; ++b)
	{
		SPoseBody& body = pose[b];
		int32_t value[6] = {};
		for (uint32_t i = 0; i < 6; ++i)
		{
			if (!reader.ReadSignedBits(i < 3 ? kPositionBits : kRotationBits, value[i]))
			{
				error = "the pose stream ends inside body " + std::to_string(b);
				return false;
			}
		}
		uint32_t awake = 0;
		if (!reader.ReadBits(1, awake))
		{
			error = "the pose stream ends inside body " + std::to_string(b);
			return false;
		}
		body.position = {value[0] / kPosePositionScale, value[1] / kPosePositionScale, value[2] / kPosePositionScale};
		const float x = value[3] / kRotationScale;
		const float y = value[4] / kRotationScale;
		const float z = value[5] / kRotationScale;
		// What is left of the unit length is w squared. Rounded fractions can push it slightly
		// below zero, which gives w = 0; a squared length above about 1.01 is refused.
		const float rest = 1.0f - (x * x + y * y + z * z);
		if (rest < -kUnitTolerance)
		{
			error = "body " + std::to_string(b) + " of the pose stream has no unit rotation";
			return false;
		}
		body.rotation = {x, y, z, rest > 0.0f ? std::sqrt(rest) : 0.0f};
		body.awake = awake != 0;
	}
	// The caller's vector is replaced only once every body has been read, so a refused stream
	// leaves it as it was.
	out = std::move(pose);
	return true;
}

} // namespace Phys
