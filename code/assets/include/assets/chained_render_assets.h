// Ass::CChainedRenderAssets: a link of the render-asset chain that hands every kind of render asset on to `others`.
// The render side's texture and scene assets and the physics side's scene collision derive from it and take over
// only the kinds they make, so each link of the chain says what it does and passes on the rest. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "assets/asset_services.h"

namespace Ass
{

class CChainedRenderAssets : public IRenderAssets
{
public:
	explicit CChainedRenderAssets(IRenderAssets& others) : m_others(others) {}

	bool HasLoader(const char* typeName) override { return m_others.HasLoader(typeName); }
	void* CreateImage(void* data, uint32_t size, uint32_t name) override
	{
		return m_others.CreateImage(data, size, name);
	}
	void ReleaseImage(void* image) override { m_others.ReleaseImage(image); }
	void* CreateTexDict(uint32_t name, void* data, uint32_t size, bool optionD, bool optionE, bool optionF) override
	{
		return m_others.CreateTexDict(name, data, size, optionD, optionE, optionF);
	}
	void ReleaseTexDict(void* texDict) override { m_others.ReleaseTexDict(texDict); }
	void* LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
	                const SSceneOptions& options) override
	{
		return m_others.LoadScene(sceneName, data, size, texDicts, options);
	}
	void UnloadScene(void* scene) override { m_others.UnloadScene(scene); }
	void SetSceneActive(void* scene, bool active) override { m_others.SetSceneActive(scene, active); }
	void AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet) override
	{
		m_others.AddSceneCollision(scene, data, size, isNet);
	}
	void* LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts) override
	{
		return m_others.LoadMesh(name, data, size, texDicts);
	}
	void UnloadMesh(void* mesh) override { m_others.UnloadMesh(mesh); }
	void SetMeshSceneActive(void* mesh, bool active) override { m_others.SetMeshSceneActive(mesh, active); }
	void AddMeshCollision(void* mesh, void* data, uint32_t size) override
	{
		m_others.AddMeshCollision(mesh, data, size);
	}
	uint64_t GetPresentCount() override { return m_others.GetPresentCount(); }

protected:
	IRenderAssets& m_others;
};

} // namespace Ass
