/*
 * Lets callers inspect and change a geometry that either holds its own mesh list or draws through
 * a render instance. Many operations test m_instance first and send the change there; otherwise
 * they walk m_meshes, editing mesh records or rewriting locked vertex buffers in place. Material
 * calls fall back from instance meshes to own meshes to the scene's list, while statistics and
 * pixel queries fall back to the model geometry. The mesh list, the scene's list and the BVS id
 * must stay in step, so a geom leaves the BVS and the scene's list before its meshes are released.
 */
#include "render/scene/geom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log_once.h"
#include "host/graphics_device.h"
#include "render/core/effect_pass.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"

namespace Vyn
{
namespace GeomDetail
{
namespace
{

// Has static storage because the base GetBoundingBox returns a reference, which must outlive the
// call.
const SGeomBox kEmptyGeomBox;

float ReadFloat(const uint8_t* at)
{
	// Copying the bytes avoids reading a float through a byte pointer that may be unaligned, since
	// the stride and offsets of a vertex are only data here.
	float value = 0.0f;
	std::memcpy(&value, at, sizeof(value));
	return value;
}

void WriteFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof(value)); }

// Calls `visit(vertex bytes)` for every vertex of the mesh's first vertex buffer, locked with `lockFlags`; false
// when the mesh has no buffer or the device refuses the lock.
template <typename Visit>
bool ForEachVertex(Host::IGraphicsDevice& device, VynXenon::sMesh& mesh, uint32_t lockFlags, Visit&& visit)
{
	const Host::VertexBufferHandle buffer = mesh.vertexBuffers[0];
	const uint32_t bytes = uint32_t{mesh.vertexCount} * mesh.stride;
	// The visitors read three floats at the start of a vertex, hence the minimum stride of 12. The
	// size test keeps the walk inside the buffer: 1000 vertices of stride 32 need 32000 bytes.
	if (!buffer || mesh.stride < 12 || bytes == 0 || bytes > mesh.vertexBufferSize)
		return false;
	uint8_t* data = device.Lock(buffer, 0, 0, lockFlags);
	if (data == nullptr)
		return false;
	// A visitor cannot end the walk; returning early only skips its own vertex. It must not throw
	// either, as the unlock comes after the loop.
	for (uint32_t vertex = 0; vertex < mesh.vertexCount; ++vertex)
		visit(data + size_t{vertex} * mesh.stride);
	device.Unlock(buffer);
	return true;
}

// The byte offset of the colour element (a packed A8R8G8B8 word in the machine's order) within a vertex of the
// mesh's first stream; -1 when its format has none there or the colour would lie past the stride.
int ColourOffset(const VynXenon::sMesh& mesh)
{
	if (mesh.vertexFormat == nullptr)
		return -1;
	for (const Host::VertexElement& element : mesh.vertexFormat->elements)
	{
		// The first matching element decides. With a stride of 24, a colour at offset 20 ends
		// exactly at the stride and is accepted, while one at 22 gives -1 and no later element is
		// tried.
		if (element.stream == 0 && element.usage == Host::kUsageColor && element.type == Host::kDeclColor)
			return uint32_t{element.offset} + 4 <= mesh.stride ? element.offset : -1;
	}
	return -1;
}

// The non-degenerate triangles of the mesh's index buffer, as drawn (strips without restart, lists).
uint32_t CountTriangles(Host::IGraphicsDevice& device, const VynXenon::sMesh& mesh)
{
	if (!mesh.indexBuffer || mesh.indexCount < 3)
		return 0;
	const uint8_t* data = device.Lock(mesh.indexBuffer, 0, 0, Host::kLockReadOnly);
	if (data == nullptr)
		return 0;
	// The indices are copied so that the buffer can be unlocked before the counting starts.
	std::vector<uint16_t> indices(mesh.indexCount);
	std::memcpy(indices.data(), data, indices.size() * sizeof(uint16_t));
	device.Unlock(mesh.indexBuffer);
	// A triangle that repeats an index has no area, and one that touches the restart index is no
	// triangle at all, so neither is counted.
	const auto distinct = [](uint16_t a, uint16_t b, uint16_t c)
	{
		return a != VynXenon::kRestartIndex && b != VynXenon::kRestartIndex && c != VynXenon::kRestartIndex && a != b &&
		       b != c && a != c;
	};
	uint32_t count = 0;
	if (mesh.primitiveType == Host::PrimitiveType::TriangleList)
	{
		// Steps by whole triangles and ignores a remainder: 7 indices give triangles at 0 and 3,
		// and the last index is left over.
		for (size_t i = 0; i + 2 < indices.size(); i += 3)
			count += distinct(indices[i], indices[i + 1], indices[i + 2]) ? 1 : 0;
		return count;
	}
	// Any other primitive type is counted as a strip, where each index starts a triangle with the
	// next two. The strip 0 1 2 2 3 3 4 5 has six such triples, but only 0 1 2 and 3 4 5 have
	// distinct indices, so the count is 2.
	for (size_t i = 0; i + 2 < indices.size(); ++i)
		count += distinct(indices[i], indices[i + 1], indices[i + 2]) ? 1 : 0;
	return count;
}

// Adds the textures that the statistics count for `material` to `seen`, each once: its base pixel textures outside
// the slots of the skipped texture parameters, and its base extra textures.
void CollectStatsTextures(const VynXenon::sMaterial& material, std::vector<CTexture*>& seen)
{
	// Slots are skipped by register, not by texture: a texture that also sits in a slot not
	// skipped is still counted. Without an effect or with a negative technique nothing is skipped.
	bool skipped[VynXenon::kPixelTextureSlots] = {};
	if (material.effect != nullptr && material.technique >= 0)
	{
		for (uint32_t parameter : kStatsSkippedTextureParams)
		{
			const sShaderParam* record =
			    material.effect->FindParameter(parameter, static_cast<uint32_t>(material.technique));
			// The register indexes `skipped`, so a parameter that is no pixel texture or lies
			// beyond the slots must be dropped here.
			if (record != nullptr && (record->shaderFlags & VynXenon::kParamPixelTexture) != 0 &&
			    record->firstRegister < VynXenon::kPixelTextureSlots)
				skipped[record->firstRegister] = true;
		}
	}
	const auto add = [&seen](CTexture* texture)
	{
		// GetStats passes the same `seen` for all the meshes it visits, so a texture shared by
		// several meshes is added once.
		if (texture != nullptr && std::find(seen.begin(), seen.end(), texture) == seen.end())
			seen.push_back(texture);
	};
	for (uint32_t slot = 0; slot < VynXenon::kPixelTextureSlots; ++slot)
		if (!skipped[slot])
			add(material.textures.pixel[slot]);
	for (CTexture* texture : material.textures.extra)
		add(texture);
}

// The size word of a texture's record (0 for a texture without one).
uint32_t StatsTextureBytes(CTexture& texture)
{
	const VynXenon::sTexture* record = texture.GetRecord();
	return record != nullptr ? record->dataSize : 0;
}

// The first material of the meshes that `matches` accepts (meshes without a material skipped), or null.
template <typename Matches>
VynXenon::sMaterial* FirstMaterial(std::span<VynXenon::sMesh* const> meshes, Matches&& matches)
{
	for (VynXenon::sMesh* mesh : meshes)
		if (mesh != nullptr && mesh->material != nullptr && matches(mesh->material->name))
			return mesh->material;
	return nullptr;
}

} // namespace
} // namespace GeomDetail

CGeom::~CGeom() = default;

void CGeom::Release() {}

int CGeom::SetColor(uint32_t, int meshIndex) { return meshIndex; }

// All zeros is also what CPlatGeom reports when its first mesh has no colour set.
void CGeom::GetColor(uint8_t out[4]) const { std::fill(out, out + 4, uint8_t{0}); }

uint32_t CGeom::GetMaterialList(std::span<uint32_t>) const { return 0; }

const SGeomBox& CGeom::GetBoundingBox() const { return GeomDetail::kEmptyGeomBox; }

void CGeom::SetMeshKindChecked(uint32_t key)
{
	// The extra flag comes on top of whatever SetMeshKind sets for the same key.
	SetMeshKind(key);
	if (key == kMeshKeyChecked)
		SetMeshFlag100000(true);
}

std::unique_ptr<CGeom> CGeom::CloneForModel(bool shareBuffers, CModel* model, int option, CTexDict* dictionary)
{
	// The copy kind and the textures are applied after the implementation has built the copy, so a
	// failed clone returns null with nothing to undo. A null dictionary leaves the textures as the
	// clone made them.
	std::unique_ptr<CGeom> copy = DoCloneForModel(shareBuffers, model, option);
	if (copy == nullptr)
		return nullptr;
	copy->m_copyKind = shareBuffers ? ECopyKind::Instanced : ECopyKind::Unique;
	if (dictionary != nullptr)
		copy->UseTexturesOf(*dictionary);
	return copy;
}

bool CGeom::InitFromModelGeometry(CModelGeometry* geometry, CModel* model, int option)
{
	// The implementation works as an instanced copy; a geometry it refuses stays what it was (a scene geometry
	// taken for a copy would free meshes its scene owns).
	const ECopyKind before = m_copyKind;
	m_copyKind = ECopyKind::Instanced;
	if (DoInitFromModelGeometry(geometry, model, option))
		return true;
	m_copyKind = before;
	return false;
}

uint32_t CGeom::GetNumVertices() const
{
	// An index of -1 takes in all meshes. CPlatGeom::GetStats adds up vertices whatever the second
	// argument asks for.
	SGeomStats stats;
	GetStats(stats, 1, -1);
	return stats.vertices;
}

CPlatGeom::CPlatGeom(CXboxScene& scene, const VynXenon::SMeshServices& services) : m_scene(scene), m_services(services)
{
}

// Releasing uses the scene and the mesh services, so both must outlive the geom.
CPlatGeom::~CPlatGeom() { ReleaseMeshes(); }

void CPlatGeom::Release()
{
	// Works on both forms: the own meshes go first, then the instance is detached before it is
	// destroyed. A second call finds an empty list and a null instance and does nothing.
	ReleaseMeshes();
	if (m_instance != nullptr)
	{
		m_instance->Detach();
		m_instance.reset();
	}
}

void CPlatGeom::AddToBvs()
{
	ISceneGeomBvs* bvs = m_scene.GetBvs();
	// An id other than kBvsNoCell means the geom is already entered, so repeated calls add it
	// once. An inactive geom or one without meshes stays out.
	if (bvs == nullptr || m_bvsId != kBvsNoCell || m_meshes.empty() || m_active == 0 || !m_scene.AreGeomsInBvs())
		return;
	bvs->AddGeom(*this, m_sector != nullptr ? m_sector->GetFlags() : 0, m_bvsId);
}

void CPlatGeom::RemoveFromBvs()
{
	if (m_bvsId == kBvsNoCell)
		return;
	// The id is reset even when the scene has no BVS any more; otherwise AddToBvs would take the
	// geom for entered and refuse it.
	if (ISceneGeomBvs* bvs = m_scene.GetBvs())
		bvs->RemoveGeom(*this, m_bvsId);
	m_bvsId = kBvsNoCell;
}

void CPlatGeom::ReleaseMeshes()
{
	// Comes before the test for an empty list, so a geom with an id is taken out of the BVS in
	// either case.
	RemoveFromBvs();
	if (m_meshes.empty())
		return;
	// The scene's list holds pointers to these meshes and must drop them before they are released.
	m_scene.RemoveFromMeshList(m_meshes);
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		// The owner is cleared after the release, so Release has to leave the sMesh object itself
		// in place. This geom drops its pointers and does not delete the objects.
		mesh->Release(m_services);
		mesh->owner = nullptr;
	}
	m_meshes.clear();
}

void CPlatGeom::AddMesh(VynXenon::sMesh& mesh)
{
	// Only the address is kept: the mesh must stay alive until ReleaseMeshes. Neither the scene's
	// list nor the BVS is told of it here.
	mesh.owner = this;
	m_meshes.push_back(&mesh);
}

uint32_t CPlatGeom::GetSectorChecksum() const { return m_sector != nullptr ? m_sector->GetName() : 0; }

int CPlatGeom::SetColor(uint32_t colour, int meshIndex)
{
	// Red is the lowest byte and alpha the highest: 0x80402010 gives red 0x10, green 0x20, blue
	// 0x40 and alpha 0x80.
	const uint32_t red = colour & 0xFF;
	const uint32_t green = (colour >> 8) & 0xFF;
	const uint32_t blue = (colour >> 16) & 0xFF;
	// Mid grey means "no colour" and clears it, whatever the alpha. This path returns the index as
	// passed in, before any wrapping.
	if ((red == 0x80 || red == 0x81) && green == 0x80 && blue == green)
	{
		ClearColor();
		return meshIndex;
	}
	// An index past the end wraps, so 7 with three meshes selects mesh 1. A negative index selects
	// all, and the empty test avoids a division by zero.
	if (meshIndex >= 0 && !m_meshes.empty())
		meshIndex %= static_cast<int>(m_meshes.size());
	for (size_t i = 0; i < m_meshes.size(); ++i)
	{
		VynXenon::sMesh& mesh = *m_meshes[i];
		if (meshIndex < 0 || static_cast<int>(i) == meshIndex)
		{
			mesh.colour[0] = static_cast<float>(red) / 255.0f;
			mesh.colour[1] = static_cast<float>(green) / 255.0f;
			mesh.colour[2] = static_cast<float>(blue) / 255.0f;
			mesh.colourAlpha = static_cast<uint8_t>(colour >> 24);
		}
		else
		{
			// Choosing one mesh puts the others back to neutral, so an earlier choice does not
			// stay coloured.
			std::fill(std::begin(mesh.colour), std::end(mesh.colour), 0.5f);
			mesh.colourAlpha = 0x80;
		}
		if (m_instance != nullptr)
		{
			mesh.colourModeA = VynXenon::kBuiltColourModeA;
			mesh.colourModeB = VynXenon::kBuiltColourModeB;
		}
	}
	return meshIndex;
}

void CPlatGeom::GetColor(uint8_t out[4]) const
{
	std::fill(out, out + 4, uint8_t{0});
	const std::span<VynXenon::sMesh* const> meshes = m_instance != nullptr ? m_instance->GetMeshes() : GetMeshes();
	// An instance's meshes take precedence, and the first mesh speaks for all. A zero colourModeB
	// means its colour is not in use, so the zeros written above stand.
	if (meshes.empty() || meshes[0]->colourModeB == 0)
		return;
	const VynXenon::sMesh& mesh = *meshes[0];
	for (int i = 0; i < 3; ++i)
		out[i] = static_cast<uint8_t>(static_cast<int>(mesh.colour[i] * 255.0f));
	out[3] = mesh.colourAlpha;
}

void CPlatGeom::ClearColor()
{
	// An instance without meshes in m_meshes keeps the colour on itself, so its flag is cleared
	// and its colour set to neutral. Otherwise zeroing the alpha is enough, and red, green and
	// blue keep their values.
	if (m_instance != nullptr && m_meshes.empty())
	{
		m_instance->SetFlag(kInstanceColour, false);
		const uint8_t neutral[4] = {0x80, 0x80, 0x80, 0x80};
		m_instance->SetColour(neutral);
		return;
	}
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->colourAlpha = 0;
}

uint32_t CPlatGeom::GetMaterialList(std::span<uint32_t> out) const
{
	uint32_t count = 0;
	for (const VynXenon::sMesh* mesh : GetMaterialMeshes())
	{
		if (mesh == nullptr || mesh->material == nullptr)
			continue;
		const uint32_t name = mesh->material->name;
		// Only the filled part of `out` is searched. As duplicates are passed over before the room
		// is tested, names 5, 5, 7, 9 with room for two give 5 and 7; the return value does not
		// tell that 9 was left out.
		if (std::find(out.begin(), out.begin() + count, name) != out.begin() + count)
			continue;
		if (count == out.size())
			break;
		out[count++] = name;
	}
	return count;
}

std::span<VynXenon::sMesh* const> CPlatGeom::GetMaterialMeshes() const
{
	// The order matters to every material call: a geom with neither instance meshes nor own meshes
	// works on the whole scene's list, so setting a parameter through it reaches materials of
	// other geoms.
	if (m_instance != nullptr && !m_instance->GetMeshes().empty())
		return m_instance->GetMeshes();
	return m_meshes.empty() ? m_scene.GetMeshList() : GetMeshes();
}

VynXenon::sMaterial* CPlatGeom::FindUniqueMaterial(uint32_t key) const
{
	// Matches by name among the copies the instance holds; the setters and getters ask here before
	// they look at the meshes.
	if (m_instance == nullptr)
		return nullptr;
	for (const std::unique_ptr<VynXenon::sMaterial>& copy : m_instance->GetUniqueMaterials())
		if (copy->name == key)
			return copy.get();
	return nullptr;
}

template <typename Call> void CPlatGeom::ForEachMaterial(uint32_t key, Call&& call)
{
	// An instance's own copy of the material takes the call alone.
	if (VynXenon::sMaterial* copy = FindUniqueMaterial(key))
	{
		call(*copy);
		return;
	}
	// The call is made per mesh, not per material: a material shared by three meshes gets it three
	// times, so `call` must bear repetition.
	for (VynXenon::sMesh* mesh : GetMaterialMeshes())
		if (mesh != nullptr && mesh->material != nullptr && (key == kAllMaterials || key == mesh->material->name))
			call(*mesh->material);
}

void CPlatGeom::SetMaterialParam(uint32_t material, uint32_t parameter, std::span<const float> value)
{
	ForEachMaterial(material, [&](VynXenon::sMaterial& target) { target.SetParam(parameter, value); });
}

void CPlatGeom::SetMaterialTexture(uint32_t material, uint32_t parameter, CTexture* texture)
{
	ForEachMaterial(material, [&](VynXenon::sMaterial& target) { target.SetTextureParam(parameter, texture); });
}

bool CPlatGeom::GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const
{
	if (const VynXenon::sMaterial* copy = FindUniqueMaterial(material))
		return copy->GetParam(parameter, out);
	// Over an instance's or the geometry's own meshes the key is matched exactly; over the scene's list "all"
	// takes the first.
	const bool overScene = m_meshes.empty() && (m_instance == nullptr || m_instance->GetMeshes().empty());
	const bool anyMatches = overScene && material == kAllMaterials;
	const VynXenon::sMaterial* found =
	    GeomDetail::FirstMaterial(GetMaterialMeshes(), [&](uint32_t name) { return anyMatches || name == material; });
	// The first accepted material settles the result. If it lacks the parameter, later materials
	// of the same name are not tried.
	return found != nullptr && found->GetParam(parameter, out);
}

bool CPlatGeom::GetMaterialTexture(uint32_t material, uint32_t parameter, CTexture** out) const
{
	if (const VynXenon::sMaterial* copy = FindUniqueMaterial(material))
		return copy->GetTextureParam(parameter, out);
	// "All" takes the first material except over an instance's meshes, where the key is matched exactly.
	const bool overInstance = m_instance != nullptr && !m_instance->GetMeshes().empty();
	const bool anyMatches = !overInstance && material == kAllMaterials;
	const VynXenon::sMaterial* found =
	    GeomDetail::FirstMaterial(GetMaterialMeshes(), [&](uint32_t name) { return anyMatches || name == material; });
	return found != nullptr && found->GetTextureParam(parameter, out);
}

void CPlatGeom::SetMeshFlag100000(bool on)
{
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->flags = on ? mesh->flags | VynXenon::kMeshEffectFlag2 : mesh->flags & ~VynXenon::kMeshEffectFlag2;
}

void CPlatGeom::SetVisibility(uint32_t mask)
{
	m_visibility = mask;
	if (m_instance != nullptr)
	{
		m_instance->SetVisibility(mask);
		return;
	}
	// Meshes store only the low eight bits: 0x1FF becomes 0xFF. With an instance they are left
	// alone, because other instances may draw the same meshes.
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->visibility = static_cast<uint8_t>(mask);
}

void CPlatGeom::SetActive(bool active)
{
	if (m_instance != nullptr)
	{
		m_instance->SetActive(active);
		return;
	}
	// Must be set before AddToBvs, which turns away a geom whose m_active is 0.
	m_active = active ? 1 : 0;
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->flags = active ? mesh->flags | VynXenon::kMeshOn : mesh->flags & ~VynXenon::kMeshOn;
	if (active)
		AddToBvs();
	else
		RemoveFromBvs();
}

bool CPlatGeom::IsActive() const { return m_instance != nullptr ? m_instance->IsActive() : m_active != 0; }

void CPlatGeom::SetLightGroup(uint32_t group)
{
	if (m_instance != nullptr)
		m_instance->SetLightGroup(group);
}

bool CPlatGeom::GetLightGroup(uint32_t* out) const
{
	// Without an instance `out` is not written. A null `out` just asks whether there is a light
	// group.
	if (m_instance == nullptr)
		return false;
	if (out != nullptr)
		*out = m_instance->GetLightGroup();
	return true;
}

int CPlatGeom::GetLastRenderFrame() const { return m_instance != nullptr ? m_instance->GetLastRenderFrame() : 0; }

void CPlatGeom::Invalidate()
{
	if (m_instance != nullptr)
	{
		m_instance->SetFlag(kInstanceSpecial, true);
		return;
	}
	// Only marks the meshes; nothing is rebuilt in this call.
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->flags |= VynXenon::kMeshNeedsUpdate;
}

void CPlatGeom::SetRenderSwitches(bool a, bool b, bool c, bool d)
{
	if (m_instance != nullptr)
	{
		m_instance->SetRenderOptions(a, b, c, d);
		return;
	}
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->SetRenderSwitches(a, b, c, d);
}

void CPlatGeom::SetScale(const Mth::Vector& scale)
{
	// The factors multiply what is already there: scaling by 2 and then by 2 again makes the
	// geometry four times as large. m_scale holds the last factors passed.
	m_scale = scale;
	if (m_instance != nullptr)
	{
		Mth::Matrix matrix = m_instance->GetWorldMatrix();
		// Rows 0 to 2 are the axes and row 3 the position, so the instance grows in place without
		// moving.
		for (int row = 0; row < 3; ++row)
			matrix.row[row] *= scale[row];
		m_instance->SetTransform(matrix);
		return;
	}
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		// The new positions go into the vertex buffer itself, so anything else drawn from that
		// buffer changes too. Lock flags of 0 are used because the vertices are read and written.
		GeomDetail::ForEachVertex(
		    m_services.device, *mesh, 0,
		    [&scale](uint8_t* vertex)
		    {
			    for (int axis = 0; axis < 3; ++axis)
				    GeomDetail::WriteFloat(vertex + 4 * axis, GeomDetail::ReadFloat(vertex + 4 * axis) * scale[axis]);
		    });
	}
}

void CPlatGeom::GetStats(SGeomStats& out, uint32_t what, int meshIndex) const
{
	// Clearing first means that a geom without meshes reports zeros.
	out = {};
	const std::span<VynXenon::sMesh* const> meshes = GetStatsMeshes();
	if (meshes.empty())
		return;
	if (meshIndex >= 0)
		meshIndex %= static_cast<int>(meshes.size());
	std::vector<CTexture*> textures;
	for (size_t i = 0; i < meshes.size(); ++i)
	{
		if (meshIndex >= 0 && static_cast<int>(i) != meshIndex)
			continue;
		const VynXenon::sMesh& mesh = *meshes[i];
		if (meshIndex >= 0)
		{
			// Names are filled in only when one mesh was asked for, as several meshes may use
			// different effects.
			out.effectName = mesh.material != nullptr ? mesh.material->GetEffectName() : "";
			out.techniqueName = mesh.material != nullptr ? mesh.material->GetTechniqueName() : "";
		}
		if ((what & kGeomStatsTextures) != 0 && mesh.material != nullptr)
			GeomDetail::CollectStatsTextures(*mesh.material, textures);
		out.vertices += mesh.vertexCount;
		if ((what & kGeomStatsTriangles) != 0)
			out.triangles += GeomDetail::CountTriangles(m_services.device, mesh);
		if ((what & kGeomStatsPixels) != 0)
			out.visiblePixels += static_cast<uint32_t>(mesh.GetQueryPixels(m_services.queries));
	}
	// This is the size of the whole list even when one mesh was selected: index 7 over three
	// meshes gives the vertices of mesh 1 and a mesh count of 3.
	out.meshes = static_cast<uint32_t>(meshes.size());
	out.frameMicroseconds = m_scene.GetFrameMicroseconds();
	// Textures are added up after the mesh loop so that shared ones count once. A listed texture
	// counts in both the general and the listed totals.
	for (CTexture* texture : textures)
	{
		const uint32_t bytes = GeomDetail::StatsTextureBytes(*texture);
		++out.textures;
		out.textureBytes += bytes;
		if (std::find(std::begin(kStatsListedTextures), std::end(kStatsListedTextures), texture->GetName()) !=
		    std::end(kStatsListedTextures))
		{
			++out.listedTextures;
			out.listedBytes += bytes;
		}
	}
}

void CPlatGeom::GetVertexPositions(std::span<Mth::Vector> out) const
{
	// One running index spans all meshes, in list order. Vertices beyond `out` are dropped, spare
	// entries are left untouched, and a mesh that cannot be locked takes no entries, so the next
	// mesh follows directly.
	size_t next = 0;
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		GeomDetail::ForEachVertex(m_services.device, *mesh, Host::kLockReadOnly,
		                          [&out, &next](uint8_t* vertex)
		                          {
			                          if (next < out.size())
				                          out[next++] = Mth::Vector(GeomDetail::ReadFloat(vertex),
				                                                    GeomDetail::ReadFloat(vertex + 4),
				                                                    GeomDetail::ReadFloat(vertex + 8), 1.0f);
		                          });
	}
}

void CPlatGeom::SetVertexPositions(std::span<const Mth::Vector> in)
{
	// Consumes `in` in the same mesh and vertex order in which GetVertexPositions fills its
	// output, so an array read there can be changed and handed back.
	size_t next = 0;
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		// The bounds start inside out so that the first position sets both. If `in` runs out
		// before this mesh they stay that way, and the test of low.x against high.x below keeps
		// the old sphere.
		Mth::Vector low(1.0e7f, 1.0e7f, 1.0e7f);
		Mth::Vector high(-1.0e7f, -1.0e7f, -1.0e7f);
		const bool written =
		    GeomDetail::ForEachVertex(m_services.device, *mesh, 0,
		                              [&](uint8_t* vertex)
		                              {
			                              if (next >= in.size())
				                              return;
			                              const Mth::Vector& position = in[next++];
			                              for (int axis = 0; axis < 3; ++axis)
			                              {
				                              GeomDetail::WriteFloat(vertex + 4 * axis, position[axis]);
				                              low[axis] = std::min(low[axis], position[axis]);
				                              high[axis] = std::max(high[axis], position[axis]);
			                              }
		                              });
		if (!written || mesh->vertexCount == 0 || low.x > high.x)
			continue;
		// The sphere surrounds the box of the new positions: its centre is the box's centre and
		// its radius half the diagonal. A box from (0, 0, 0) to (2, 4, 4) gives centre (1, 2, 2)
		// and radius sqrt(1 + 4 + 4) = 3.
		float radiusSquared = 0.0f;
		for (int axis = 0; axis < 3; ++axis)
		{
			const float centre = (low[axis] + high[axis]) * 0.5f;
			mesh->boundingSphere[axis] = centre;
			radiusSquared += (high[axis] - centre) * (high[axis] - centre);
		}
		mesh->boundingSphere[3] = std::sqrt(radiusSquared);
	}
}

uint32_t CPlatGeom::ChangeVertexColours(const VertexColourChange& change)
{
	// Counts the vertices handed to `change`, whether or not it altered them. Meshes without a
	// usable colour element add nothing.
	uint32_t visited = 0;
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		const int offset = GeomDetail::ColourOffset(*mesh);
		if (offset < 0)
			continue;
		GeomDetail::ForEachVertex(
		    m_services.device, *mesh, 0,
		    [&](uint8_t* vertex)
		    {
			    const Mth::Vector position(GeomDetail::ReadFloat(vertex), GeomDetail::ReadFloat(vertex + 4),
			                               GeomDetail::ReadFloat(vertex + 8), 1.0f);
			    uint32_t word = 0;
			    std::memcpy(&word, vertex + offset, sizeof(word));
			    // The callback sees red, green, blue, alpha: the word 0x80FF4020 becomes FF, 40,
			    // 20, 80. The packing below reverses this exactly, so an untouched colour is
			    // written back unchanged.
			    std::array<uint8_t, 4> rgba = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
			                                   static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 24)};
			    change(position, rgba);
			    word = uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
			    std::memcpy(vertex + offset, &word, sizeof(word));
			    ++visited;
		    });
	}
	return visited;
}

void CPlatGeom::SetMeshKind(uint32_t key)
{
	uint32_t flag = 0;
	if (key == kMeshKeyB)
		flag = VynXenon::kMeshKindB;
	else if (key == kMeshKeyStage)
		flag = VynXenon::kMeshStage;
	else if (key == kMeshKeyA)
		flag = VynXenon::kMeshKindA;
	// An unknown key changes nothing. Flags are only added, so a second call with another key
	// leaves both kinds set.
	if (flag == 0 || m_meshes.empty())
		return;
	for (VynXenon::sMesh* mesh : m_meshes)
		mesh->flags |= flag;
	// The height is the y of the first mesh's sphere centre, so that sphere must be set before
	// this call.
	if (key == kMeshKeyStage)
		m_scene.SetStageHeight(m_meshes[0]->boundingSphere[1]);
}

std::span<VynXenon::sMesh* const> CPlatGeom::GetStatsMeshes() const
{
	// Own meshes win; a geom drawn through an instance reports on its model geometry's list.
	// Queries switched on through this list therefore act on meshes that other instances of the
	// geometry share.
	if (!m_meshes.empty() || m_modelGeometry == nullptr)
		return m_meshes;
	return m_modelGeometry->GetMeshList();
}

template <typename Visit> void CPlatGeom::ForSelectedMeshes(int meshIndex, Visit&& visit)
{
	const std::span<VynXenon::sMesh* const> meshes = GetStatsMeshes();
	if (meshes.empty())
		return;
	if (meshIndex >= 0)
	{
		// Wraps as in SetColor: index 5 over four meshes visits mesh 1. The empty test above keeps
		// the divisor from being zero.
		visit(*meshes[static_cast<size_t>(meshIndex) % meshes.size()]);
		return;
	}
	for (VynXenon::sMesh* mesh : meshes)
		visit(*mesh);
}

void CPlatGeom::EnableVisibilityQuery(bool enable, int meshIndex)
{
	ForSelectedMeshes(meshIndex, [enable](VynXenon::sMesh& mesh) { mesh.EnableQuery(enable); });
}

int CPlatGeom::GetVisiblePixels(int meshIndex)
{
	int pixels = 0;
	ForSelectedMeshes(meshIndex,
	                  [&](VynXenon::sMesh& mesh)
	                  {
		                  // The count is read before the query is switched on. Asking thus also
		                  // starts the query on a mesh that had none running, for the benefit of
		                  // later calls.
		                  pixels += static_cast<int>(mesh.GetQueryPixels(m_services.queries));
		                  mesh.EnableQuery(true);
	                  });
	return pixels;
}

void CPlatGeom::GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const
{
	minimum = m_box.minimum;
	maximum = m_box.maximum;
}

uint8_t CPlatGeom::GetFlags() const
{
	return m_active != 0 && m_scene.IsImageOn() ? VynXenon::kSceneGeomDrawn : uint8_t{0};
}

bool CPlatGeom::IsDrawnInPass(uint32_t passFlags) const
{
	// One mesh drawn in the pass is enough. Only own meshes are asked, so an empty m_meshes gives
	// false.
	return std::any_of(m_meshes.begin(), m_meshes.end(),
	                   [passFlags](const VynXenon::sMesh* mesh)
	                   { return mesh != nullptr && VynXenon::CMeshDraw::IsDrawnInPass(*mesh, passFlags); });
}

} // namespace Vyn
