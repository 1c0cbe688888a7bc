// Shattering: a level sector's triangles cut into small pieces that fly apart, fall, bounce on a floor height, spin
// and fade out.
//
// The cutting tools: a fixed vertex stack and two subdivision steps. Each step takes the top triangle off the stack
// and either writes it whole to the output or pushes its four parts back (cut at the edge midpoints, or at one random
// fraction of every edge with finer cuts near an impact point); the caller runs a step until the stack is empty. A
// triangle is cut only while c = |(p1 - p0) x (p2 - p0)|^2 (four times its squared area) is above the threshold, so
// a degenerate (or non-finite) triangle is written whole, never cut for ever. Neither the stack nor the output is
// ever written past: a cut the stack has no room for writes the triangle whole, and a triangle the output has no
// room for is dropped (the remaining-bytes count still goes down, so the caller sees it).
//
// The shatter settings (SetShatterParams): every key of a `Shatter` call's structure, an absent key taking its
// default; kept until the next call. The instances (CShatterInstances): one per shattered mesh, each its pieces'
// centres, launch velocities and per-frame turns and a prim of three vertices a piece, registered with the engine's
// prim registry so the node lists draw it; Update animates every instance once per frame and deletes those whose
// life has run out.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/platform/prim_xenon.h"

namespace VynXenon
{

// Where a vertex keeps its texture coordinates (two floats) and its 32-bit colour; 0 means it has none. The position
// (three floats) is at offset 0.
struct SShatterLayout
{
	uint32_t uvOffset = 0;
	uint32_t colourOffset = 0;
};

class CVertexStack
{
public:
	static constexpr uint32_t kBytes = 16384;
	static constexpr uint32_t kMaxStride = 128;

	// Top and stride 0, the storage filled with the byte 3.
	void Init();
	// Top and stride 0 only.
	void Clear()
	{
		m_top = 0;
		m_stride = 0;
	}
	// False (nothing changed) for a stride of 0 or above kMaxStride.
	bool SetStride(uint32_t stride);
	uint32_t GetStride() const { return m_stride; }
	uint32_t GetTop() const { return m_top; }
	bool IsEmpty() const { return m_top == 0; }
	// Whether `count` more vertices fit.
	bool HasRoom(uint32_t count) const { return m_top + count * m_stride <= kBytes; }
	// False (nothing pushed) when the vertex does not fit.
	bool Push(const uint8_t* vertex);
	// False (nothing copied) on an empty stack.
	bool Pop(uint8_t* vertex);
	uint8_t* At(uint32_t index) { return m_data + index * m_stride; }

private:
	uint32_t m_top = 0;
	uint32_t m_stride = 0;
	uint8_t m_data[kBytes] = {};
};

// Where finished triangles go: a cursor into the caller's area and the bytes left there (counted down by three
// strides for every triangle, written or not: below 0 means triangles were dropped).
struct SShatterOutput
{
	std::span<uint8_t> area;
	size_t cursor = 0;
	int64_t remaining = 0;
};

// Finer cutting near a point: the point, the radius squared (negative: off) and the budget the cuts draw 4 from.
struct SShatterImpact
{
	Mth::Vector point;
	float radiusSquared = -1.0f;
	int32_t budget = 512;
};

// c of three positions.
float ShatterTriangleSize(const Mth::Vector& p0, const Mth::Vector& p1, const Mth::Vector& p2);

// Both steps: false only when the stack is empty.
bool SubdivideHalves(CVertexStack& stack, SShatterOutput& out, const SShatterLayout& layout, float threshold);
// `random` answers 0 to 32767; it is drawn once per call.
bool SubdivideRandom(CVertexStack& stack, float threshold, SShatterOutput& out, const SShatterLayout& layout,
                     SShatterImpact& impact, const std::function<int()>& random);

// Whether the 2D bounds of three points (x, y) touch the square from -1 to 1.
bool TriangleTouchesUnitSquare(const float p0[2], const float p1[2], const float p2[2]);

} // namespace VynXenon

namespace Vyn
{

// The settings of the last Shatter call.
struct SShatterParams
{
	Mth::Vector gravity{0.0f, -3.81f, 0.0f, 1.0f};
	Mth::Vector force{0.0f, 0.0f, 0.0f, 1.0f};
	float areaSquared = 54.04014f; // a triangle at most this (c) is one piece
	float variance = 0.0f;
	float spread = 1.0f; // the blast point lies spread x force behind the mesh's centre
	float life = 4.0f;   // seconds
	float floorHeight = -254.0f;
	float bounce = 0.0f;
	float friction = 0.85f;
	uint32_t texture = 0; // the shatter asset's name (0: none)
	uint32_t blendName = kPrimDefaultBlend;
	uint32_t material = 0;                      // 0: the prim's own material
	float pieceScale = 1.0f;                    // a piece's centre is its triangle's centroid times this
	Mth::Vector origin{0.0f, 0.0f, 0.0f, 1.0f}; // finer cutting near here when it is away from (0, 0, 0)
	float radiusSquared = 9.144f;
	int32_t instanceValue = 0;
};

// Reads every key of a Shatter call's structure (see the settings above); absent keys take their defaults.
void SetShatterParams(SShatterParams& params, const Script::CStruct& structure);

class CShatterInstances;

// One shattered mesh.
struct sShatterInstanceDetails
{
	// Arrays for `pieces` pieces, the settings copied, and a prim of three vertices a piece at the origin (colour
	// 0x80808080; texture coordinates (0, 0) with a material) registered on `registry`.
	sShatterInstanceDetails(uint32_t pieces, const SShatterParams& params, const SPrimServices& services,
	                        CPrimRegistry& registry);
	virtual ~sShatterInstanceDetails();

	// Moves piece i by its velocity under gravity, bouncing it at the floor height.
	void UpdatePiece(uint32_t piece, float dt, float frameRate);

	std::vector<Mth::Vector> positions;
	std::vector<Mth::Vector> velocities;
	std::vector<Mth::Matrix> spins;
	float remainingLife = 0.0f;
	float totalLife = 0.0f;
	float floorHeight = 0.0f;
	float bounce = 0.0f;
	float friction = 0.0f;
	Mth::Vector gravity;
	uint32_t pieceCount = 0;
	uint32_t blendName = 0;
	uint16_t instanceValue = 0;
	std::vector<uint32_t> pieceColours; // three a piece, as stored in the mesh's vertices
	std::unique_ptr<CXenonPrim> prim;
};

class CShatterInstances
{
public:
	// The prims are made with `services` and drawn through `registry`; both outlive the instances.
	CShatterInstances(const SPrimServices& services, CPrimRegistry& registry)
	    : m_services(services), m_registry(registry)
	{
	}
	CShatterInstances(const CShatterInstances&) = delete;
	CShatterInstances& operator=(const CShatterInstances&) = delete;

	SShatterParams& Params() { return m_params; }
	const SShatterParams& Params() const { return m_params; }

	// A new instance of `pieces` pieces (at most the prim's 21,845), kept here.
	sShatterInstanceDetails& Create(uint32_t pieces);
	// Once per frame (dt in seconds, frameRate the nominal one): every instance's life counts down, an instance whose
	// life has run out is deleted, the others' pieces turn, move and fade over the last tenth of the life.
	void Update(float dt, float frameRate);
	void KillAll() { m_instances.clear(); }
	void ForEach(const std::function<void(sShatterInstanceDetails&)>& visit);
	size_t Count() const { return m_instances.size(); }

private:
	SPrimServices m_services;
	CPrimRegistry& m_registry;
	SShatterParams m_params;
	std::vector<std::unique_ptr<sShatterInstanceDetails>> m_instances;
};

} // namespace Vyn
