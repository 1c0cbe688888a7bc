/*
 * Skins vertices on the CPU and carries them to the graphics device. SkinMesh transforms a mesh
 * group by group and widens a bounding box as it goes, from which a sphere can be derived.
 * CSkinningBuffer rotates through several device buffers: Create makes them, Begin moves to the
 * next one, Take hands out consecutive room in a staging array, and End uploads the used part.
 * Room from Take has to be filled before End runs.
 */
#include "render/scene/skinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log_once.h"

namespace Vyn
{
namespace SkinningDetail
{
namespace
{

// One group's vertices, with the bone count fixed so the inner loops have no branch; `matrices` are the group's
// bones. Each vertex is copied out whole, so `out` need not be aligned.
template <int kBones>
void SkinGroup(const VynXenon::SSkinGroup& group, const Mth::Matrix* const (&matrices)[3], uint8_t* out, SSkinBox& box)
{
	for (const VynXenon::SSkinVertex& vertex : group.vertices)
	{
		float weights[3] = {1.0f, 0.0f, 0.0f};
		if constexpr (kBones >= 2)
		{
			weights[0] = vertex.weightA;
			weights[1] = vertex.weightB;
		}
		// The last weight is what the other two leave, so 0.5 and 0.3 give 0.2.
		if constexpr (kBones == 3)
			weights[2] = 1.0f - vertex.weightA - vertex.weightB;
		// result[v][c]: component c of vector v (0 the position, 1-3 the directions).
		float result[4][3] = {};
		for (int b = 0; b < kBones; ++b)
		{
			const Mth::Matrix& m = *matrices[b];
			const float w = weights[b];
			for (int v = 0; v < 4; ++v)
			{
				// The rows are stored by coordinate: rows[0] holds the x of all four vectors. Only
				// the position gets t = 1, so the bone's translation row moves it and leaves the
				// directions alone.
				const float x = vertex.rows[0][v], y = vertex.rows[1][v], z = vertex.rows[2][v];
				const float t = v == 0 ? 1.0f : 0.0f;
				for (int c = 0; c < 3; ++c)
					result[v][c] += w * (x * m.row[0][c] + y * m.row[1][c] + z * m.row[2][c] + t * m.row[3][c]);
			}
		}
		for (int v = 1; v < 4; ++v)
		{
			const float squared =
			    result[v][0] * result[v][0] + result[v][1] * result[v][1] + result[v][2] * result[v][2];
			// Blended or scaled matrices change a direction's length, so it is brought back to
			// one. A zero direction stays zero instead of being divided by zero.
			const float scale = squared > 0.0f ? 1.0f / std::sqrt(squared) : 0.0f;
			for (float& c : result[v])
				c *= scale;
		}
		for (int c = 0; c < 3; ++c)
		{
			box.minimum[c] = std::min(box.minimum[c], result[0][c]);
			box.maximum[c] = std::max(box.maximum[c], result[0][c]);
		}
		std::memcpy(out, result, VynXenon::kSkinnedVertexBytes);
		out += VynXenon::kSkinnedVertexBytes;
	}
}

} // namespace
} // namespace SkinningDetail

// The sphere goes round the whole box: its radius, in w, is half the diagonal. Sides of 2, 4 and 4
// give halves of 1, 2 and 2, hence a radius of 3.
Mth::Vector SSkinBox::Sphere() const
{
	Mth::Vector sphere;
	float squared = 0.0f;
	for (int c = 0; c < 3; ++c)
	{
		sphere[c] = (minimum[c] + maximum[c]) * 0.5f;
		const float half = (maximum[c] - minimum[c]) * 0.5f;
		squared += half * half;
	}
	sphere.w = std::sqrt(squared);
	return sphere;
}

bool SkinMesh(const VynXenon::SSkinData& skin, std::span<const Mth::Matrix> bones, uint8_t* out, SSkinBox& box)
{
	if (skin.vertexCount == 0)
		return true;
	// One test covers the whole mesh, so the loop below indexes bones without checking. It relies
	// on highestBone being at least as large as each index in the groups.
	if (size_t{skin.highestBone} >= bones.size())
		return false;
	for (const VynXenon::SSkinGroup& group : skin.groups)
	{
		const Mth::Matrix* const matrices[3] = {&bones[group.bones[0]], &bones[group.bones[1]], &bones[group.bones[2]]};
		if (group.boneCount == 1)
			SkinningDetail::SkinGroup<1>(group, matrices, out, box);
		else if (group.boneCount == 2)
			SkinningDetail::SkinGroup<2>(group, matrices, out, box);
		else
			SkinningDetail::SkinGroup<3>(group, matrices, out, box);
		out += group.vertices.size() * VynXenon::kSkinnedVertexBytes;
	}
	return true;
}

CSkinningBuffer::CSkinningBuffer(Host::IGraphicsDevice& device, uint32_t bytes) : m_device(device), m_bytes(bytes) {}

CSkinningBuffer::~CSkinningBuffer() { Release(); }

// Buffers that already exist are kept, so a repeated call only tries for the ones still lacking.
bool CSkinningBuffer::Create()
{
	bool made = true;
	for (Host::VertexBufferHandle& buffer : m_buffers)
	{
		if (!buffer)
			buffer =
			    m_device.CreateVertexBuffer(m_bytes, Host::kUsageDynamic | Host::kUsageWriteOnly, Host::Pool::Default);
		made = made && static_cast<bool>(buffer);
	}
	if (!made)
		Core::LogOnce(Core::LogChannel::Zub, "skinning buffer", Core::LogLevel::Warning,
		              "skinning: the device refused a %u-byte skinning buffer; skinned meshes are not drawn", m_bytes);
	return made;
}

void CSkinningBuffer::Release()
{
	// End comes first because it may still upload into the current buffer.
	End();
	for (Host::VertexBufferHandle& buffer : m_buffers)
	{
		if (buffer)
			m_device.Release(buffer);
		buffer = {};
	}
}

bool CSkinningBuffer::Begin()
{
	End();
	m_offset = 0;
	m_frameVertices = 0;
	m_current = (m_current + 1) % kFramesHeld;
	if (!m_buffers[m_current])
		return false;
	if (m_staging.size() != m_bytes)
		m_staging.assign(m_bytes, 0);
	m_locked = m_staging.data();
	return true;
}

uint8_t* CSkinningBuffer::Take(uint32_t bytes, uint32_t& offset)
{
	// m_offset doesn't pass m_bytes, so the subtraction can't wrap. Only a full buffer counts as a
	// refusal; a call outside Begin and End just gets null.
	if (m_locked == nullptr || bytes > m_bytes - m_offset)
	{
		if (m_locked != nullptr)
			++m_refused;
		return nullptr;
	}
	offset = m_offset;
	m_offset += bytes;
	return m_locked + offset;
}

void CSkinningBuffer::End()
{
	// Only the bytes handed out are locked and copied, and a frame that took nothing doesn't touch
	// the device.
	if (m_locked != nullptr && m_offset != 0 && m_buffers[m_current])
	{
		if (uint8_t* device = m_device.Lock(m_buffers[m_current], 0, m_offset, Host::kLockNoOverwrite))
		{
			std::memcpy(device, m_locked, m_offset);
			m_device.Unlock(m_buffers[m_current]);
		}
		else
			Core::LogOnce(Core::LogChannel::Zub, "skinning upload", Core::LogLevel::Warning,
			              "skinning: the device refused to take a frame's skinned vertices");
	}
	m_locked = nullptr;
}

} // namespace Vyn
