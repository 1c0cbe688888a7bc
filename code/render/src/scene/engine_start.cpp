// The engine's start and shutdown, its world render, its frame end and the loading-screen hand-over.
#include <new>
#include <utility>

#include "core/log_once.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "render/core/engine_params.h"
#include "render/core/frame_controller.h"
#include "render/core/frame_services.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/scene/engine.h"
#include "render/scene/sprite.h"

namespace Vyn
{

namespace EngineStartDetail
{
namespace
{

// The script float the world render sets every frame to the frame's length over the nominal length.
constexpr uint32_t kFrameScaleGlobal = 0x694F67C7u;

} // namespace
} // namespace EngineStartDetail

bool CEngine::sStart(const SEngineStartServices& start)
{
	if (m_start.has_value())
	{
		Core::LogOnce(Core::LogChannel::Zub, "engine started twice", Core::LogLevel::Warning,
		              "engine: started again without a shutdown; the second start is ignored");
		return false;
	}
	m_start.emplace(start);
	bool made = true;

	// 1. The text objects the parameters ask for, then the 2D windows over the whole screen.
	const SEngineParams& params = *start.params.GetEngineParams();
	// Text: the pool of text objects (with the debug strings when the extra debug memory is there), made once.
	if (m_textPool == nullptr)
		m_textPool = std::make_unique<CTextPool>(m_services.sprites.GetList());
	if (!m_textPool->IsCreated())
		m_textPool->CreatePool(params.textObjects, start.debugStrings);
	if (!m_windowPool.IsCreated())
		m_windowPool.CreatePool(static_cast<int32_t>(m_services.values.GetScreenWidth()),
		                        static_cast<int32_t>(m_services.values.GetScreenHeight()));

	// 2. The effect managers.
	// The flexible particle manager is the entry's; it reaches the frames through start.particles.
	if (start.particles == nullptr)
		CNullFrameParticles::SayAtStart();
	// The light-volume table's slots draw their random values from a source of their own, so that what else draws
	// random numbers before the start never changes them.
	if (m_lightVolumes == nullptr)
		m_lightVolumes.reset(new (std::nothrow) CLightVolumeTable(
		    m_services.lightVolumeRandom != nullptr ? *m_services.lightVolumeRandom : m_lightVolumeRandom));
	if (m_lightVolumes == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine start: no memory for the light-volume table");
		made = false;
	}
	if (m_tesla == nullptr)
		m_tesla.reset(new (std::nothrow) CTeslaManager());
	if (m_tesla == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine start: no memory for the electric arcs");
		made = false;
	}

	// 3. The lookup tables: the platform's and the render core's, the animation lookups'. The live shatter
	// instances' table is the entry's, made after this start.
	for (std::unique_ptr<Lst::HashTable>* table : {&m_platformLookups, &m_renderLookups[0], &m_renderLookups[1]})
	{
		if (*table == nullptr)
			table->reset(new (std::nothrow) Lst::HashTable(kLookupTableBits));
		if (*table == nullptr)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine start: no memory for the lookup tables");
			made = false;
		}
	}
	CNullEngineAnimation noAnimation;
	(start.animation != nullptr ? *start.animation : static_cast<IEngineAnimation&>(noAnimation)).InitAnimLookupTable();

	// 4. The platform start, then the level instances.
	m_imposters.reset(new (std::nothrow) CImposterManager());
	m_colourFades.reset(new (std::nothrow) VynXenon::CColourFadeTable());
	if (m_imposters == nullptr || m_colourFades == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "engine start: no memory for the imposter manager or the colour-fade table");
		made = false;
	}
	start.renderCore.PlatformStart();
	StartOccluders();
	if (m_instances == nullptr)
		m_instances.reset(new (std::nothrow) CLevelInstanceTable(kLevelInstanceCapacity));
	if (m_instances == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine start: no memory for the level instances");
		made = false;
	}
	sPostStart();
	return made;
}

void CEngine::sShutdown()
{
	if (!m_start.has_value())
		return;
	sPurgeInstances(false);
	m_instances.reset();
	ShutdownOccluders();
	m_colourFades.reset();
	m_imposters.reset();
	m_windowPool.ReleasePool();
	// Text: the pool is kept while a text is out.
	if (m_textPool != nullptr)
		m_textPool->ReleasePool();
	m_start.reset();
}

void CEngine::sRenderWorld(const SFrameSwitches& switches)
{
	if (!m_start.has_value())
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "engine", "no world is built");
		return;
	}
	const SEngineStartServices& start = *m_start;
	if (m_bvsQueries != nullptr)
		sBvsReset();
	Script::CSymbolTableEntry* scale = Script::FindSymbol(EngineStartDetail::kFrameScaleGlobal);
	if (scale != nullptr && scale->GetType() == Script::ESymbolType::Float)
		scale->value.number = start.renderCore.GetFrameScale();
	sWriteWorldFog(start.renderCore.BuildGlobals());
	start.renderCore.BuildGlobals().wireframeMode = m_wireframeMode;
	// The arcs' lives count down with the frame; the live ones are drawn once the viewports are built.
	if (m_tesla != nullptr)
		m_tesla->Update(start.renderCore.GetFrameSeconds());
	start.world.BuildViewports(switches);
	// The registered prims, once into every viewport just built, in the world passes (flags 0).
	if (switches.mainPrims)
	{
		CNullFramePrims none;
		(start.prims != nullptr ? *start.prims : static_cast<IFramePrims&>(none)).SubmitPrims(m_prims, 0);
	}
	sPostRenderWorld(0);
	// Drawing reads the light volumes of this frame from the draw group.
	if (m_lightVolumes != nullptr)
	{
		m_lightVolumes->CopyToRender();
		CNullFrameLightVolumes noLightVolumes;
		(start.lightVolumes != nullptr ? *start.lightVolumes : static_cast<IFrameLightVolumes&>(noLightVolumes))
		    .SubmitLightVolumes(*m_lightVolumes);
	}
	// The live arcs go into the lists of the viewports just built.
	if (m_tesla != nullptr)
	{
		CNullFrameArcs noArcs;
		(start.arcs != nullptr ? *start.arcs : static_cast<IFrameArcs&>(noArcs)).SubmitArcs(*m_tesla);
	}
	CNullFrameParticles noParticles;
	(start.particles != nullptr ? *start.particles : static_cast<IFrameParticles&>(noParticles)).SubmitParticles();
	// The wind and its sources advance once a frame (the particle systems read them as they update in the game's
	// task, the rain as it draws).
	CNullFrameWeather noWeather;
	(start.weather != nullptr ? *start.weather : static_cast<IFrameWeather&>(noWeather)).UpdateWeather();
	// The deferred instances' skinning updates run, and the list is emptied for the next frame.
	if (m_bvs != nullptr)
		m_bvs->ExpireDeferredInstances();
}

void CEngine::sFrameEnd()
{
	if (!m_deferredPending.load(std::memory_order_acquire))
		return;
	std::vector<std::unique_ptr<CRenderTargetSet>> released;
	{
		std::lock_guard<std::mutex> hold(m_deferredLock);
		released.swap(m_deferredSets);
		m_deferredPending.store(false, std::memory_order_release);
	}
	// Freed outside the lock: a set's destruction takes the live-set list's own lock.
	released.clear();
}

void CEngine::sDeferTargetSetRelease(std::unique_ptr<CRenderTargetSet> set)
{
	if (set == nullptr)
		return;
	std::lock_guard<std::mutex> hold(m_deferredLock);
	m_deferredSets.push_back(std::move(set));
	m_deferredPending.store(true, std::memory_order_release);
}

void CEngine::sFinishRendering()
{
	if (!m_start.has_value() || m_start->renderCore.IsFrameOwnerThread())
		return;
	if (m_start->loadingScreen.StopDrawing())
		++m_handOvers;
}

bool CEngine::FinishRendering(Script::CStruct*, Script::CScript*)
{
	sFinishRendering();
	return true;
}

std::span<const Script::SFunctionRow> CEngine::StartRows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"FinishRendering", Script::Member<&CEngine::FinishRendering>()},
	};
	return kRows;
}

} // namespace Vyn
