// `Vyn::CXenonPrim`: the prim (prim.h) on the graphics device. Begin picks the vertex layout from the format
// flags and the screen-space byte and makes the storage; the vertex operations write at the layout's offsets; Draw
// binds the prim's material and draws by primitive type. Three builders make ready screen-space quads, triangles
// and grids (the loading screen draws its pictures with DrawQuad on system-memory prims).
//
// Layouts. Flags 0 to 3 in world or screen space, and 7 (normal, colour and texture coordinates) in world space;
// Begin refuses any other combination (said once; the prim then holds no storage and draws nothing). Colours are
// given red in the lowest byte and stored in the device's order (alpha, red, green, blue from the top byte).
//
// Storage. Every prim keeps its vertices and 16-bit indices in memory of its own, written by the vertex
// operations before and after End. Kind 2 (system memory) draws from it directly; every other kind also makes a
// write-only vertex and index buffer in the managed pool at Begin, filled at Unlock and again at the next Draw
// after an edit, so owners may keep moving vertices of a finished prim between frames. A later Begin refills the
// storage from scratch (its arrays and buffers are made anew; the record holding them stays the prim's until it
// goes); counts above 65535 (which 16-bit indices cannot reach) are refused like a layout. Writes
// name vertices and indices below the counts given to Begin: a write outside them is refused (said once), and
// counts set later by SetVertexCount and SetIndexCount are drawn only up to them. A device that refuses a buffer
// leaves the prim in memory but not drawn from buffers.
//
// A per-frame copy (Clone, into the frame's prim buffer) shares the source's storage and material and owns
// nothing; it is never destroyed, and its source must outlive the draw of the frame it was made for. The source may
// be built again or emptied before that draw: the copy then draws, reads and writes no more than the storage holds.
//
// Main thread only: building and editing in the game update, drawing in the node-list passes or the loading
// screen's draw.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "host/graphics_device.h"
#include "render/core/prim.h"
#include "render/platform/material.h"

namespace VynXenon
{
class CBuiltinShaders;
class CVertexFormats;
} // namespace VynXenon

namespace Vyn
{

class CMaterialBinder;
class CRenderCore;
class CTexture;

// The scene materials SetMaterial chooses from (the two scene lists, not the global one).
class IPrimMaterials
{
public:
	virtual ~IPrimMaterials() = default;
	virtual VynXenon::sMaterial* FindSceneMaterial(uint32_t name) = 0;
};

// Prims without scenes to choose from: no scene material is found, said once ("scenes").
class CNoScenePrimMaterials final : public IPrimMaterials
{
public:
	VynXenon::sMaterial* FindSceneMaterial(uint32_t name) override;
};

// Everything outlives the prims made with it.
struct SPrimServices
{
	CRenderCore& core; // the device, its state caches and the transforms
	VynXenon::CVertexFormats& formats;
	VynXenon::CBuiltinShaders& builtins;
	CMaterialBinder& binder;
	VynXenon::IMaterialEffects& effects;
	IPrimMaterials& materials;
	std::minstd_rand& keys; // the own material's name words
};

// Checksums of the blend names and the builders' "diffuse" (no blend name, so mode 0).
inline constexpr uint32_t kPrimBlendDiffuse = 0x515e298e;

// The bits of `count` two-component texture-coordinate sets in a declaration code (1 gives 0x20000).
uint32_t TexCoordDeclBits(uint32_t count);

// A vertex layout: the device's format code, bytes per vertex, the element offsets (-1 when absent) and the
// engine's declaration code.
struct SPrimLayout
{
	uint32_t formatCode = 0;
	uint32_t stride = 0;
	int32_t rhw = -1;
	int32_t normal = -1;
	int32_t colour = -1;
	int32_t uv = -1;
	uint32_t declaration = 0;
};
// The layout of Begin's flags in a space; false for a combination without one.
bool FindPrimLayout(uint8_t flags, bool screenSpace, SPrimLayout& layout);

class CXenonPrim final : public __CPrim
{
public:
	CXenonPrim(const SPrimServices& services, int kind, CPrimRegistry* registry = nullptr);
	~CXenonPrim() override;
	CXenonPrim& operator=(const CXenonPrim&) = delete;

	// Frees the arrays and device buffers the prim holds; the prim then has no storage until the next Begin.
	void ReleaseBuffers();

	void SetBlendMode(uint32_t name) override;
	uint32_t GetBlendMode() const override;
	void GetSortCentre(Mth::Vector*) override {}
	void SetIndexCount(int count) override { m_indexCount = count; }
	void SetVertexCount(int count) override { m_vertexCount = count; }
	void SetIndexCursor(int cursor) override { m_indexCursor = cursor; }
	int GetIndexCursor() const override { return m_indexCursor; }
	__CPrim* CloneOp(IPrimNodes& nodes) override;
	void SetTextureOp(CTexture* texture, int, int) override;
	void SetMaterialOp(uint32_t name) override;
	VynXenon::sMaterial* GetMaterialOp() override { return m_current; }
	void BeginOp(uint8_t flags, int type, int vertexCount, int indexCount) override;
	void Unlock() override;
	void SetMaterialFlag10(bool on) override;
	void SetCullMode(int mode) override;
	void SetSortLayer(uint8_t layer) override { m_current->sortLayer = layer; }
	void SetSortPriority(float priority) override { m_current->sortPriority = priority; }
	void GetSortOrder(uint32_t& layer, uint32_t& priority) const override
	{
		if (m_current == nullptr)
			return __CPrim::GetSortOrder(layer, priority);
		layer = m_current->sortLayer;
		priority = static_cast<uint32_t>(static_cast<int32_t>(m_current->sortPriority)) & 0xFF;
	}
	void SetBuiltinShading(int mode) override;
	void Draw(uint32_t passFlags) override;
	void SetVertex(int index, const SPrimVertex* vertex) override;
	void SetPosition(int index, float x, float y, float z) override;
	void SetX(int index, float value) override { SetFloat(index, 0, value); }
	void SetY(int index, float value) override { SetFloat(index, 4, value); }
	void SetZ(int index, float value) override { SetFloat(index, 8, value); }
	void SetNormal(int index, float x, float y, float z) override;
	void SetNormalX(int index, float value) override { SetFloat(index, NormalOffset(0), value); }
	void SetNormalY(int index, float value) override { SetFloat(index, NormalOffset(4), value); }
	void SetNormalZ(int index, float value) override { SetFloat(index, NormalOffset(8), value); }
	void SetColour(int index, uint32_t colour) override;
	void SetAlpha(int index, uint8_t alpha) override;
	void SetUV(int index, float u, float v) override;
	void SetU(int index, float value) override { SetFloat(index, UvOffset(0), value); }
	void SetV(int index, float value) override { SetFloat(index, UvOffset(4), value); }
	Mth::Vector GetPosition(int index) const override;
	float GetX(int index) const override { return GetFloat(index, 0); }
	float GetY(int index) const override { return GetFloat(index, 4); }
	float GetZ(int index) const override { return GetFloat(index, 8); }
	float GetNormalX(int index) const override { return GetFloat(index, NormalOffset(0)); }
	float GetNormalY(int index) const override { return GetFloat(index, NormalOffset(4)); }
	float GetNormalZ(int index) const override { return GetFloat(index, NormalOffset(8)); }
	uint32_t GetColour(int index) const override;
	float GetU(int index) const override { return GetFloat(index, UvOffset(0)); }
	float GetV(int index) const override { return GetFloat(index, UvOffset(4)); }
	void Translate(float dx, float dy, float dz) override;
	void TranslateX(float d) override { Translate(d, 0.0f, 0.0f); }
	void TranslateY(float d) override { Translate(0.0f, d, 0.0f); }
	void TranslateZ(float d) override { Translate(0.0f, 0.0f, d); }
	void OffsetUV(float du, float dv) override;
	void OffsetU(float d) override { OffsetUV(d, 0.0f); }
	void OffsetV(float d) override { OffsetUV(0.0f, d); }
	void AddQuadIndices(int i0, int i1, int i2, int i3) override;
	void AddTriangleIndices(int i0, int i1, int i2) override;
	void AddIndex(int index) override;
	int CompareOp(const __CPrim* other) const override;
	bool WantsPass(uint32_t passFlags) const override;

	// Builders; each ends with End, so the prim is ready. DrawGrid needs at least two columns and two rows
	// (refused, said once, otherwise).
	void DrawQuad(float x, float y, float z, float width, float height, CTexture* texture);
	void DrawTriangle(const Mth::Vector& p0, const Mth::Vector& p1, const Mth::Vector& p2, CTexture* texture);
	void DrawGrid(float width, float height, int columns, int rows, CTexture* texture);

	// What Begin made and what Draw reads.
	const SPrimLayout& GetLayout() const { return m_layout; }
	uint32_t GetFormatCode() const { return m_layout.formatCode; }
	uint32_t GetFormatFlags() const { return m_formatFlags; }
	int GetPrimitiveType() const { return m_type; }
	int GetIndexCount() const { return m_indexCount; }
	int GetVertexCount() const { return m_vertexCount; }
	uint16_t GetVertexCapacity() const { return m_vertexCapacity; }
	uint16_t GetIndexCapacity() const { return m_indexCapacity; }
	bool HoldsStorage() const { return m_storage != nullptr; }
	Host::VertexBufferHandle GetVertexBuffer() const;
	Host::IndexBufferHandle GetIndexBuffer() const;
	Host::DeclarationHandle GetDeclaration() const { return m_declaration; }
	VynXenon::sMaterial& GetOwnMaterial() { return *m_own; }
	bool IsCopy() const { return m_copy; }
	// The texture Compare orders by: slot 0 of the current material.
	CTexture* GetSortTexture() const;

private:
	// The drawing helpers' start: coloured (and textured when given a texture) in the diffuse blend.
	void BeginShape(CTexture* texture, int kind, int vertices, int indices);
	// The vertices and indices, and the device buffers of kinds other than 2.
	struct SStorage
	{
		std::vector<uint8_t> vertices;
		std::vector<uint16_t> indices;
		Host::VertexBufferHandle vertexBuffer;
		Host::IndexBufferHandle indexBuffer;
		bool dirty = false; // edited since the buffers were last filled
	};

	// A per-frame copy: the record and the shared storage and material.
	CXenonPrim(const CXenonPrim& source);

	// The byte of a vertex's field, or null for an index outside the vertices or a field the layout lacks (said
	// once for the index).
	uint8_t* Field(int index, int32_t offset);
	const uint8_t* Field(int index, int32_t offset) const;
	void SetFloat(int index, int32_t offset, float value);
	float GetFloat(int index, int32_t offset) const;
	// The normal and uv offsets of the layout, -1 when it has none.
	int32_t NormalOffset(int32_t within) const;
	int32_t UvOffset(int32_t within) const;
	bool HasUv() const;
	void Upload();
	void BindOwnMaterial();
	Host::IGraphicsDevice& Device() const;

	SPrimServices m_services;
	uint8_t m_spare = 0;
	std::unique_ptr<SStorage> m_ownedStorage; // null on a copy
	SStorage* m_storage = nullptr;            // a copy's is its source's
	uint16_t m_indexCapacity = 0;
	uint16_t m_vertexCapacity = 0;
	SPrimLayout m_layout{.formatCode = 0x2};
	uint32_t m_formatFlags = 0;
	int m_type = 0;
	int m_indexCount = 0;
	int m_indexCursor = 0;
	int m_vertexCount = 0;
	Host::DeclarationHandle m_declaration;
	VynXenon::sMaterial m_ownMaterial;
	VynXenon::sMaterial* m_own = &m_ownMaterial; // a copy's is its source's
	VynXenon::sMaterial* m_current = &m_ownMaterial;
	uint32_t m_words[3] = {};
	bool m_copy = false;
};

} // namespace Vyn
