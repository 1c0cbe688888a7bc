// `Vyn::__CPrim`: a primitive ("prim"), a small piece of geometry that game code builds vertex by vertex at run
// time (lines, line strips, triangles, triangle strips or quads, optionally coloured, textured and lit by a
// normal). This class fixes the operations every platform prim implements, in their slot order, the record every
// prim shares and the entry points callers use; `Vyn::CXenonPrim` (prim_xenon.h) draws them on the device.
//
// The registry, `Vyn::CPrimRegistry`, holds the prims drawn every frame through the node lists: a prim made with
// kind 1 is put on it by its constructor and taken off by its destructor. It is two singly linked lists through
// the prims' next links: the pending list (registered since the last merge, newest first) and the sorted list
// (merged, in the order Compare gives). A prim is on at most one of them; its state bit kPrimPending says which.
// Once per built viewport the frame build calls RenderAll(pass flags, nodes): the pending prims are merged, and
// each sorted prim that wants the pass is copied into the frame's prim buffer (Clone) and the copy handed to the
// node lists, which draw it in their passes with RenderAll(copy, pass flags). A copy draws alone: its next link
// is cleared, so a node never walks on into other prims (which may have gone since the frame was built). A copy
// shares the source prim's storage and material, so an owner keeps a registered prim alive until the frame built
// with it has been drawn.
//
// Prims of kind 2 (system-memory arrays) and of any other kind are on no list: their owner draws them with
// RenderAll(prim, pass flags). The engine owns the registry; prims hold a pointer to it, and the registry must
// outlive every prim registered on it. Main thread only: the lists have no lock.
#pragma once

#include <cstdint>

#include "core/math.h"

namespace Vyn
{
class CTexture;
}

namespace VynXenon
{
struct sMaterial;
}

namespace Vyn
{

class __CPrim;
class CPrimRegistry;

// State bits.
inline constexpr uint32_t kPrimConstructed = 0x1; // made and never begun
inline constexpr uint32_t kPrimBuilding = 0x2;    // Begin done, Unlock not yet
inline constexpr uint32_t kPrimBuilt = 0x4;       // Unlock done
inline constexpr uint32_t kPrimPending = 0x100;   // on the pending list
inline constexpr uint32_t kPrimTouched = 0x200;   // set by callers as they write vertices or indices

// Kinds (the constructor's argument).
inline constexpr int kPrimRegistered = 1;   // on the registry, drawn through the node lists
inline constexpr int kPrimSystemMemory = 2; // plain arrays drawn by the owner without indices

// Primitive types (Begin's second argument).
inline constexpr int kPrimLineList = 0;
inline constexpr int kPrimLineStrip = 1;
inline constexpr int kPrimTriangleList = 2;
inline constexpr int kPrimTriangleStrip = 3;
inline constexpr int kPrimQuads = 4;

// Format flags (Begin's first argument); the position is always there.
inline constexpr uint8_t kPrimColour = 0x1;
inline constexpr uint8_t kPrimTexCoords = 0x2;
inline constexpr uint8_t kPrimNormal = 0x4;

// Pass flags of screen-space (2D) passes; the loading screen draws with all bits set.
inline constexpr uint32_t kPassScreenSpace = 0x2000;
inline constexpr uint32_t kPassLoadingScreen = 0xFFFFFFFF;

// The default blend name ("blend").
inline constexpr uint32_t kPrimDefaultBlend = 0x54628ed7;

// A vertex as SetVertex takes it.
struct SPrimVertex
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	uint32_t colour = 0;
};

// Where the frame build hands the per-frame copies: room in the frame's prim buffer (null when full; it stays
// valid until the frame built with it has been drawn, and nothing in it is destroyed) and the prim node of the
// current viewport's lists, drawn with RenderAll(copy, pass flags). The node lists fill it.
class IPrimNodes
{
public:
	virtual ~IPrimNodes() = default;
	virtual void* AllocPrim(uint32_t bytes) = 0;
	virtual void AddPrim(__CPrim* prim) = 0;
};

// The vertices a primitive of a type is made of: 2 for lines and line strips, 3 for triangles and strips, 4 for
// quads, 0 for anything else.
int VerticesPerPrimitive(int type);

class __CPrim
{
public:
	// Kind 1 is registered on `registry` at once; kind 1 without a registry is misuse (said once, not registered).
	__CPrim(int kind, CPrimRegistry* registry);
	// Copies the whole common record, the next link included (Clone clears it on the per-frame copy).
	__CPrim(const __CPrim& other) = default;
	__CPrim& operator=(const __CPrim&) = delete;
	// A prim of kind 1 is taken off the registry list it is on.
	virtual ~__CPrim();

	// ---- The operations, in slot order (the destructor is slot 0).
	virtual void SetBlendMode(uint32_t name) { m_blendChecksum = name; }
	virtual uint32_t GetBlendMode() const { return m_blendChecksum; }
	virtual void GetSortCentre(Mth::Vector* centre) = 0;
	virtual void SetIndexCount(int) {}
	virtual void SetVertexCount(int) {}
	virtual void SetIndexCursor(int) {}
	virtual int GetIndexCursor() const { return 0; }
	// A per-frame copy, or null.
	virtual __CPrim* CloneOp(IPrimNodes&) { return nullptr; }
	virtual void SetTextureOp(CTexture*, int, int) {}
	virtual void SetMaterialOp(uint32_t) {}
	virtual VynXenon::sMaterial* GetMaterialOp() { return nullptr; }
	virtual void BeginOp(uint8_t, int, int, int) {}
	virtual void Unlock() {}
	virtual void OnScreenSpace() {}
	virtual void OnWorldSpace() {}
	virtual void SetMaterialFlag10(bool) {}
	virtual void SetCullMode(int) {}
	virtual void SetSortLayer(uint8_t) {}
	virtual void SetSortPriority(float) {}
	virtual void SetBuiltinShading(int) {}
	virtual void Draw(uint32_t) {}
	virtual void SetVertex(int, const SPrimVertex*) {}
	virtual void SetPosition(int, float, float, float) {}
	virtual void SetX(int, float) {}
	virtual void SetY(int, float) {}
	virtual void SetZ(int, float) {}
	virtual void SetNormal(int, float, float, float) {}
	virtual void SetNormalX(int, float) {}
	virtual void SetNormalY(int, float) {}
	virtual void SetNormalZ(int, float) {}
	virtual void SetColour(int, uint32_t) {}
	virtual void SetAlpha(int, uint8_t) {}
	virtual void SetUV(int, float, float) {}
	virtual void SetU(int, float) {}
	virtual void SetV(int, float) {}
	virtual Mth::Vector GetPosition(int) const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
	virtual float GetX(int) const { return 0.0f; }
	virtual float GetY(int) const { return 0.0f; }
	virtual float GetZ(int) const { return 0.0f; }
	virtual float GetNormalX(int) const { return 0.0f; }
	virtual float GetNormalY(int) const { return 0.0f; }
	virtual float GetNormalZ(int) const { return 0.0f; }
	virtual uint32_t GetColour(int) const { return 0; }
	virtual float GetU(int) const { return 0.0f; }
	virtual float GetV(int) const { return 0.0f; }
	virtual void Translate(float, float, float) {}
	virtual void TranslateX(float) {}
	virtual void TranslateY(float) {}
	virtual void TranslateZ(float) {}
	virtual void OffsetUV(float, float) {}
	virtual void OffsetU(float) {}
	virtual void OffsetV(float) {}
	virtual void AddQuadIndices(int, int, int, int) {}
	virtual void AddTriangleIndices(int, int, int) {}
	virtual void AddIndex(int) {}
	virtual int CompareOp(const __CPrim*) const { return 0; }
	virtual bool WantsPass(uint32_t) const { return true; }
	virtual void Noop() {}

	// ---- What callers use.
	void Begin(uint8_t flags, int type, int vertexCount, int indexCount)
	{
		BeginOp(flags, type, vertexCount, indexCount);
	}
	// Closes the storage, then marks the prim ready to draw.
	void End();
	// The screen-space byte picks the vertex layout at Begin: set it before.
	void SetScreenSpace();
	void SetWorldSpace();
	void DrawIfReady(uint32_t passFlags)
	{
		if (m_ready)
			Draw(passFlags);
	}
	__CPrim* Clone(IPrimNodes& nodes) { return CloneOp(nodes); }
	void SetTexture(CTexture* texture, int a = 0, int b = 0) { SetTextureOp(texture, a, b); }
	void SetMaterial(uint32_t name) { SetMaterialOp(name); }
	VynXenon::sMaterial* GetMaterial() { return GetMaterialOp(); }
	int Compare(const __CPrim* other) const { return CompareOp(other); }
	// The sort layer and the priority byte that the node lists put in the prim's sort key: its material's, 2 and 1
	// for a prim without one.
	virtual void GetSortOrder(uint32_t& layer, uint32_t& priority) const
	{
		layer = 2;
		priority = 1;
	}

	void SetUserValue(float value) { m_userValue = value; }
	float GetUserValue() const { return m_userValue; }
	uint32_t GetId() const { return m_id; }
	void SetId(uint32_t id) { m_id = id; }

	// The common record.
	__CPrim* GetNext() const { return m_next; }
	const Mth::Vector& GetSortCentreField() const { return m_sortCentre; }
	uint32_t GetState() const { return m_state; }
	void SetStateBits(uint32_t bits) { m_state |= bits; }
	int GetKind() const { return m_kind; }
	bool IsScreenSpace() const { return m_screenSpace; }
	bool IsReady() const { return m_ready; }
	bool GetNoDepthSort() const { return m_noDepthSort; }
	void SetNoDepthSort(bool on) { m_noDepthSort = on; }
	uint8_t GetUserMark() const { return m_userMark; }
	void SetUserMark(uint8_t mark) { m_userMark = mark; }

protected:
	friend class CPrimRegistry;

	__CPrim* m_next = nullptr;
	Mth::Vector m_sortCentre{0.0f, 0.0f, 0.0f, 0.0f};
	uint32_t m_state = 0;
	uint32_t m_blendChecksum = kPrimDefaultBlend;
	int m_kind = 0;
	uint8_t m_userMark = 0;
	bool m_screenSpace = false;
	bool m_ready = false;
	bool m_noDepthSort = false;
	float m_userValue = 0.0f;
	uint32_t m_id = 0;
	CPrimRegistry* m_registry = nullptr; // where a kind-1 prim is registered; null on a per-frame copy
};

class CPrimRegistry
{
public:
	CPrimRegistry() = default;
	CPrimRegistry(const CPrimRegistry&) = delete;
	CPrimRegistry& operator=(const CPrimRegistry&) = delete;

	// Pushes the prim on the pending list.
	void Register(__CPrim* prim);
	// Takes the prim off the list its pending bit names; a prim on neither list (taken off by RemoveById, say)
	// leaves both unchanged.
	void Unlink(__CPrim* prim);
	// Takes the first prim of that id off the sorted list, else off the pending list; it is not destroyed.
	void RemoveById(uint32_t id);
	// The first prim of the sorted list with that id (the pending list is not searched), or null.
	__CPrim* FindById(uint32_t id) const;
	// Hands one prim to the node lists.
	static void Submit(__CPrim* prim, IPrimNodes& nodes);

	// Draws the ready prims of a list (the prim and those its next links reach) in a pass; the node-list passes
	// and the loading screen draw this way.
	static void RenderAll(__CPrim* list, uint32_t passFlags);
	// The frame build, once per built viewport: merges the pending prims into the sorted list (before the first
	// prim that Compare puts after the new one; equal prims keep the order they were taken in), then submits a
	// per-frame copy of each sorted prim that wants the pass. A prim without vertices gives no copy; a copy the
	// prim buffer has no room for is refused and counted.
	void RenderAll(uint32_t passFlags, IPrimNodes& nodes);

	__CPrim* GetPending() const { return m_pending; }
	__CPrim* GetSorted() const { return m_sorted; }
	// Copies refused for want of room in the frame's prim buffer, since the registry was made.
	uint32_t GetRefusedCopies() const { return m_refusedCopies; }

private:
	static bool UnlinkFrom(__CPrim*& head, __CPrim* prim);
	void Merge();

	__CPrim* m_pending = nullptr;
	__CPrim* m_sorted = nullptr;
	uint32_t m_refusedCopies = 0;
};

} // namespace Vyn
