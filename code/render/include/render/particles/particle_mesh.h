// The flexible particle mesh job: turns the live particles of a system into quads in the frame's particle vertex
// buffer: camera-facing or velocity-aligned billboards, crossed or V-shaped quad pairs, and ribbons along the
// particles' trail histories. It runs as the engine job "FlexibleParticleUpdateMesh" over the snapshots the render
// side made for one viewport (particle_render.h), or directly (UpdateMesh).
//
// Vertices: 28 bytes {x, y, z, w, colour (0xAARRGGBB), u, v}, or 76 for lit systems (the same, then a lighting block
// of three 4-float axes); w carries the particle's full width at its age. Each quad is six vertices of a triangle
// list. A particle whose axis cannot be built (a velocity-aligned particle at rest) writes nothing and is not
// counted.
//
// The builders write without a capacity test: the caller reserves what VertexBytes says for the system's shape, live
// count and trail length. No state between frames; main thread (the job runs at once on the submitting thread).
#pragma once

#include <cstdint>

#include "core/job_queue.h"
#include "core/math.h"

namespace Vyn
{

class CParticle;

inline constexpr uint32_t kParticleVertexBytes = 28;
inline constexpr uint32_t kParticleLitVertexBytes = 76;
// UV modes.
inline constexpr uint32_t kUvHalvesTopBottom = 0x7b0a8bfdu;
inline constexpr uint32_t kUvHalvesLeftRight = 0xe045641eu;
inline constexpr uint32_t kUvAtlas = 0xe203da47u;

// One snapshot as the job reads and writes it.
struct SFlexMeshSnapshot
{
	CParticle* system = nullptr;
	Mth::Matrix view;           // the viewport camera's view matrix
	uint8_t* main = nullptr;    // main vertex output
	uint8_t* trail = nullptr;   // trail vertex output (billboards and trails only)
	int32_t quads = 0;          // quads the last builder wrote (trail quads for billboards and trails)
	int32_t billboardQuads = 0; // billboards and trails: the billboards written into the main output first
};

// Bytes to reserve for a system's shape and live count: the main output, and the trail output (0 but for billboards
// and trails).
uint32_t MainVertexBytes(const CParticle& system);
uint32_t TrailVertexBytes(const CParticle& system);

// Builds one snapshot's quads.
void UpdateMesh(SFlexMeshSnapshot& snapshot);

// The job: params[0] the snapshot count, buffers[0] the array of snapshot pointers.
extern const jqJobDescriptor kFlexibleParticleUpdateMesh;
void SubmitMeshJob(SFlexMeshSnapshot** snapshots, uint32_t count);

} // namespace Vyn
