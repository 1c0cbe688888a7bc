/*
 * Connects objects to the renderer's lights through three thin adapters. One hands the creation,
 * lookup, values and removal of lights to m_lights, one pushes and pops light groups on the lights
 * of an object's model, and one reaches the engine's light volume slots and textures. The model's
 * lights and the volume table are looked up afresh on each call, so a missing component, model,
 * engine or table ends in false, null, 0 or no action.
 */
#include "objects/components/object_lights.h"

#include "objects/components/model_component.h"
#include "render/core/light_volume_table.h"
#include "render/core/lights.h"
#include "render/core/model_lights.h"
#include "render/scene/engine.h"

namespace Obj
{

namespace ObjectLightsDetail
{
namespace
{

// Null when the object has no model component, the component has no model yet, or the model has no
// lights; the push and pop below turn that into false.
Vyn::CModelLights* ModelLightsOf(CCompositeObject& object)
{
	auto* component = dynamic_cast<CModelComponent*>(object.GetComponent(kModelComponentType));
	Vyn::CModel* model = component != nullptr ? component->GetModel() : nullptr;
	return model != nullptr ? model->GetModelLights() : nullptr;
}

} // namespace
} // namespace ObjectLightsDetail

Vyn::CLight* CManagerObjectLights::CreateLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
                                               const Mth::Vector& position)
{
	return m_lights.CreateLight(node, {name, createdAtStart, {position.x, position.y, position.z}});
}

Vyn::CLight* CManagerObjectLights::FindLight(uint32_t id) { return m_lights.FindLight(id); }

void CManagerObjectLights::KillLight(Vyn::CLight& light) { m_lights.KillLight(&light); }

void CManagerObjectLights::SetLightValues(Vyn::CLight& light, const float colour[4], float intensity, float specular,
                                          float shadow)
{
	m_lights.SetColor(light, colour);
	m_lights.SetIntensity(light, intensity);
	m_lights.SetSpecularIntensity(light, specular);
	m_lights.SetShadowIntensity(light, shadow);
}

void CManagerObjectLights::SetKeyLightColor(const float colour[4]) { m_lights.SetKeyLightColor(colour); }

void CManagerObjectLights::KillLevelLights(const std::function<bool(uint32_t)>& nodeExists)
{
	m_lights.KillLevelLights(nodeExists);
}

// False means that nothing was pushed, so the caller has no group of its own to pop later.
bool CComponentModelLights::PushLightGroup(CCompositeObject& object, uint32_t group)
{
	Vyn::CModelLights* lights = ObjectLightsDetail::ModelLightsOf(object);
	if (lights == nullptr)
		return false;
	lights->PushLightGroup(group);
	return true;
}

bool CComponentModelLights::PopLightGroup(CCompositeObject& object)
{
	Vyn::CModelLights* lights = ObjectLightsDetail::ModelLightsOf(object);
	if (lights == nullptr)
		return false;
	lights->PopLightGroup();
	return true;
}

Vyn::CLightVolumeTable* CEngineObjectLightVolumes::Table() const
{
	return m_engine != nullptr ? m_engine->sGetLightVolumes() : nullptr;
}

// Slot 0 stands for "no table"; a caller can't tell it from a number the table itself hands out.
int CEngineObjectLightVolumes::AllocSlot()
{
	Vyn::CLightVolumeTable* table = Table();
	return table != nullptr ? table->Alloc() : 0;
}

void CEngineObjectLightVolumes::FreeSlot(int slot)
{
	if (Vyn::CLightVolumeTable* table = Table())
		table->Free(slot);
}

Vyn::sLightVolumeSlot* CEngineObjectLightVolumes::GetSlot(int slot)
{
	Vyn::CLightVolumeTable* table = Table();
	return table != nullptr ? table->GetSlot(slot) : nullptr;
}

void* CEngineObjectLightVolumes::GetAssetResource(uint32_t name)
{
	// Only an image asset is a texture the light-volume pass can project; another kind under that name is none.
	return m_engine != nullptr ? m_engine->sGetTextureAsset(name) : nullptr;
}

} // namespace Obj
