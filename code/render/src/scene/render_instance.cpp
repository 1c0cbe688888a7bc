/*
 * Holds one placed instance of a model: its meshes, world matrix, bounding sphere, material
 * copies, light sets and skinned vertex streams, and keeps its entry in m_bvs up to date.
 * Overrides, streams and light sets are arrays matched to m_meshes by index. A changed matrix or
 * sphere marks the instance queued; CInstanceBvsQueue::Process later runs the update, or Queue
 * runs it at once when there is no queue or no room. The queued flag keeps an instance from being
 * listed twice, and ProcessBvsUpdate clears it. Detach gives back what the instance holds, and the
 * destructor runs it too.
 */
#include "render/scene/render_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/log_once.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"

namespace Vyn
{
namespace RenderInstanceDetail
{
namespace
{

// The sphere round a box: its middle, and half its diagonal as the radius; a zero sphere for an empty box.
Mth::Vector SphereOfBox(const SGeomBox& box)
{
	// One reversed axis is enough to make a box empty. A flat box or a single point passes and
	// keeps its own centre.
	if (box.minimum.x > box.maximum.x || box.minimum.y > box.maximum.y || box.minimum.z > box.maximum.z)
		return {0.0f, 0.0f, 0.0f, 0.0f};
	float squared = 0.0f;
	Mth::Vector sphere;
	for (int axis = 0; axis < 3; ++axis)
	{
		sphere[axis] = (box.minimum[axis] + box.maximum[axis]) * 0.5f;
		const float half = (box.maximum[axis] - box.minimum[axis]) * 0.5f;
		squared += half * half;
	}
	// A box from (0, 0, 0) to (2, 4, 4) has halves 1, 2 and 2, so squared is 9 and the radius 3
	// round the centre (1, 2, 2).
	sphere.w = std::sqrt(squared);
	return sphere;
}

// The longest of the matrix's three rotation rows: how much the matrix scales a radius.
float MatrixScale(const Mth::Matrix& matrix)
{
	// With axes scaled differently the longest row keeps the sphere large enough: row lengths 1, 1
	// and 2 give 2, so a radius of 3 becomes 6.
	float longest = 0.0f;
	for (int row = 0; row < 3; ++row)
		longest = std::max(longest, std::sqrt(Mth::DotProduct(matrix.row[row], matrix.row[row])));
	return longest;
}

} // namespace
} // namespace RenderInstanceDetail

// The bones are kept as a pointer, not copied: the array must hold boneCount matrices and outlive
// its use here. The meshes also stay the caller's, though their sorted mark may be changed below.
CRenderInstance::CRenderInstance(std::span<VynXenon::sMesh* const> meshes, const SGeomBox& box,
                                 const Mth::Matrix& matrix, uint32_t boneCount, const Mth::Matrix* bones, int option,
                                 IRenderInstanceBvs* bvs, uint32_t lightGroup)
    : m_meshes(meshes.begin(), meshes.end()), m_localSphere(RenderInstanceDetail::SphereOfBox(box)),
      m_lightGroup(lightGroup), m_boneCount(boneCount), m_bones(bones), m_option(option), m_bvs(bvs)
{
	// The mesh build marked the meshes whose material casts shadows (effect flag 2): the instance casts shadows. A
	// mesh is drawn sorted while its material's technique, as it stands now, has sort or pass bits; the others lose
	// their sorted mark (a technique may have changed since the mesh was built). Any sorted mesh sends the instance
	// through the sorted passes.
	for (VynXenon::sMesh* mesh : m_meshes)
	{
		if (mesh == nullptr)
			continue;
		if ((mesh->flags & VynXenon::kMeshEffectFlag2) != 0)
			m_flags |= kInstanceShadows;
		// A mesh without a material counts as having no sort bits, so it loses its sorted mark as
		// well.
		const uint32_t sortFlags = mesh->material != nullptr ? GetMaterialSortFlags(*mesh->material) : 0;
		if ((sortFlags & VynXenon::kTechniqueSortBits) != 0)
			++m_sortedMeshCount;
		else
			mesh->flags &= ~VynXenon::kMeshSorted;
	}
	if (m_sortedMeshCount > 0)
		m_flags |= kInstancePassMaterials | kInstanceMoved;
	// The streams come before the test below, which takes an empty m_streams to mean that no mesh
	// is skinned.
	MakeSkinStreams();
	// Meshes on bones without skinning data: a jointed model drawn a bone at a time.
	if (m_streams.empty() && m_bones != nullptr && m_boneCount > 0)
		for (const VynXenon::sMesh* mesh : m_meshes)
			if (mesh != nullptr && mesh->skin == nullptr && mesh->bone != 0xFF)
				m_perBone = true;
	// Last, because it may enter the instance into m_bvs, which is handed the flags gathered
	// above.
	SetTransform(matrix);
}

// Gives the matrix a mesh is drawn with. False means the mesh names a bone without a usable
// matrix, and out is then left as it was; a bone of 0xFF means no bone and gives the instance's
// own matrix.
bool CRenderInstance::GetMeshWorld(size_t index, Mth::Matrix& out) const
{
	const VynXenon::sMesh* mesh = index < m_meshes.size() ? m_meshes[index] : nullptr;
	if (!m_perBone || mesh == nullptr || mesh->bone == 0xFF)
	{
		out = m_matrix;
		return true;
	}
	if (mesh->bone >= std::min(m_boneCount, kMaxPerBoneBones))
		return false;
	// The bone's matrix applies first, then the instance's, which carries the result into the
	// world.
	out = m_bones[mesh->bone] * m_matrix;
	return true;
}

// Copies one block of kBoneConstantBytes into the materials this instance draws with, and returns
// how many were written. Going through GetMeshMaterial makes an instance with its own copies write
// to those and not to the shared originals.
uint32_t CRenderInstance::SetBoneConstants(const void* constants)
{
	if (constants == nullptr)
		return 0;
	uint32_t written = 0;
	std::vector<const VynXenon::sMaterial*> done;
	for (size_t i = 0; i < m_meshes.size(); ++i)
	{
		VynXenon::sMaterial* material = m_meshes[i] != nullptr ? GetMeshMaterial(i) : nullptr;
		// The copy has a fixed length, so a material with too few registers is passed over. The
		// done list keeps a material used by several meshes from being written and counted more
		// than once.
		if (material == nullptr || material->constants1 == nullptr ||
		    material->constantRegisters1 < kBoneConstantRegisters ||
		    std::find(done.begin(), done.end(), material) != done.end())
			continue;
		std::memcpy(material->constants1, constants, kBoneConstantBytes);
		done.push_back(material);
		++written;
	}
	return written;
}

CRenderInstance::~CRenderInstance() { Detach(); }

// Leaves emptied lists and cleared flags behind, so the destructor can run it again after an
// earlier call. The queue and m_bvs are left first, while the instance is still whole, and the raw
// override pointers go before the copies they point to.
void CRenderInstance::Detach()
{
	if ((m_flags & kInstanceQueued) != 0 && m_bvs != nullptr)
		if (CInstanceBvsQueue* queue = m_bvs->GetUpdateQueue(); queue != nullptr)
			queue->Remove(*this);
	RemoveFromBvs();
	m_flags &= ~kInstanceQueued;
	m_overrides.clear();
	m_unique.clear();
	if (m_meshServices != nullptr)
		for (std::unique_ptr<VynXenon::sMesh>& mesh : m_ownMeshes)
			mesh->Release(*m_meshServices);
	m_ownMeshes.clear();
	if (m_lightSetPool != nullptr)
		for (SLightSet* set : m_lightSets)
			if (set != nullptr)
				m_lightSetPool->FreeLightSet(set);
	m_lightSets.clear();
	m_lightSetPool = nullptr;
	// An owned list points at the meshes just freed, so it must go too. A list given to the
	// constructor belongs to others and stays.
	if ((m_flags & kInstanceOwnsList) != 0)
	{
		m_meshes.clear();
		m_streams.clear();
	}
	m_flags &= ~kInstanceOwnsList;
}

// Sets held from an earlier call go back to the pool they came from before the new pool is noted.
// The pool is kept by address for Detach, so it must live until then.
void CRenderInstance::TakeLightSets(VynXenon::IMeshLightSets& pool)
{
	if (m_lightSetPool != nullptr)
		for (SLightSet* set : m_lightSets)
			if (set != nullptr)
				m_lightSetPool->FreeLightSet(set);
	m_lightSetPool = &pool;
	m_lightSets.assign(m_meshes.size(), nullptr);
	for (SLightSet*& set : m_lightSets)
		set = pool.AllocLightSet();
}

// The instance's own set comes first; where it has none, the mesh's shared set is used, which may
// be null.
SLightSet* CRenderInstance::GetLightSet(size_t index) const
{
	if (index < m_lightSets.size() && m_lightSets[index] != nullptr)
		return m_lightSets[index];
	return index < m_meshes.size() && m_meshes[index] != nullptr ? m_meshes[index]->lightSet : nullptr;
}

// Takes ownership of the meshes. The instance leaves m_bvs while its list changes and returns
// afterwards if active. The services are kept by address, because Detach needs them to release the
// meshes.
void CRenderInstance::TakeMeshes(std::vector<std::unique_ptr<VynXenon::sMesh>> meshes,
                                 const VynXenon::SMeshServices& services)
{
	RemoveFromBvs();
	m_overrides.clear();
	m_unique.clear();
	m_meshes.clear();
	for (const std::unique_ptr<VynXenon::sMesh>& mesh : meshes)
		m_meshes.push_back(mesh.get());
	// Moving the vector does not move the meshes themselves, so the raw pointers collected above
	// stay good.
	m_ownMeshes = std::move(meshes);
	m_meshServices = &services;
	m_flags |= kInstanceOwnsList;
	MakeSkinStreams();
	if (m_active)
		AddToBvs();
}

void CRenderInstance::SetTransform(const Mth::Matrix& matrix)
{
	m_matrix = matrix;
	m_scale = RenderInstanceDetail::MatrixScale(matrix);
	m_flags |= kInstanceMoved;
	// Without an entry there is nothing to update later, so one is made now if AddToBvs allows it;
	// an existing entry is brought up to date through the queue.
	if (m_bvsId == kBvsNoCell)
		AddToBvs();
	else
		Queue();
}

void CRenderInstance::SetBoundingSphere(const Mth::Vector& sphere)
{
	float difference = 0.0f;
	for (int i = 0; i < 4; ++i)
		difference += (sphere[i] - m_localSphere[i]) * (sphere[i] - m_localSphere[i]);
	// The sum is of squares, over centre and radius together: a shift of 0.03 gives 0.0009 and is
	// dropped, one of 0.04 gives 0.0016 and is taken. The comparison is with the stored sphere, so
	// small steps in one direction add up until they count.
	if (difference <= 0.001f)
		return;
	m_localSphere = sphere;
	m_flags |= kInstanceSphereChanged;
	Queue();
}

// The centre stays in the model's own space and only the radius is scaled; GetWorldSphere moves
// the centre too.
Mth::Vector CRenderInstance::GetBoundingSphere() const
{
	return {m_localSphere.x, m_localSphere.y, m_localSphere.z, m_localSphere.w * m_scale};
}

Mth::Vector CRenderInstance::GetWorldSphere() const
{
	Mth::Vector centre = m_matrix.Transform(Mth::Vector(m_localSphere.x, m_localSphere.y, m_localSphere.z, 1.0f));
	centre.w = m_localSphere.w * m_scale;
	return centre;
}

// Returns whether the state changed. The entry in m_bvs is added or removed at once, not through
// the queue.
bool CRenderInstance::SetActive(bool active)
{
	if (active == m_active)
		return false;
	m_active = active;
	if (active)
		AddToBvs();
	else
		RemoveFromBvs();
	return true;
}

void CRenderInstance::SetRenderOptions(bool a, bool b, bool c, bool d)
{
	// This replaces the shadow flag the constructor worked out from the materials.
	SetFlag(kInstanceShadows, a);
	SetFlag(kInstanceSwitchB, b);
	SetFlag(kInstanceSwitchC, c);
	SetFlag(kInstanceSwitchD, d);
}

void CRenderInstance::GetRenderOptions(bool* a, bool* b, bool* c, bool* d) const
{
	if (a != nullptr)
		*a = (m_flags & kInstanceShadows) != 0;
	if (b != nullptr)
		*b = (m_flags & kInstanceSwitchB) != 0;
	if (c != nullptr)
		*c = (m_flags & kInstanceSwitchC) != 0;
	if (d != nullptr)
		*d = (m_flags & kInstanceSwitchD) != 0;
}

void CRenderInstance::SetFlag(uint32_t flag, bool on) { m_flags = on ? m_flags | flag : m_flags & ~flag; }

void CRenderInstance::SetColour(const uint8_t colour[4]) { std::copy(colour, colour + 4, m_colour); }

void CRenderInstance::LinkModel(CModel* model, uint32_t modelFlags)
{
	m_model = model;
	// A null model clears the flag whatever modelFlags holds.
	SetFlag(kInstanceFlag8000, model != nullptr && (modelFlags & 0x10) != 0);
}

VynXenon::sMaterial* CRenderInstance::GetMeshMaterial(size_t index) const
{
	if (index >= m_meshes.size())
		return nullptr;
	// The check is made on use: the first call after the dictionary has gone restores the textures
	// of all the copies, not just the one asked for, and then turns itself off.
	if (m_texturesFromDictionary && m_textureDictionary.Get() == nullptr)
	{
		// The dictionary went: its textures with it. The copies draw their materials' own textures from now on.
		m_texturesFromDictionary = false;
		for (size_t i = 0; i < m_overrides.size() && i < m_meshes.size(); ++i)
			if (m_overrides[i] != nullptr && m_meshes[i]->material != nullptr)
			{
				std::copy(std::begin(m_meshes[i]->material->textures.pixel),
				          std::end(m_meshes[i]->material->textures.pixel), std::begin(m_overrides[i]->textures.pixel));
				std::copy(std::begin(m_meshes[i]->material->textures.extra),
				          std::end(m_meshes[i]->material->textures.extra), std::begin(m_overrides[i]->textures.extra));
			}
	}
	if (index < m_overrides.size() && m_overrides[index] != nullptr)
		return m_overrides[index];
	return m_meshes[index]->material;
}

// Gives the instance its own copy of the material named by key. Meshes are matched by pointer to
// the first material found with that name: with materials A, B, A and the key of A, the overrides
// become copy, null, copy. m_unique owns the copy, while m_overrides only points to it.
void CRenderInstance::MakeMaterialUnique(uint32_t key)
{
	if (HasUniqueMaterial(key))
		return;
	const VynXenon::sMaterial* original = nullptr;
	for (const VynXenon::sMesh* mesh : m_meshes)
		if (mesh->material != nullptr && mesh->material->name == key)
		{
			original = mesh->material;
			break;
		}
	if (original == nullptr)
		return;
	auto copy = std::make_unique<VynXenon::sMaterial>();
	copy->CopyFrom(*original);
	m_overrides.resize(m_meshes.size(), nullptr);
	for (size_t i = 0; i < m_meshes.size(); ++i)
		if (m_meshes[i]->material == original)
			m_overrides[i] = copy.get();
	m_unique.push_back(std::move(copy));
}

void CRenderInstance::UseTexturesOf(CTexDict& dictionary)
{
	// Copies come first, so the textures are changed for this instance alone and the shared
	// materials keep theirs.
	for (const VynXenon::sMesh* mesh : m_meshes)
		if (mesh->material != nullptr)
			MakeMaterialUnique(mesh->material->name);
	const auto take = [&dictionary](Vyn::CTexture** slots, uint32_t count, const uint32_t* names)
	{
		// A zero name, or one the dictionary lacks, leaves the slot with the texture it had.
		for (uint32_t k = 0; names != nullptr && k < count; ++k)
			if (CTexture* texture = names[k] != 0 ? dictionary.FindTexture(names[k]) : nullptr)
				slots[k] = texture;
	};
	for (const std::unique_ptr<VynXenon::sMaterial>& copy : m_unique)
	{
		take(copy->textures.pixel, std::min(copy->pixelTextureCount, VynXenon::kPixelTextureSlots),
		     copy->pixelTextureNames);
		take(copy->textures.extra, std::min(copy->extraTextureCount, VynXenon::kExtraTextureSlots),
		     copy->extraTextureNames);
	}
	// The reference is what lets GetMeshMaterial notice that the dictionary has gone.
	m_textureDictionary = dictionary.GetRef();
	m_texturesFromDictionary = true;
}

void CRenderInstance::RemoveUniqueMaterial(uint32_t key)
{
	const auto found =
	    std::find_if(m_unique.begin(), m_unique.end(),
	                 [key](const std::unique_ptr<VynXenon::sMaterial>& copy) { return copy->name == key; });
	if (found == m_unique.end())
		return;
	// The overrides are cleared before the erase frees the copy they point to; those meshes then
	// draw with their shared material again.
	std::replace(m_overrides.begin(), m_overrides.end(), found->get(), static_cast<VynXenon::sMaterial*>(nullptr));
	m_unique.erase(found);
	if (m_unique.empty())
		m_overrides.clear();
}

bool CRenderInstance::HasUniqueMaterial(uint32_t key) const
{
	return std::any_of(m_unique.begin(), m_unique.end(),
	                   [key](const std::unique_ptr<VynXenon::sMaterial>& copy) { return copy->name == key; });
}

// Makes one stream entry per mesh, with a byte size of zero for a mesh that is not skinned. If
// none is skinned, m_streams stays empty, which is how the other methods tell.
void CRenderInstance::MakeSkinStreams()
{
	m_streams.clear();
	if (m_boneCount == 0 || m_bones == nullptr)
		return;
	bool anySkinned = false;
	std::vector<SSkinStream> streams(m_meshes.size());
	for (size_t i = 0; i < m_meshes.size(); ++i)
	{
		const VynXenon::sMesh* mesh = m_meshes[i];
		if (mesh == nullptr || mesh->skin == nullptr)
			continue;
		// highestBone is an index, so it must be below the count: with 4 bones, 3 fits and 4 does
		// not.
		if (mesh->skin->highestBone >= m_boneCount)
		{
			Core::LogOnce(Core::LogChannel::Zub, "skinned mesh past the bones", Core::LogLevel::Warning,
			              "skinning: a mesh names bone %u of a skeleton of %u bones; it is not drawn",
			              unsigned{mesh->skin->highestBone}, m_boneCount);
			continue;
		}
		streams[i].byteSize = mesh->skin->vertexCount * VynXenon::kSkinnedVertexBytes;
		streams[i].streamValue = mesh->skinSlot;
		anySkinned = true;
	}
	if (anySkinned)
		m_streams = std::move(streams);
}

// Skins the meshes at most once per frame number, however often it is called, and fits the
// bounding sphere to the result.
void CRenderInstance::QueueSkinning(CSkinningBuffer& buffer, uint32_t frameNumber)
{
	if (m_streams.empty() || m_skinnedFrame == frameNumber)
		return;
	m_skinnedFrame = frameNumber;
	const std::span<const Mth::Matrix> bones(m_bones, m_boneCount);
	SSkinBox box;
	for (size_t i = 0; i < m_streams.size(); ++i)
	{
		SSkinStream& stream = m_streams[i];
		// Last frame's buffer is dropped first, so a mesh that finds no room or fails to skin is
		// left with an empty handle, not old vertices.
		stream.buffer = {};
		if (stream.byteSize == 0)
			continue;
		uint8_t* out = buffer.Take(stream.byteSize, stream.byteOffset);
		if (out == nullptr || !SkinMesh(*m_meshes[i]->skin, bones, out, box))
			continue;
		stream.buffer = buffer.GetBuffer();
		buffer.CountVertices(m_meshes[i]->skin->vertexCount);
	}
	if (!box.IsEmpty())
		SetBoundingSphere(box.Sphere());
}

void CRenderInstance::AddToBvs()
{
	// An id other than kBvsNoCell means an entry exists already, and a second one must not be
	// made.
	if (m_bvs == nullptr || !m_active || m_meshes.empty() || m_bvsId != kBvsNoCell)
		return;
	m_bvs->AddInstance(*this, m_flags, false, static_cast<uint16_t>(m_visibility & 0xFFFF), m_bvsId);
}

void CRenderInstance::RemoveFromBvs()
{
	if (m_bvsId == kBvsNoCell)
		return;
	if (m_bvs != nullptr)
		m_bvs->RemoveInstance(*this, m_bvsId);
	// Cleared even when there is no m_bvs, so that AddToBvs can make a new entry later.
	m_bvsId = kBvsNoCell;
}

void CRenderInstance::Queue()
{
	if ((m_flags & kInstanceQueued) != 0)
		return;
	// Marked before the add, since ProcessBvsUpdate does nothing for an instance without the mark.
	m_flags |= kInstanceQueued;
	CInstanceBvsQueue* queue = m_bvs != nullptr ? m_bvs->GetUpdateQueue() : nullptr;
	if (queue != nullptr && queue->Add(*this))
		return;
	// No per-frame pass over queued instances, or no room left in this frame's: the entry follows at once.
	ProcessBvsUpdate();
}

void CRenderInstance::RunQueuedUpdate(int64_t currentFrame)
{
	// Holds for an instance last drawn before the previous frame: at frame 100, 98 counts as
	// undrawn and 99 does not. A small sphere is then widened to kUndrawnMinRadius. The queued
	// mark is still set, so SetBoundingSphere does not queue the instance again.
	if (m_lastRenderFrame < currentFrame - 1 && m_localSphere.w * m_scale < kUndrawnMinRadius)
	{
		Mth::Vector sphere = m_localSphere;
		sphere.w = kUndrawnMinRadius;
		SetBoundingSphere(sphere);
	}
	ProcessBvsUpdate();
}

bool CInstanceBvsQueue::Add(CRenderInstance& instance)
{
	// The atomic add reserves the slot, so two adds at once get different ones. A slot at or past
	// kCapacity is given back, and the false return makes Queue update at once.
	const uint32_t slot = m_count.fetch_add(1);
	if (slot >= kCapacity)
	{
		m_count.fetch_sub(1);
		return false;
	}
	m_items[slot] = &instance;
	return true;
}

// Closes the gap by moving later entries down one, keeping their order. The count is read and
// stored in separate steps, so this must not overlap an Add or Process.
void CInstanceBvsQueue::Remove(const CRenderInstance& instance)
{
	const uint32_t count = GetCount();
	const auto end = m_items.begin() + count;
	const auto found = std::find(m_items.begin(), end, &instance);
	if (found == end)
		return;
	std::copy(found + 1, end, found);
	m_count.store(count - 1);
}

void CInstanceBvsQueue::Process(int64_t currentFrame)
{
	// An update adds nothing: every instance here is still marked queued while its update runs.
	const uint32_t count = GetCount();
	for (uint32_t i = 0; i < count; ++i)
		m_items[i]->RunQueuedUpdate(currentFrame);
	// The updates have cleared their instances' queued marks, so a later change can list them
	// again.
	m_count.store(0);
}

void CRenderInstance::ProcessBvsUpdate()
{
	if ((m_flags & kInstanceQueued) == 0)
		return;
	// Cleared even if the update is then declined; an inactive instance is added with its current
	// values when SetActive turns it on.
	m_flags &= ~kInstanceQueued;
	if (m_bvs == nullptr || !m_active || m_meshes.empty())
		return;
	if (m_bvsId == kBvsNoCell)
		AddToBvs();
	else
		m_bvs->UpdateInstance(*this, m_flags, false, static_cast<uint16_t>(m_visibility & 0xFFFF), m_bvsId);
}

} // namespace Vyn
