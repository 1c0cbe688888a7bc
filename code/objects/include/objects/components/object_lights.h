// The lights objects use, over the render core: the light manager's lights that dynamic-light components own
// (`CManagerObjectLights`, the object services' dynamic lights) and the light-group stacks of objects' models
// (`CComponentModelLights`, the object services' model lights: an object's model component, its model and the
// model's own lights), and the engine's light-volume table that light-volume components take slots of
// (`CEngineObjectLightVolumes`).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/model/object_services.h"

namespace Vyn
{
class CEngine;
class CLightManager;
class CLightVolumeTable;
} // namespace Vyn

namespace Obj
{

class CManagerObjectLights final : public IObjectLights
{
public:
	// The manager outlives this object.
	explicit CManagerObjectLights(Vyn::CLightManager& lights) : m_lights(lights) {}

	Vyn::CLight* CreateLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
	                         const Mth::Vector& position) override;
	Vyn::CLight* FindLight(uint32_t id) override;
	void KillLight(Vyn::CLight& light) override;
	void SetLightValues(Vyn::CLight& light, const float colour[4], float intensity, float specular,
	                    float shadow) override;
	void SetKeyLightColor(const float colour[4]) override;
	void KillLevelLights(const std::function<bool(uint32_t)>& nodeExists) override;

private:
	Vyn::CLightManager& m_lights;
};

class CComponentModelLights final : public IModelLights
{
public:
	// False when the object has no model component, its component no model or its model no lights of its own.
	bool PushLightGroup(CCompositeObject& object, uint32_t group) override;
	bool PopLightGroup(CCompositeObject& object) override;
};

// The light-volume table of the engine while it exists (made at the engine's first start; before it, or with no
// engine, every slot is refused) and its assets' data.
class CEngineObjectLightVolumes final : public IObjectLightVolumes
{
public:
	// The holder outlives this object; the engine it holds may come and go.
	explicit CEngineObjectLightVolumes(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}

	int AllocSlot() override;
	void FreeSlot(int slot) override;
	Vyn::sLightVolumeSlot* GetSlot(int slot) override;
	void* GetAssetResource(uint32_t name) override;

private:
	Vyn::CLightVolumeTable* Table() const;

	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

} // namespace Obj
