// The operations of a model's geometry that work on its render instance, and the two roads that make one: over a
// model geometry's meshes and as a copy of another model geometry's instanced meshes.
#include <cmath>

#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"

namespace Vyn
{
namespace GeomInstanceDetail
{
namespace
{

constexpr float kQuarterTurn = 1.5707964f;

// The rotation rows of `matrix` (translation (0, 0, 0, 1)).
Mth::Matrix Orientation(const Mth::Matrix& matrix)
{
	Mth::Matrix out = matrix;
	out.row[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return out;
}

} // namespace
} // namespace GeomInstanceDetail

std::unique_ptr<CPlatGeom> CPlatGeom::CreateFromModelGeometry(CModelGeometry& geometry, CModel* model, int option,
                                                              IRenderInstanceBvs* bvs)
{
	CXboxScene* scene = geometry.GetScene();
	if (scene == nullptr || geometry.GetMeshList().empty())
		return nullptr;
	auto geom = std::make_unique<CPlatGeom>(*scene, scene->GetMeshServices());
	geom->SetInstanceBvs(bvs);
	if (!geom->InitFromModelGeometry(&geometry, model, option))
		return nullptr;
	return geom;
}

bool CPlatGeom::DoInitFromModelGeometry(CModelGeometry* geometry, CModel* model, int option)
{
	if (geometry == nullptr || geometry->GetMeshList().empty() || !m_meshes.empty() || m_instance != nullptr)
		return false;
	m_modelGeometry = geometry;
	m_box = geometry->GetBox();
	// A model with a skeleton lends the instance its bones (the skeleton's matrix array), by which the instance
	// skins its skinned meshes; a rigid model draws its meshes with the instance's matrix alone.
	const bool boned = model != nullptr && model->GetBoneMatrices() != nullptr && model->GetBoneCount() > 0;
	m_instance = std::make_unique<CRenderInstance>(
	    geometry->GetMeshList(), m_box, Mth::Matrix(),
	    boned ? static_cast<uint32_t>(model->GetBoneCount()) : geometry->GetBoneCount(),
	    boned ? model->GetBoneMatrices() : nullptr, option, m_instanceBvs, m_scene.GetDefaultLightGroup());
	// The geometry's meshes are shared by every instance of it: each instance is lit by sets of its own.
	m_instance->TakeLightSets(m_services.lightSets);
	LinkInstanceToModel(model);
	return true;
}

std::unique_ptr<CGeom> CPlatGeom::DoCloneForModel(bool shareBuffers, CModel* model, int option)
{
	// A model's geom copies the meshes its instance draws; a scene's geom (a level sector's, which a level object
	// draws as its model) has no instance and copies its own meshes.
	const std::span<VynXenon::sMesh* const> meshes = m_instance != nullptr ? m_instance->GetMeshes() : GetMeshes();
	if (meshes.empty())
		return nullptr;
	std::vector<std::unique_ptr<VynXenon::sMesh>> copies;
	copies.reserve(meshes.size());
	for (const VynXenon::sMesh* mesh : meshes)
	{
		std::unique_ptr<VynXenon::sMesh> copy = mesh->Clone(shareBuffers, m_services);
		if (copy == nullptr)
		{
			for (std::unique_ptr<VynXenon::sMesh>& made : copies)
				made->Release(m_services);
			return nullptr;
		}
		copies.push_back(std::move(copy));
	}
	std::vector<VynXenon::sMesh*> list;
	for (const std::unique_ptr<VynXenon::sMesh>& copy : copies)
		list.push_back(copy.get());
	auto geom = std::make_unique<CPlatGeom>(m_scene, m_services);
	geom->m_box = m_box;
	geom->m_modelGeometry = m_modelGeometry;
	geom->m_instanceBvs = m_instanceBvs;
	// The copy is skinned by the model it is made for, when that model has bones.
	const bool boned = model != nullptr && model->GetBoneMatrices() != nullptr && model->GetBoneCount() > 0;
	const uint32_t bones = boned ? static_cast<uint32_t>(model->GetBoneCount())
	                             : (m_instance != nullptr ? m_instance->GetBoneCount() : 1u);
	geom->m_instance = std::make_unique<CRenderInstance>(
	    list, m_box, Mth::Matrix(), bones, boned ? model->GetBoneMatrices() : nullptr, option, m_instanceBvs,
	    m_instance != nullptr ? m_instance->GetLightGroup() : m_scene.GetDefaultLightGroup());
	geom->m_instance->TakeMeshes(std::move(copies), m_services);
	if (m_instance != nullptr && (m_instance->GetInstanceFlags() & kInstanceColour) != 0)
	{
		geom->m_instance->SetColour(m_instance->GetColour());
		geom->m_instance->SetFlag(kInstanceColour, true);
	}
	geom->m_instance->LinkModel(model, 0);
	return geom;
}

bool CPlatGeom::UseTexturesOf(CTexDict& dictionary)
{
	if (m_instance == nullptr)
		return false;
	m_instance->UseTexturesOf(dictionary);
	return true;
}

Mth::Vector CPlatGeom::GetBoundingSphere() const
{
	return m_instance != nullptr ? m_instance->GetWorldSphere() : CGeom::GetBoundingSphere();
}

void CPlatGeom::MarkInstanceDirty()
{
	if (m_instance != nullptr)
		m_instance->SetFlag(kInstanceDirty, true);
}

void CPlatGeom::GetRenderSwitches(bool* a, bool* b, bool* c, bool* d) const
{
	if (m_instance != nullptr)
		m_instance->GetRenderOptions(a, b, c, d);
}

void CPlatGeom::SetInstanceFlag4000(bool on)
{
	if (m_instance != nullptr)
		m_instance->SetFlag(kInstanceFlag4000, on);
}

void CPlatGeom::SetInstanceFlag8000(bool on)
{
	if (m_instance != nullptr)
		m_instance->SetFlag(kInstanceFlag8000, on);
}

void CPlatGeom::SetOutlineFlag(bool on)
{
	if (m_instance != nullptr)
		m_instance->SetFlag(kInstanceOutline, on);
}

void CPlatGeom::SetBoundingSphere(const Mth::Vector& sphere)
{
	if (m_instance != nullptr)
		m_instance->SetBoundingSphere(sphere);
}

void CPlatGeom::SetPosition(const Mth::Vector& position)
{
	if (m_instance == nullptr)
		return;
	Mth::Matrix matrix = m_instance->GetWorldMatrix();
	matrix.row[3] = Mth::Vector(position.x, position.y, position.z, 1.0f);
	m_instance->SetTransform(matrix);
}

Mth::Vector CPlatGeom::GetPosition() const
{
	return m_instance != nullptr ? m_instance->GetWorldMatrix().row[3] : CGeom::GetPosition();
}

void CPlatGeom::SetOrientation(const Mth::Matrix& orientation)
{
	if (m_instance == nullptr)
		return;
	Mth::Matrix matrix = m_instance->GetWorldMatrix();
	for (int row = 0; row < 3; ++row)
		matrix.row[row] = orientation.row[row];
	m_instance->SetTransform(matrix);
}

Mth::Matrix CPlatGeom::GetOrientation() const
{
	return m_instance != nullptr ? GeomInstanceDetail::Orientation(m_instance->GetWorldMatrix()) : Mth::Matrix();
}

void CPlatGeom::RotateY(int quarterTurns)
{
	if (m_instance == nullptr || quarterTurns == 0)
		return;
	Mth::Matrix turn;
	Mth::CreateRotateYMatrix(turn, static_cast<float>(quarterTurns) * GeomInstanceDetail::kQuarterTurn);
	const Mth::Matrix& current = m_instance->GetWorldMatrix();
	Mth::Matrix turned = turn * GeomInstanceDetail::Orientation(current);
	turned.row[3] = current.row[3];
	m_instance->SetTransform(turned);
}

void CPlatGeom::MakeMaterialUnique(uint32_t material)
{
	if (m_instance != nullptr)
		m_instance->MakeMaterialUnique(material);
}

void CPlatGeom::RemoveUniqueMaterial(uint32_t material)
{
	if (m_instance != nullptr)
		m_instance->RemoveUniqueMaterial(material);
}

void CPlatGeom::SetInstanceByte(uint8_t value)
{
	if (m_instance != nullptr)
		m_instance->SetInstanceByte(value);
}

} // namespace Vyn
