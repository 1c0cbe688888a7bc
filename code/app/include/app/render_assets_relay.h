// The asset manager is made before the render core and its scenes: it is given this relay, which answers as the
// asset library's null render owner until the entry points it at the render side's owner (the scene assets).
#pragma once

#include "assets/asset_services.h"
#include "assets/null_services.h"

namespace App
{

class CRenderAssetsRelay final : public Ass::IRenderAssets
{
public:
	bool HasLoader(const char* typeName) override { return Target().HasLoader(typeName); }
	void* CreateImage(void* data, uint32_t size, uint32_t name) override
	{
		return Target().CreateImage(data, size, name);
	}
	void ReleaseImage(void* image) override { Target().ReleaseImage(image); }
	void* CreateTexDict(uint32_t name, void* data, uint32_t size, bool optionD, bool optionE, bool optionF) override
	{
		return Target().CreateTexDict(name, data, size, optionD, optionE, optionF);
	}
	void ReleaseTexDict(void* texDict) override { Target().ReleaseTexDict(texDict); }
	void* LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
	                const Ass::SSceneOptions& options) override
	{
		return Target().LoadScene(sceneName, data, size, texDicts, options);
	}
	void UnloadScene(void* scene) override { Target().UnloadScene(scene); }
	void SetSceneActive(void* scene, bool active) override { Target().SetSceneActive(scene, active); }
	void AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet) override
	{
		Target().AddSceneCollision(scene, data, size, isNet);
	}
	void* LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts) override
	{
		return Target().LoadMesh(name, data, size, texDicts);
	}
	void UnloadMesh(void* mesh) override { Target().UnloadMesh(mesh); }
	void SetMeshSceneActive(void* mesh, bool active) override { Target().SetMeshSceneActive(mesh, active); }
	void AddMeshCollision(void* mesh, void* data, uint32_t size) override
	{
		Target().AddMeshCollision(mesh, data, size);
	}
	uint64_t GetPresentCount() override { return Target().GetPresentCount(); }

	Ass::IRenderAssets* target = nullptr;

private:
	Ass::IRenderAssets& Target() { return target != nullptr ? *target : Ass::NullRenderAssets(); }
};

} // namespace App
