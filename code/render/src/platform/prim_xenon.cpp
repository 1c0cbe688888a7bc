// The prim on the graphics device: layouts, storage, vertex operations, the draw and the builders.
#include "render/platform/prim_xenon.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/engine_globals.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/texture.h"
#include "render/platform/vertex_format.h"

namespace Vyn
{

namespace PrimXenonDetail
{
namespace
{

// Slot 0's flags: 0x40 always, 0x4 while a texture is set.
constexpr uint32_t kSlotBase = 0x40;
constexpr uint32_t kSlotTextured = 0x4;
constexpr uint32_t kFlag10 = 0x10;

constexpr uint32_t kBuiltinScreen = 0x0;
constexpr uint32_t kBuiltinScreenTextured = 0x1;
constexpr uint32_t kBuiltinWorld = 0x11;
constexpr uint32_t kBuiltinWorldTextured = 0x13;

// One supported vertex layout. The numbers in a row are the format code, the stride, the byte
// offsets of rhw, normal, colour and texture coordinates (-1 when absent), and the declaration
// code. For 0x144: position 12 bytes, rhw at 12, colour at 16, texture coordinates at 20, 28 bytes
// in all.
struct SLayoutRow
{
	// Bit 1 adds a colour, bit 2 texture coordinates and bit 4 a normal. A normal exists only
	// together with both others and only in world space; other combinations have no row.
	uint8_t flags;
	bool screen;
	SPrimLayout layout;
};

// clang-format off
constexpr SLayoutRow kLayouts[] = {
    {0, false, {0x002, 12, -1, -1, -1, -1, 0x0}},
    {0, true,  {0x004, 16, 12, -1, -1, -1, 0x1}},
    {1, false, {0x042, 16, -1, -1, 12, -1, 0x10}},
    {1, true,  {0x044, 20, 12, -1, 16, -1, 0x11}},
    {2, false, {0x102, 20, -1, -1, -1, 12, 0x20000}},
    {2, true,  {0x104, 24, 12, -1, -1, 16, 0x20001}},
    {3, false, {0x142, 24, -1, -1, 12, 16, 0x20010}},
    {3, true,  {0x144, 28, 12, -1, 16, 20, 0x20011}},
    {7, false, {0x152, 36, -1, 12, 24, 28, 0x20018}},
};
// clang-format on

// 0xAABBGGRR <-> 0xAARRGGBB: the lowest and third bytes change places.
constexpr uint32_t SwapRedBlue(uint32_t colour)
{
	// The swap is its own inverse. 0xFF112233 becomes 0xFF332211: alpha and green stay in place.
	return (colour & 0xFF00FF00u) | (colour & 0xFFu) << 16 | (colour >> 16 & 0xFFu);
}

void OutsideStorage(const char* what)
{
	Core::LogOnce(Core::LogChannel::Zub, "prim write outside storage", Core::LogLevel::Warning,
	              "prim: %s outside the counts given to Begin refused", what);
}

} // namespace
} // namespace PrimXenonDetail

uint32_t TexCoordDeclBits(uint32_t count)
{
	// Each set takes two bits with the value 2, so one set gives 0x20000 and two give 0xA0000. The
	// limit of eight sets keeps the bits within the upper half of the word.
	uint32_t bits = 0;
	for (uint32_t set = 0; set < count && set < 8; ++set)
		bits |= 0x2u << (2 * set);
	return bits << 16;
}

// Needs an exact match of flags and space; on failure the caller's layout is left untouched.
bool FindPrimLayout(uint8_t flags, bool screenSpace, SPrimLayout& layout)
{
	for (const auto& row : PrimXenonDetail::kLayouts)
	{
		if (row.flags == flags && row.screen == screenSpace)
		{
			layout = row.layout;
			return true;
		}
	}
	return false;
}

CXenonPrim::CXenonPrim(const SPrimServices& services, int kind, CPrimRegistry* registry)
    : __CPrim(kind, registry), m_services(services)
{
	m_ownMaterial.InitBuilt(services.effects, services.keys);
	m_ownMaterial.slotWords[0] = PrimXenonDetail::kSlotBase;
	m_state |= kPrimConstructed;
}

// Makes the light copy used for one frame's draw. It shares the source's storage record and
// material pointers but does not take over ownership, so the source has to outlive it, and a later
// change to the source's material or vertices shows in the copy too.
CXenonPrim::CXenonPrim(const CXenonPrim& source)
    : __CPrim(source), m_services(source.m_services), m_spare(source.m_spare), m_storage(source.m_storage),
      m_indexCapacity(source.m_indexCapacity), m_vertexCapacity(source.m_vertexCapacity), m_layout(source.m_layout),
      m_formatFlags(source.m_formatFlags), m_type(source.m_type), m_indexCount(source.m_indexCount),
      m_indexCursor(source.m_indexCursor), m_vertexCount(source.m_vertexCount), m_declaration(source.m_declaration),
      m_own(source.m_own), m_current(source.m_current), m_copy(true)
{
	std::copy(std::begin(source.m_words), std::end(source.m_words), std::begin(m_words));
	// The copy draws alone and is on no list (without a registry its destructor, never run, would unlink nothing).
	m_next = nullptr;
	m_registry = nullptr;
}

CXenonPrim::~CXenonPrim() { ReleaseBuffers(); }

Host::IGraphicsDevice& CXenonPrim::Device() const { return m_services.core.GetDevice(); }

void CXenonPrim::ReleaseBuffers()
{
	// Cleared first, so Draw and the vertex writers find no storage even when this prim owns a
	// record.
	m_storage = nullptr;
	if (!m_ownedStorage)
		return;
	// The record itself stays until the prim goes: a per-frame copy made before points at it.
	SStorage& storage = *m_ownedStorage;
	if (storage.vertexBuffer)
		Device().Release(storage.vertexBuffer);
	if (storage.indexBuffer)
		Device().Release(storage.indexBuffer);
	// Resets the handles and empties both arrays, so a second call finds nothing to release and an
	// older copy finds no vertices to draw.
	storage = SStorage{};
}

Host::VertexBufferHandle CXenonPrim::GetVertexBuffer() const
{
	return m_storage != nullptr ? m_storage->vertexBuffer : Host::VertexBufferHandle{};
}

Host::IndexBufferHandle CXenonPrim::GetIndexBuffer() const
{
	return m_storage != nullptr ? m_storage->indexBuffer : Host::IndexBufferHandle{};
}

void CXenonPrim::SetBlendMode(uint32_t name)
{
	// An unknown name gives mode 0. The mode is written to the current material, so after
	// SetMaterialOp has found a scene material it is that material which changes.
	uint32_t mode = 0;
	switch (name)
	{
	case 0x02e58c18: // add
		mode = 1;
		break;
	case 0xa7fd7d23: // sub
	case 0xdea7e576: // subtract
		mode = 2;
		break;
	case 0x54628ed7: // blend
		mode = 3;
		break;
	case 0x40f44b8a: // modulate
		mode = 4;
		break;
	case 0x68e77f40: // brighten
		mode = 5;
		break;
	default:
		break;
	}
	m_current->blendMode = mode;
}

uint32_t CXenonPrim::GetBlendMode() const { return m_current->blendMode; }

__CPrim* CXenonPrim::CloneOp(IPrimNodes& nodes)
{
	// An unbuilt or refused prim has no vertices and yields no copy.
	if (m_vertexCount == 0)
		return nullptr;
	// Room for the copy at its alignment, whatever the buffer's.
	size_t space = sizeof(CXenonPrim) + alignof(CXenonPrim) - 1;
	void* room = nodes.AllocPrim(static_cast<uint32_t>(space));
	if (room == nullptr || std::align(alignof(CXenonPrim), sizeof(CXenonPrim), room, space) == nullptr)
		return nullptr;
	return new (room) CXenonPrim(*this);
}

void CXenonPrim::SetTextureOp(CTexture* texture, int, int)
{
	// Goes to the prim's own material even while a scene material is current. The slot count stays
	// 1 for a null texture, so that BindOwnMaterial still visits slot 0 and unbinds what an
	// earlier draw left there.
	m_own->textures.pixel[0] = texture;
	m_own->slotWords[0] = PrimXenonDetail::kSlotBase | (texture != nullptr ? PrimXenonDetail::kSlotTextured : 0);
	m_own->pixelTextureCount = 1;
}

void CXenonPrim::SetMaterialOp(uint32_t name)
{
	if (name == 0)
	{
		m_current = m_own;
		return;
	}
	// An unknown name falls back to the prim's own material, so m_current is never null after this
	// call.
	VynXenon::sMaterial* found = m_services.materials.FindSceneMaterial(name);
	m_current = found != nullptr ? found : m_own;
}

// Prepares storage for a new shape. It picks the layout from the flags and the current space,
// drops the old buffers, and makes zero-filled arrays in memory plus, unless the prim is of the
// system memory kind, matching device buffers. The space has to be chosen before this call, since
// the layout depends on it. A refused request leaves the prim empty, so later writes and draws do
// nothing.
void CXenonPrim::BeginOp(uint8_t flags, int type, int vertexCount, int indexCount)
{
	SPrimLayout layout;
	if (!FindPrimLayout(flags, m_screenSpace, layout))
	{
		Core::LogOnce(Core::LogChannel::Zub, "prim layout", Core::LogLevel::Warning,
		              "prim: format flags 0x%x in %s space have no vertex layout", flags,
		              m_screenSpace ? "screen" : "world");
		ReleaseBuffers();
		m_vertexCount = m_indexCount = m_indexCursor = 0;
		m_vertexCapacity = m_indexCapacity = 0;
		return;
	}
	// Zero asks for the default of 4, room for the single quad that DrawQuad adds.
	if (indexCount == 0)
		indexCount = 4;
	// The capacities are 16-bit: a larger count cannot be indexed.
	if (vertexCount < 0 || vertexCount > 0xFFFF || indexCount < 0 || indexCount > 0xFFFF)
	{
		Core::LogOnce(Core::LogChannel::Zub, "prim counts", Core::LogLevel::Warning,
		              "prim: %d vertices and %d indices do not fit 16-bit counts", vertexCount, indexCount);
		ReleaseBuffers();
		m_vertexCount = m_indexCount = m_indexCursor = 0;
		m_vertexCapacity = m_indexCapacity = 0;
		return;
	}
	m_layout = layout;
	m_declaration = m_services.formats.GetVertexDeclaration(layout.declaration);

	// The old device buffers go before new ones are made, but the record object is reused, which
	// keeps the pointer held by earlier copies valid.
	ReleaseBuffers();
	if (!m_ownedStorage)
		m_ownedStorage = std::make_unique<SStorage>();
	m_storage = m_ownedStorage.get();
	m_storage->vertices.assign(static_cast<size_t>(vertexCount) * layout.stride, 0);
	m_storage->indices.assign(static_cast<size_t>(indexCount), 0);
	if (m_kind != kPrimSystemMemory)
	{
		Host::IGraphicsDevice& device = Device();
		const auto vertexBytes = static_cast<uint32_t>(m_storage->vertices.size());
		const auto indexBytes = static_cast<uint32_t>(m_storage->indices.size() * sizeof(uint16_t));
		// With no vertices there is no vertex buffer, and Draw skips the indexed path because it
		// wants both buffers. The index count is at least 1 by this point.
		if (vertexBytes > 0)
			m_storage->vertexBuffer =
			    device.CreateVertexBuffer(vertexBytes, Host::kUsageWriteOnly, Host::Pool::Managed);
		m_storage->indexBuffer = device.CreateIndexBuffer(indexBytes, Host::kUsageWriteOnly, Host::Pool::Managed);
	}
	m_vertexCapacity = static_cast<uint16_t>(vertexCount);
	m_indexCapacity = static_cast<uint16_t>(indexCount);
	// The counts are the requested ones, not those written so far: a vertex or index left
	// unwritten is drawn as zeros.
	m_vertexCount = vertexCount;
	m_indexCount = indexCount;
	m_formatFlags = flags;
	m_type = type;
	m_indexCursor = 0;
	m_state = (m_state & ~kPrimConstructed) | kPrimBuilding;
}

void CXenonPrim::Unlock()
{
	// A layout with texture coordinates is not marked built while the current material has no
	// texture in slot 0, so the texture has to be set before the shape is ended.
	if (HasUv() && m_current->textures.pixel[0] == nullptr)
		return;
	m_state = (m_state & ~kPrimBuilding) | kPrimBuilt;
	if (m_storage != nullptr)
		m_storage->dirty = true;
	Upload();
}

// Copies both arrays whole to the device buffers, and only if something was written since the last
// copy. Draw calls it as well, so changes made after the shape was ended reach the device at the
// next draw.
void CXenonPrim::Upload()
{
	if (m_storage == nullptr || !m_storage->dirty || m_kind == kPrimSystemMemory)
		return;
	Host::IGraphicsDevice& device = Device();
	if (m_storage->vertexBuffer)
	{
		if (uint8_t* bytes = device.Lock(m_storage->vertexBuffer, 0, 0, 0))
		{
			std::memcpy(bytes, m_storage->vertices.data(), m_storage->vertices.size());
			device.Unlock(m_storage->vertexBuffer);
		}
	}
	if (m_storage->indexBuffer)
	{
		if (uint8_t* bytes = device.Lock(m_storage->indexBuffer, 0, 0, 0))
		{
			std::memcpy(bytes, m_storage->indices.data(), m_storage->indices.size() * sizeof(uint16_t));
			device.Unlock(m_storage->indexBuffer);
		}
	}
	m_storage->dirty = false;
}

void CXenonPrim::SetMaterialFlag10(bool on)
{
	// The sense is inverted: true clears bit 0x10 and false sets it.
	if (on)
		m_current->flags &= ~PrimXenonDetail::kFlag10;
	else
		m_current->flags |= PrimXenonDetail::kFlag10;
}

void CXenonPrim::SetCullMode(int mode)
{
	// Mode 0 sets the counter-clockwise bit, mode 1 clears both bits, mode 2 turns culling off,
	// and other values change nothing. BindOwnMaterial forces culling off after applying the
	// material, so these bits do not affect a draw with the prim's own material.
	uint32_t& flags = m_current->flags;
	switch (mode)
	{
	case 0:
		flags = (flags & ~VynXenon::kMaterialNoCull) | VynXenon::kMaterialCullCcw;
		break;
	case 1:
		flags &= ~(VynXenon::kMaterialNoCull | VynXenon::kMaterialCullCcw);
		break;
	case 2:
		flags = (flags | VynXenon::kMaterialNoCull) & ~VynXenon::kMaterialCullCcw;
		break;
	default:
		break;
	}
}

void CXenonPrim::SetBuiltinShading(int mode)
{
	using namespace PrimXenonDetail;
	if (mode >= 0 && mode <= 2)
	{
		// Modes 1 and 2 share the textured effect. Modes outside 0 to 2 get the effect named
		// "Invalid" and technique -1.
		const uint32_t code = mode == 0 ? kBuiltinWorld : kBuiltinWorldTextured;
		m_own->SetEffect(m_services.builtins.GetBuiltinEffect(code));
		m_own->technique = static_cast<int32_t>(m_services.builtins.GetBuiltinTechnique(code));
		return;
	}
	m_own->technique = -1;
	m_own->SetEffect(m_services.effects.FindEffectByChecksum(Crc::NameChecksum("Invalid")));
}

bool CXenonPrim::WantsPass(uint32_t passFlags) const
{
	// A prim belongs to either the screen-space passes or the others, never to both.
	return (passFlags & kPassScreenSpace) != 0 ? m_screenSpace : !m_screenSpace;
}

void CXenonPrim::BindOwnMaterial()
{
	using namespace PrimXenonDetail;
	CRenderCore& core = m_services.core;
	bool textured = false;
	for (uint32_t slot = 0; slot < m_own->pixelTextureCount && slot < VynXenon::kPixelTextureSlots; ++slot)
	{
		CTexture* texture = m_own->textures.pixel[slot];
		// A slot needs both its flag and a texture. Otherwise an empty handle is set, so that no
		// texture from an earlier draw remains on the stage.
		const bool bind = (m_own->slotWords[slot] & kSlotTextured) != 0 && texture != nullptr;
		core.SetTexture(slot, bind ? texture->GetDeviceTexture() : Host::TextureHandle{});
		textured = textured || bind;
	}
	// One bound slot is enough to choose the textured shader. The space picks between the screen
	// and world variants.
	const uint32_t code = m_screenSpace ? (textured ? kBuiltinScreenTextured : kBuiltinScreen)
	                                    : (textured ? kBuiltinWorldTextured : kBuiltinWorld);
	m_services.builtins.SetBuiltinShader(code);
	m_services.binder.ApplyRenderStates(*m_own, nullptr);
	// Has to follow ApplyRenderStates, which would otherwise decide the culling from the
	// material's flags.
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
}

// Binds a material and draws the stored shape if the pass matches the prim's space. System memory
// prims are drawn straight from the vertex array without indices; the others go through the device
// buffers. Every primitive count is derived from clamped counts, so no draw reads past the
// storage.
void CXenonPrim::Draw(uint32_t passFlags)
{
	if (!WantsPass(passFlags))
		return;
	CRenderCore& core = m_services.core;
	Mth::Matrix identity;
	identity.Ident();
	// The world matrix is identity because vertices are stored in their final space already;
	// Translate moves the vertices themselves.
	core.SetTransform(kTransformWorld, identity);

	if (m_current != m_own)
		BindMaterial(m_services.binder, *m_current, nullptr, 0);
	else
		BindOwnMaterial();

	Host::IGraphicsDevice& device = Device();
	if (m_indexCount > 0 && m_storage != nullptr)
	{
		Upload();
		core.SetVertexDeclaration(m_declaration);
		// Counts set after Begin are drawn only up to the storage Begin made, and a copy's only up to what the storage
		// holds now (its source may have been built again, or emptied, since the copy was made).
		const uint32_t stride = m_layout.stride;
		// The smallest of the wanted count, the capacity and the present size wins. For vertices,
		// a count of 150 with 2800 stored bytes at stride 28 gives 100.
		const auto indices = static_cast<uint32_t>(
		    std::min({m_indexCount, static_cast<int>(m_indexCapacity), static_cast<int>(m_storage->indices.size())}));
		const auto vertices = static_cast<uint32_t>(
		    std::clamp(m_vertexCount, 0,
		               std::min(static_cast<int>(m_vertexCapacity),
		                        stride != 0 ? static_cast<int>(m_storage->vertices.size() / stride) : 0)));
		if (m_kind == kPrimSystemMemory)
		{
			const uint8_t* data = m_storage->vertices.data();
			switch (m_type)
			{
			case kPrimLineList:
				if (vertices / 2 > 0)
					device.DrawPrimitiveUP(Host::PrimitiveType::LineList, vertices / 2, data, stride);
				break;
			case kPrimTriangleList:
			{
				// Consecutive vertices: never more triangles than the vertices hold.
				const uint32_t triangles = std::min(indices, vertices) / 3;
				if (triangles > 0)
					device.DrawPrimitiveUP(Host::PrimitiveType::TriangleList, triangles, data, stride);
				break;
			}
			case kPrimQuads:
				// Four consecutive vertices make one fan of two triangles; with 10 vertices two
				// quads are drawn and the last two vertices are ignored.
				for (uint32_t quad = 0; quad < vertices / 4; ++quad)
					device.DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, data + size_t{quad} * 4 * stride,
					                       stride);
				break;
			default: // strips are not drawn from system memory
				break;
			}
		}
		else if (m_storage->vertexBuffer && m_storage->indexBuffer)
		{
			device.SetStreamSource(0, m_storage->vertexBuffer, 0, stride);
			device.SetIndices(m_storage->indexBuffer);
			auto draw = [&](Host::PrimitiveType type, uint32_t start, uint32_t count)
			{
				if (count > 0)
					device.DrawIndexedPrimitive(type, 0, 0, vertices, start, count);
			};
			switch (m_type)
			{
			case kPrimLineList:
				draw(Host::PrimitiveType::LineList, 0, indices / 2);
				break;
			case kPrimLineStrip:
				// A strip of n indices has n - 1 lines. The test keeps the unsigned subtraction
				// from wrapping when there are none; the triangle strip below does the same with n
				// - 2.
				draw(Host::PrimitiveType::LineStrip, 0, indices > 1 ? indices - 1 : 0);
				break;
			case kPrimTriangleList:
				draw(Host::PrimitiveType::TriangleList, 0, indices / 3);
				break;
			case kPrimTriangleStrip:
				draw(Host::PrimitiveType::TriangleStrip, 0, indices > 2 ? indices - 2 : 0);
				break;
			case kPrimQuads:
				// Each group of four indices is a separate fan, because one fan cannot hold two
				// unrelated quads. Quad 2 starts at index 8.
				for (uint32_t quad = 0; quad < indices / 4; ++quad)
					draw(Host::PrimitiveType::TriangleFan, 4 * quad, 2);
				break;
			default:
				break;
			}
		}
	}
	// Stream 0 is emptied even if nothing was drawn, so the device does not keep a vertex buffer
	// bound that the prim may release later.
	device.SetStreamSource(0, {}, 0, 0);
}

uint8_t* CXenonPrim::Field(int index, int32_t offset)
{
	return const_cast<uint8_t*>(std::as_const(*this).Field(index, offset));
}

// Finds the address of a four-byte field, the step that all vertex reads and writes go through. A
// negative offset means the layout lacks the field and gives null without a message; a bad index
// or a field past the end gives null with a warning.
const uint8_t* CXenonPrim::Field(int index, int32_t offset) const
{
	if (offset < 0 || m_storage == nullptr)
		return nullptr;
	// A copy's counts are those of its source's storage when it was made: the storage may hold less now.
	const size_t at = static_cast<size_t>(index) * m_layout.stride + static_cast<size_t>(offset);
	// The field's last byte has to fit too: at stride 16, offset 12 of vertex 2 starts at byte 44
	// and needs 48 bytes.
	if (index < 0 || index >= m_vertexCapacity || at + sizeof(float) > m_storage->vertices.size())
	{
		PrimXenonDetail::OutsideStorage("a vertex");
		return nullptr;
	}
	return m_storage->vertices.data() + at;
}

void CXenonPrim::SetFloat(int index, int32_t offset, float value)
{
	if (uint8_t* at = Field(index, offset))
	{
		// Copied bytewise because the storage is a plain byte array; the dirty mark makes the next
		// Upload send it.
		std::memcpy(at, &value, sizeof value);
		m_storage->dirty = true;
	}
}

float CXenonPrim::GetFloat(int index, int32_t offset) const
{
	float value = 0.0f;
	if (const uint8_t* at = Field(index, offset))
		std::memcpy(&value, at, sizeof value);
	return value;
}

int32_t CXenonPrim::NormalOffset(int32_t within) const { return m_layout.normal < 0 ? -1 : m_layout.normal + within; }

// Bit 0x100 is set in exactly those table rows that have a texture coordinate offset.
bool CXenonPrim::HasUv() const { return (m_layout.formatCode & 0x100) != 0; }

int32_t CXenonPrim::UvOffset(int32_t within) const
{
	// Texture coordinates are written only with a colour beside them (formats 0x142, 0x144, 0x152).
	return m_layout.uv < 0 || m_layout.colour < 0 ? -1 : m_layout.uv + within;
}

void CXenonPrim::SetVertex(int index, const SPrimVertex* vertex)
{
	SetPosition(index, vertex->x, vertex->y, vertex->z);
	SetColour(index, vertex->colour);
}

void CXenonPrim::SetPosition(int index, float x, float y, float z)
{
	SetFloat(index, 0, x);
	SetFloat(index, 4, y);
	SetFloat(index, 8, z);
	// Screen-space layouts carry an rhw, and 1 leaves the position undivided. If the space was
	// changed after Begin, the world layout's offset is -1 and this write is dropped.
	if (m_screenSpace)
		SetFloat(index, m_layout.rhw, 1.0f);
}

void CXenonPrim::SetNormal(int index, float x, float y, float z)
{
	SetFloat(index, NormalOffset(0), x);
	SetFloat(index, NormalOffset(4), y);
	SetFloat(index, NormalOffset(8), z);
}

void CXenonPrim::SetColour(int index, uint32_t colour)
{
	if (uint8_t* at = Field(index, m_layout.colour))
	{
		// Callers pass 0xAABBGGRR while the vertex holds 0xAARRGGBB, so 0xFF0000FF is stored as
		// 0xFFFF0000.
		const uint32_t stored = PrimXenonDetail::SwapRedBlue(colour);
		std::memcpy(at, &stored, sizeof stored);
		m_storage->dirty = true;
	}
}

void CXenonPrim::SetAlpha(int index, uint8_t alpha)
{
	if (uint8_t* at = Field(index, m_layout.colour))
	{
		uint32_t stored = 0;
		std::memcpy(&stored, at, sizeof stored);
		// Alpha is the top byte in both colour orders, so no swap is needed here.
		stored = (stored & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
		std::memcpy(at, &stored, sizeof stored);
		m_storage->dirty = true;
	}
}

void CXenonPrim::SetUV(int index, float u, float v)
{
	SetFloat(index, UvOffset(0), u);
	SetFloat(index, UvOffset(4), v);
}

Mth::Vector CXenonPrim::GetPosition(int index) const
{
	return {GetFloat(index, 0), GetFloat(index, 4), GetFloat(index, 8), 1.0f};
}

// Returns the colour in its stored order, 0xAARRGGBB, or 0 if there is none. Handing the result
// back to SetColour would exchange red and blue.
uint32_t CXenonPrim::GetColour(int index) const
{
	uint32_t stored = 0;
	if (const uint8_t* at = Field(index, m_layout.colour))
		std::memcpy(&stored, at, sizeof stored);
	return stored;
}

void CXenonPrim::Translate(float dx, float dy, float dz)
{
	// The count can be set apart from Begin, so it is limited to the capacity to keep the loop
	// from running into refused vertices.
	const int count = std::min(m_vertexCount, static_cast<int>(m_vertexCapacity));
	for (int index = 0; index < count; ++index)
	{
		SetFloat(index, 0, GetFloat(index, 0) + dx);
		SetFloat(index, 4, GetFloat(index, 4) + dy);
		SetFloat(index, 8, GetFloat(index, 8) + dz);
	}
}

void CXenonPrim::OffsetUV(float du, float dv)
{
	if (UvOffset(0) < 0)
		return;
	const int count = std::min(m_vertexCount, static_cast<int>(m_vertexCapacity));
	for (int index = 0; index < count; ++index)
	{
		SetFloat(index, UvOffset(0), GetFloat(index, UvOffset(0)) + du);
		SetFloat(index, UvOffset(4), GetFloat(index, UvOffset(4)) + dv);
	}
}

void CXenonPrim::AddQuadIndices(int i0, int i1, int i2, int i3)
{
	AddIndex(i0);
	AddIndex(i1);
	AddIndex(i2);
	AddIndex(i3);
}

void CXenonPrim::AddTriangleIndices(int i0, int i1, int i2)
{
	AddIndex(i0);
	AddIndex(i1);
	AddIndex(i2);
}

void CXenonPrim::AddIndex(int index)
{
	if (m_storage == nullptr || m_indexCursor < 0 || m_indexCursor >= m_indexCapacity ||
	    static_cast<size_t>(m_indexCursor) >= m_storage->indices.size())
	{
		PrimXenonDetail::OutsideStorage("an index");
		return;
	}
	// A refused index does not move the cursor, so the next accepted one takes its place and later
	// groups of three or four shift by one.
	if (index < 0 || index >= m_vertexCapacity)
	{
		PrimXenonDetail::OutsideStorage("an index naming a vertex");
		return;
	}
	m_storage->indices[static_cast<size_t>(m_indexCursor)] = static_cast<uint16_t>(index);
	++m_indexCursor;
	m_storage->dirty = true;
}

CTexture* CXenonPrim::GetSortTexture() const { return m_current->textures.pixel[0]; }

// Orders prims for sorting: first by whether the other has a texture, then by primitive type, then
// by texture address, which puts prims sharing a texture next to each other. A prim of another
// class counts as having no texture.
int CXenonPrim::CompareOp(const __CPrim* other) const
{
	const auto* prim = dynamic_cast<const CXenonPrim*>(other);
	CTexture* theirs = prim != nullptr ? prim->GetSortTexture() : nullptr;
	CTexture* ours = GetSortTexture();
	if (theirs == nullptr)
		return 1;
	if (ours == nullptr)
		return -1;
	if (m_type < prim->m_type)
		return 1;
	if (m_type > prim->m_type)
		return -1;
	// std::less gives a total order for unrelated pointers, which the plain operator does not
	// promise.
	if (std::less<const CTexture*>()(ours, theirs))
		return 1;
	if (std::less<const CTexture*>()(theirs, ours))
		return -1;
	return 0;
}

void CXenonPrim::BeginShape(CTexture* texture, int kind, int vertices, int indices)
{
	uint8_t flags = kPrimColour;
	if (texture != nullptr)
	{
		// Set before the shape is built, because Unlock wants a texture in slot 0 when the layout
		// has texture coordinates.
		SetTexture(texture);
		flags |= kPrimTexCoords;
	}
	SetBlendMode(kPrimBlendDiffuse);
	Begin(flags, kind, vertices, indices);
}

void CXenonPrim::DrawQuad(float x, float y, float z, float width, float height, CTexture* texture)
{
	SetScreenSpace();
	BeginShape(texture, kPrimQuads, 4, 0);
	// The corners run round the edge, not row by row, since a quad is drawn as a fan: triangles 0,
	// 1, 2 and 0, 2, 3.
	const float xs[4] = {x, x + width, x + width, x};
	const float ys[4] = {y, y, y + height, y + height};
	const float us[4] = {0.0f, 1.0f, 1.0f, 0.0f};
	const float vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
	for (int corner = 0; corner < 4; ++corner)
	{
		SetPosition(corner, xs[corner], ys[corner], z);
		SetColour(corner, 0xFFFFFFFF);
		if (texture != nullptr)
			SetUV(corner, us[corner], vs[corner]);
	}
	AddQuadIndices(0, 1, 2, 3);
	End();
}

void CXenonPrim::DrawTriangle(const Mth::Vector& p0, const Mth::Vector& p1, const Mth::Vector& p2, CTexture* texture)
{
	// Unlike DrawQuad this does not choose a space, so the points are taken in whichever one the
	// prim already has.
	BeginShape(texture, kPrimTriangleList, 3, 3);
	const Mth::Vector* corners[3] = {&p0, &p1, &p2};
	const float us[3] = {0.0f, 1.0f, 1.0f};
	const float vs[3] = {1.0f, 1.0f, 0.0f};
	for (int corner = 0; corner < 3; ++corner)
	{
		SetPosition(corner, corners[corner]->x, corners[corner]->y, corners[corner]->z);
		SetColour(corner, 0xFF7F7F7F);
		if (texture != nullptr)
			SetUV(corner, us[corner], vs[corner]);
	}
	AddTriangleIndices(0, 1, 2);
	End();
}

void CXenonPrim::DrawGrid(float width, float height, int columns, int rows, CTexture* texture)
{
	// Positions and texture coordinates divide by columns - 1 and rows - 1, so a single row or
	// column has to be turned away.
	if (columns < 2 || rows < 2)
	{
		Core::LogOnce(Core::LogChannel::Zub, "prim grid", Core::LogLevel::Warning,
		              "prim: a grid of %d x %d points has no cell", columns, rows);
		return;
	}
	SetScreenSpace();
	// The counts in 64 bits: a grid too large for 16-bit indices is refused by Begin, never wrapped round first.
	const auto count = [](int64_t value) { return static_cast<int>(std::min<int64_t>(value, 0x10000)); };
	// The cap of 0x10000 is just beyond what BeginOp accepts. A 300 x 300 grid has 90000 points,
	// is passed on as 65536 and is refused there.
	BeginShape(texture, kPrimQuads, count(int64_t{columns} * rows), count(int64_t{columns - 1} * (rows - 1) * 4));
	// A refused Begin leaves no storage; going on would only produce refused writes.
	if (m_storage == nullptr)
		return;
	for (int row = 0; row < rows; ++row)
	{
		for (int column = 0; column < columns; ++column)
		{
			const int index = row * columns + column;
			// Points spread evenly from 0 to the full size: with width 640 and 5 columns they lie
			// 160 apart.
			SetPosition(index, static_cast<float>(column) * width / static_cast<float>(columns - 1),
			            static_cast<float>(row) * height / static_cast<float>(rows - 1), 0.0f);
			SetColour(index, 0x7F7F7F7F);
			if (texture != nullptr)
				SetUV(index, static_cast<float>(column) / static_cast<float>(columns - 1),
				      static_cast<float>(row) / static_cast<float>(rows - 1));
		}
	}
	// One quad for each cell, in fan order. For 3 x 3 points the first cell is 0, 1, 4, 3, and the
	// four cells fill the 16 indices asked for.
	for (int row = 0; row + 1 < rows; ++row)
		for (int column = 0; column + 1 < columns; ++column)
			AddQuadIndices(row * columns + column, row * columns + column + 1, (row + 1) * columns + column + 1,
			               (row + 1) * columns + column);
	End();
}

} // namespace Vyn
