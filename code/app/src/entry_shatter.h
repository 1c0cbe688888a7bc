// The entry's shatter effect (entry_shatter.cpp): the shattered sectors' pieces, made with the engine (their prims
// are on its registry) and dropped before it, moved once per frame by the render service's platform update (before
// task stack 1) by the game's frame length (standing still while the game is paused). Sectors reach it through the
// level scenes; a prim material a Shatter call names is looked up in the loaded scenes. The pieces draw their random
// numbers from a source of their own, so shattering never changes the gameplay's random sequence.
#pragma once

#include <memory>
#include <random>

#include "app/level_scenes.h"
#include "core/random.h"
#include "render/platform/prim_xenon.h"
#include "render/platform/shatter.h"
#include "render/scene/scene_fx_materials.h"

namespace Sys
{
class CFrameTimer;
}

namespace Vyn
{
class CSceneManager;
}

namespace App
{

// What the pieces' prims are drawn with.
struct SShatterRenderParts
{
	Vyn::CRenderCore& core;
	VynXenon::CVertexFormats& formats;
	VynXenon::CBuiltinShaders& builtins;
	Vyn::CMaterialBinder& binder;
	VynXenon::IMaterialEffects& effects;
};

class CEntryShatter final : public ISectorShatter
{
public:
	static constexpr int32_t kRandomSeed = 0x53686174;

	CEntryShatter(const Sys::CFrameTimer& timer, const std::unique_ptr<Vyn::CSceneManager>& scenes);
	CEntryShatter(const CEntryShatter&) = delete;
	CEntryShatter& operator=(const CEntryShatter&) = delete;

	// Made over the render core's parts and the engine's prim registry.
	void Make(const SShatterRenderParts& parts, Vyn::CPrimRegistry& registry);
	void Release() { m_instances.reset(); }
	// Null before Make and after Release.
	Vyn::CShatterInstances* Instances() { return m_instances.get(); }
	// Without instances (before Make): nothing is set, nothing shatters.
	void SetShatterParams(const Script::CStruct& params) override;
	int ShatterGeometry(const Vyn::CGeom& geometry) override;
	// Moves the pieces by the game's frame length (the main loop's platform render update).
	void Update();

private:
	const Sys::CFrameTimer& m_timer;
	Vyn::CRenderCore* m_core = nullptr;
	Vyn::CScenePrimMaterials m_materials;
	std::minstd_rand m_keys;
	Mth::CRandom m_random;
	std::unique_ptr<Vyn::CShatterInstances> m_instances;
};

} // namespace App
