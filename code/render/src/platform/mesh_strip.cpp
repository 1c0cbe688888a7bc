// Primitive types of stored meshes and the conversion of strips, fans and quads into triangle lists.
//
// Strips and fans are cut into runs at every restart index; each run of r indices gives r - 2 triangles (none
// when r < 3), so restart indices at the very end or next to each other never make a triangle of a restart index
// or of indices past the end.
#include <algorithm>

#include "render/platform/mesh.h"

namespace VynXenon
{

namespace MeshStripDetail
{
namespace
{

struct SPrimitiveRow
{
	EStoredPrimitive stored;
	Host::PrimitiveType device;
};
constexpr SPrimitiveRow kPrimitiveRows[] = {
    {EStoredPrimitive::PointList, Host::PrimitiveType::PointList},
    {EStoredPrimitive::LineList, Host::PrimitiveType::LineList},
    {EStoredPrimitive::LineStrip, Host::PrimitiveType::LineStrip},
    {EStoredPrimitive::TriangleList, Host::PrimitiveType::TriangleList},
    {EStoredPrimitive::TriangleFan, Host::PrimitiveType::TriangleFan},
    {EStoredPrimitive::TriangleStrip, Host::PrimitiveType::TriangleStrip},
    {EStoredPrimitive::QuadList, Host::PrimitiveType::TriangleList},
};

// Calls `run` with every run of indices between restart indices.
template <typename Run> void ForEachRun(std::span<const uint16_t> indices, Run run)
{
	size_t start = 0;
	for (size_t i = 0; i <= indices.size(); ++i)
	{
		if (i == indices.size() || indices[i] == kRestartIndex)
		{
			run(indices.subspan(start, i - start));
			start = i + 1;
		}
	}
}

} // namespace
} // namespace MeshStripDetail

bool DevicePrimitive(uint32_t storedCode, Host::PrimitiveType& type)
{
	for (const MeshStripDetail::SPrimitiveRow& row : MeshStripDetail::kPrimitiveRows)
	{
		if (static_cast<uint32_t>(row.stored) == storedCode)
		{
			type = row.device;
			return true;
		}
	}
	return false;
}

uint32_t PrimitiveCount(Host::PrimitiveType type, uint32_t indexCount)
{
	uint32_t divisor = 1;
	uint32_t offset = 0;
	switch (type)
	{
	case Host::PrimitiveType::PointList:
		break;
	case Host::PrimitiveType::LineList:
		divisor = 2;
		break;
	case Host::PrimitiveType::LineStrip:
		offset = 1;
		break;
	case Host::PrimitiveType::TriangleList:
		divisor = 3;
		break;
	case Host::PrimitiveType::TriangleStrip:
	case Host::PrimitiveType::TriangleFan:
		offset = 2;
		break;
	}
	return indexCount < offset ? 0 : (indexCount - offset) / divisor;
}

bool HasRestartIndex(std::span<const uint16_t> indices)
{
	return std::find(indices.begin(), indices.end(), kRestartIndex) != indices.end();
}

void StripToList(std::span<const uint16_t> strip, std::vector<uint16_t>& list)
{
	list.clear();
	MeshStripDetail::ForEachRun(strip,
	                            [&](std::span<const uint16_t> run)
	                            {
		                            if (run.size() < 3)
			                            return;
		                            list.insert(list.end(), {run[0], run[1], run[2]});
		                            // Every second triangle turns its first two corners round, so all of them keep the
		                            // first one's winding.
		                            bool even = true;
		                            for (size_t i = 3; i < run.size(); ++i, even = !even)
		                            {
			                            if (even)
				                            list.insert(list.end(), {run[i - 1], run[i - 2], run[i]});
			                            else
				                            list.insert(list.end(), {run[i - 2], run[i - 1], run[i]});
		                            }
	                            });
}

void FanToList(std::span<const uint16_t> fan, std::vector<uint16_t>& list)
{
	list.clear();
	MeshStripDetail::ForEachRun(fan,
	                            [&](std::span<const uint16_t> run)
	                            {
		                            for (size_t i = 2; i < run.size(); ++i)
			                            list.insert(list.end(), {run[0], run[i - 1], run[i]});
	                            });
}

void QuadsToList(std::span<const uint16_t> quads, std::vector<uint16_t>& list)
{
	list.clear();
	for (size_t i = 0; i + 4 <= quads.size(); i += 4)
		list.insert(list.end(), {quads[i], quads[i + 1], quads[i + 2], quads[i], quads[i + 2], quads[i + 3]});
}

bool ConvertToList(uint32_t storedCode, std::span<const uint16_t> indices, std::vector<uint16_t>& list)
{
	list.clear();
	switch (static_cast<EStoredPrimitive>(storedCode))
	{
	case EStoredPrimitive::TriangleStrip:
		if (!HasRestartIndex(indices))
			return false;
		StripToList(indices, list);
		return true;
	case EStoredPrimitive::TriangleFan:
		if (!HasRestartIndex(indices))
			return false;
		FanToList(indices, list);
		return true;
	case EStoredPrimitive::QuadList:
		QuadsToList(indices, list);
		return true;
	default:
		return false;
	}
}

} // namespace VynXenon
