// The geom operations that only a model drives: the per-frame world matrix and bone constants, and the link of a
// geom's render instance to its model.
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/render_instance.h"

namespace Vyn
{

bool CPlatGeom::Render(const Mth::Matrix& world, const void* boneConstants)
{
	if (m_instance == nullptr)
		return true;
	m_instance->SetTransform(world);
	m_instance->SetBoneConstants(boneConstants);
	return true;
}

void CPlatGeom::LinkInstanceToModel(CModel* model)
{
	if (m_instance == nullptr)
		return;
	m_instance->LinkModel(model, model != nullptr ? model->GetFlags() : 0);
	if (auto* platform = dynamic_cast<CXboxModel*>(model))
		platform->SetInstance(m_instance.get());
}

} // namespace Vyn
