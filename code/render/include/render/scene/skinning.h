// CPU skinning: the vertices of skinned meshes transformed by their instance's bone matrices into one shared
// dynamic vertex buffer once per built frame, and the box the skinned positions span.
//
// SkinMesh skins one mesh's decoded skin data (render/platform/skin_data.h): each vertex's position is carried by
// each of its group's bones with the translation, its three direction vectors without it, blended by the group's
// weights (one bone: the matrix alone; two: a and b as stored; three: a, b and 1 - a - b), the directions
// normalised (a zero direction stays zero). Matrices are row-vector matrices (a point is a row vector on the left).
// Each output vertex is 48 bytes: position x, y, z, then the three directions. The loops run per group kind with no
// branch per vertex, as plain code the compiler vectorises.
//
// CSkinningBuffer is the shared buffer: 3,072,000 bytes (64,000 skinned vertices) of write-only dynamic vertex
// memory a frame. A frame's skinning begins (Begin), takes consecutive ranges (Take) of a staging copy in main
// memory and ends (End), which sends only the bytes taken to the frame's device buffer; a range that does not fit is
// refused (null), so a frame never writes past the buffer. The node lists draw a frame while the next one is built,
// so the buffer is three device buffers taken in turn, one per frame the lists may hold: a frame's skinning never
// overwrites vertices a listed frame still draws, so the end writes without discarding (a discard would make the
// driver find fresh storage of the whole size every frame, which costs far more than the skinning). A buffer the
// device refuses leaves nothing to write into: every Take is refused and the meshes are not drawn skinned. Release
// before a device reset and Create after it. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/platform/skin_data.h"

namespace Vyn
{

inline constexpr uint32_t kSkinningBufferBytes = 3072000;

// The box the skinned positions span; starts at min (1e5, 1e5, 1e5) and max (-1e5, -1e5, -1e5).
struct SSkinBox
{
	float minimum[3] = {100000.0f, 100000.0f, 100000.0f};
	float maximum[3] = {-100000.0f, -100000.0f, -100000.0f};

	bool IsEmpty() const { return minimum[0] > maximum[0]; }
	// Centre the box's midpoint, radius half its diagonal.
	Mth::Vector Sphere() const;
};

// Skins `skin` by `bones` into `out` (kSkinnedVertexBytes per vertex, skin.vertexCount vertices; need not be
// aligned), growing `box`. False, writing nothing, when the data names a bone past `bones`.
bool SkinMesh(const VynXenon::SSkinData& skin, std::span<const Mth::Matrix> bones, uint8_t* out, SSkinBox& box);

class CSkinningBuffer
{
public:
	explicit CSkinningBuffer(Host::IGraphicsDevice& device, uint32_t bytes = kSkinningBufferBytes);
	~CSkinningBuffer();
	CSkinningBuffer(const CSkinningBuffer&) = delete;
	CSkinningBuffer& operator=(const CSkinningBuffer&) = delete;

	// Makes the buffers it has not; false when the device refuses one.
	bool Create();
	void Release();
	// The buffer of the frame begun last.
	Host::VertexBufferHandle GetBuffer() const { return m_buffers[m_current]; }

	// A frame's skinning: the next of the three buffers and the write offset at 0. False (and nothing to take) when
	// there is no buffer.
	bool Begin();
	// `bytes` at the write offset: the locked memory and its offset; null when not begun or when it does not fit.
	uint8_t* Take(uint32_t bytes, uint32_t& offset);
	// Sends the bytes taken to the frame's buffer (no-overwrite: no draw reads it) and ends the frame.
	void End();
	bool IsLocked() const { return m_locked != nullptr; }
	uint32_t GetWriteOffset() const { return m_offset; }
	// Skinned vertices of the last frame begun, and ranges refused for want of room since the start.
	uint32_t GetFrameVertices() const { return m_frameVertices; }
	void CountVertices(uint32_t count) { m_frameVertices += count; }
	uint32_t GetRefusedRanges() const { return m_refused; }

private:
	static constexpr size_t kFramesHeld = 3;

	Host::IGraphicsDevice& m_device;
	uint32_t m_bytes;
	Host::VertexBufferHandle m_buffers[kFramesHeld];
	size_t m_current = 0;
	// Where the frame's ranges are written; the end copies the part taken to the device.
	std::vector<uint8_t> m_staging;
	uint8_t* m_locked = nullptr;
	uint32_t m_offset = 0;
	uint32_t m_frameVertices = 0;
	uint32_t m_refused = 0;
};

} // namespace Vyn
