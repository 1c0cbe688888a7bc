/*
 * Hides chosen triangles by giving a mesh a new index buffer without them. HideTriangles marks the
 * triangles in a copy of each mesh's indices, WithoutMarked then takes the marked ones out, and
 * RestripIndices joins what is left of a strip. The new buffer replaces the old one only after it
 * has been filled, so a failure on the way leaves that mesh as it was.
 */
#include <array>
#include <cstring>
#include <map>

#include "render/scene/scene.h"

namespace VynXenon
{
namespace SceneStripsDetail
{
namespace
{

// One triangle of a strip with its corners in strip order. The odd field tells its place in the
// source strip and so its winding; stripStart is set only for the triangle right after a restart.
struct STriangle
{
	uint16_t a = 0;
	uint16_t b = 0;
	uint16_t c = 0;
	bool odd = false;
	bool stripStart = false;
	bool degenerate = false;
};

// Takes the top bit off an index, so that a marked index still compares equal to its plain value.
constexpr uint16_t kIndexMask = 0x7FFF;

// Writes no restart at the very start and never two in a row.
void EmitRestart(std::vector<uint16_t>& out)
{
	if (!out.empty() && out.back() != kRestartIndex)
		out.push_back(kRestartIndex);
}

// Marks the middle index of the first run of the three values at or after `start` (a strip: any position; a list:
// whole triangles only). False when there is none.
bool MarkTriangle(std::vector<uint16_t>& indices, bool list, uint32_t start, uint16_t first, uint16_t second,
                  uint16_t third)
{
	const size_t step = list ? 3 : 1;
	// For a list, the start is rounded up to a whole triangle: 4 becomes (4 + 2) / 3 * 3 = 6,
	// while 3 stays 3.
	size_t at = list ? (size_t{start} + 2) / 3 * 3 : start;
	for (; at + 2 < indices.size(); at += step)
	{
		if ((indices[at] & kIndexMask) == first && (indices[at + 1] & kIndexMask) == second &&
		    (indices[at + 2] & kIndexMask) == third)
		{
			// The middle index belongs to one triangle as its middle, so the mark is unambiguous
			// even in a strip, where neighbouring triangles share indices.
			indices[at + 1] |= kHiddenIndexBit;
			return true;
		}
	}
	return false;
}

// The marked indices without their triangles: a strip repeats each marked index three times (its triangles become
// degenerate) and is re-stripped, and drawn as a list when the result needs restarts; a list drops them.
std::vector<uint16_t> WithoutMarked(const std::vector<uint16_t>& indices, bool list, bool& drawnAsList)
{
	drawnAsList = list;
	std::vector<uint16_t> out;
	if (list)
	{
		for (size_t at = 0; at + 2 < indices.size(); at += 3)
			if ((indices[at + 1] & kHiddenIndexBit) == 0)
				out.insert(out.end(), {indices[at], indices[at + 1], indices[at + 2]});
		return out;
	}
	// Two extra copies remove just the marked triangle and keep the winding of those after it. In
	// 0 1 2 3 with 1 marked, the result 0 1 1 1 2 3 has lost triangle 0 1 2, while 1 2 3 moves
	// from place 1 to place 3 and stays odd.
	std::vector<uint16_t> expanded;
	for (uint16_t index : indices)
	{
		expanded.push_back(index);
		if ((index & kHiddenIndexBit) != 0)
			expanded.insert(expanded.end(), {index, index});
	}
	out = RestripIndices(expanded);
	if (HasRestartIndex(out))
	{
		std::vector<uint16_t> triangles;
		StripToList(out, triangles);
		drawnAsList = true;
		return triangles;
	}
	return out;
}

} // namespace
} // namespace SceneStripsDetail

// Splits the strip into triangles, then writes the real ones out again without the degenerate
// ones. Marks are masked off on the way, and fewer than three indices give an empty result.
std::vector<uint16_t> RestripIndices(std::span<const uint16_t> strip)
{
	using namespace SceneStripsDetail;
	std::vector<STriangle> triangles;
	if (strip.size() >= 3)
	{
		uint16_t a = strip[0] & kIndexMask;
		uint16_t b = strip[1] & kIndexMask;
		bool odd = false;
		for (size_t i = 2; i < strip.size(); ++i)
		{
			uint16_t c = strip[i] & kIndexMask;
			bool start = false;
			if (c == kRestartIndex)
			{
				// Fewer than three indices after a restart make no triangle, so the rest is
				// dropped; the check also keeps the reads below within the strip.
				if (strip.size() - (i + 1) < 3)
					break;
				a = strip[i + 1] & kIndexMask;
				b = strip[i + 2] & kIndexMask;
				c = strip[i + 3] & kIndexMask;
				i += 3;
				odd = false;
				start = true;
			}
			triangles.push_back({a, b, c, odd, start, a == b || b == c || a == c});
			odd = !odd;
			a = b;
			b = c;
		}
	}

	std::vector<uint16_t> out;
	bool needStart = true;
	bool odd = false;
	for (size_t t = 0; t < triangles.size(); ++t)
	{
		const STriangle& triangle = triangles[t];
		if (triangle.degenerate)
		{
			// Only the last degenerate triangle before a real one breaks the strip, so a
			// degenerate tail leaves no restart behind.
			if (t + 1 < triangles.size() && !triangles[t + 1].degenerate)
			{
				EmitRestart(out);
				odd = false;
				needStart = true;
			}
			continue;
		}
		if (triangle.stripStart)
		{
			EmitRestart(out);
			out.insert(out.end(), {triangle.a, triangle.b, triangle.c});
			odd = true;
			continue;
		}
		bool winding = odd;
		if (needStart)
		{
			// A triangle that was odd in the source must land on an odd place or it would face the
			// other way. Doubling its first corner shifts it by one: 1 2 3, odd in the source, is
			// written as 1 1 2 3.
			if (winding != triangle.odd || (out.empty() && winding))
			{
				out.push_back(triangle.a);
				winding = !winding;
			}
			out.insert(out.end(), {triangle.a, triangle.b});
			needStart = false;
		}
		out.push_back(triangle.c);
		odd = !winding;
	}
	return out;
}

// Returns the number of meshes rewritten, not of triangles hidden. A record counts only if its
// flags share a bit with the mask.
uint32_t HideTriangles(uint32_t mask, std::span<const SHiddenTriangle> records, std::span<sMesh* const> meshes,
                       Host::IGraphicsDevice& device)
{
	using namespace SceneStripsDetail;
	struct SWork
	{
		std::vector<uint16_t> indices;
		uint32_t hits = 0;
	};
	// Each mesh's indices are read once and all its marks set before anything is removed, because
	// the records give positions in the unchanged buffer.
	std::map<sMesh*, SWork> work;
	for (const SHiddenTriangle& record : records)
	{
		if ((record.flags & mask) == 0)
			continue;
		// The upper half names the mesh and the lower half the first index: 0x00020005 means mesh
		// 2, index 5.
		const uint32_t meshIndex = record.meshAndFirst >> 16;
		sMesh* mesh = nullptr;
		for (sMesh* candidate : meshes)
		{
			if (candidate != nullptr && candidate->indexInGeom == meshIndex)
			{
				mesh = candidate;
				break;
			}
		}
		if (mesh == nullptr || !mesh->IsDrawable())
			continue;
		const bool list = mesh->primitiveType == Host::PrimitiveType::TriangleList;
		if (!list && mesh->primitiveType != Host::PrimitiveType::TriangleStrip)
			continue;
		auto [entry, made] = work.try_emplace(mesh);
		if (made)
			entry->second.indices = mesh->ReadIndices(device);
		if (MarkTriangle(entry->second.indices, list, record.start, static_cast<uint16_t>(record.meshAndFirst),
		                 static_cast<uint16_t>(record.secondAndThird >> 16),
		                 static_cast<uint16_t>(record.secondAndThird)))
			++entry->second.hits;
	}

	uint32_t rewritten = 0;
	for (auto& [mesh, job] : work)
	{
		if (job.hits == 0)
			continue;
		bool drawnAsList = false;
		const std::vector<uint16_t> kept =
		    WithoutMarked(job.indices, mesh->primitiveType == Host::PrimitiveType::TriangleList, drawnAsList);
		const auto newCount = static_cast<uint16_t>(kept.size());
		// The room stays the same after a rewrite. With hidingWordA 100, hidingWordB 90 and 60
		// indices it is 70; keeping 54 sets hidingWordB to 84, and 100 + 54 - 84 is 70 again.
		const auto room = static_cast<uint16_t>(mesh->hidingWordA + mesh->indexCount - mesh->hidingWordB);
		if (kept.size() > 0xFFFF || room < newCount)
			continue;
		// Even when no triangle is left, a buffer for one index is made, so the mesh still gets a
		// buffer of its own.
		const Host::IndexBufferHandle buffer =
		    CreateIndexBuffer(device, static_cast<uint32_t>(std::max<size_t>(kept.size(), 1) * sizeof(uint16_t)));
		if (!buffer)
			continue;
		if (!kept.empty())
		{
			uint8_t* data = LockIndexBuffer(device, buffer);
			if (data == nullptr)
			{
				device.Release(buffer);
				continue;
			}
			std::memcpy(data, kept.data(), kept.size() * sizeof(uint16_t));
			device.Unlock(buffer);
		}
		mesh->hidingWordB = static_cast<uint16_t>(mesh->hidingWordB + newCount - mesh->indexCount);
		mesh->indexCount = newCount;
		if (drawnAsList)
			mesh->primitiveType = Host::PrimitiveType::TriangleList;
		// The old buffer goes back to the device: the mesh draws only from the new one.
		if ((mesh->flags & kMeshOwnsIndices) != 0 && mesh->indexBuffer)
			device.Release(mesh->indexBuffer);
		mesh->indexBuffer = buffer;
		// From here on the mesh owns its indices, so a later rewrite releases this buffer. One it
		// did not own before is left to its owner.
		mesh->flags |= kMeshOwnsIndices;
		++rewritten;
	}
	return rewritten;
}

} // namespace VynXenon
