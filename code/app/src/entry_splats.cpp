/*
 * Turns splat requests into drawn groups. CTextureSplats calls back into CEntrySplats for
 * geometry, prims, textures and the clock, and into CSplatFeelers for the sectors a box touches.
 * For one feeler index the calls run CheckBox, Stepped until it answers true, TouchedSectors,
 * Finish. The physics and asset managers are read through references to their owners' pointers, so
 * both are tested at the time of use.
 */
#include "entry_splats.h"

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/loading/symbol_table.h"
#include "render/core/render_core.h"
#include "render/scene/engine.h"
#include "render/scene/sector.h"

namespace App
{

uint32_t CSplatFeelers::Steps() const
{
	// Needs a physics manager: both callers test m_physics before they come here.
	std::array<uint32_t, 7> statistics{};
	m_physics->GetMemoryStatistics(statistics);
	return statistics[6];
}

bool CSplatFeelers::CheckBox(int index, const Mth::Vector& centre, const Mth::Vector& halfExtents)
{
	if (m_physics == nullptr || m_physics->GetWorld() == nullptr || index < 0 || index >= Vyn::kSplatFeelers)
		return false;
	std::unique_ptr<Vyn::CShapeFeeler>& feeler = m_feelers[static_cast<size_t>(index)];
	if (feeler == nullptr)
		feeler = std::make_unique<Vyn::CShapeFeeler>(*m_physics);
	// The feeler is reused from one box to the next, so contacts left by the last one must go
	// first.
	feeler->ClearContacts();
	Mth::Vector at = centre;
	at.w = 1.0f;
	if (!feeler->CheckBox(Vyn::CShapeFeeler::SBoxFeelerShape(at, halfExtents), kFilterInfo))
		return false;
	// Noted only once the box is in. If the count is 100 here, Stepped answers false while it
	// stays 100 and true from 101 on.
	m_checkedAt[static_cast<size_t>(index)] = Steps();
	return true;
}

bool CSplatFeelers::Stepped(int index)
{
	return m_physics != nullptr && Steps() != m_checkedAt[static_cast<size_t>(index)];
}

void CSplatFeelers::TouchedSectors(int index, std::vector<uint32_t>& out)
{
	// The index is not tested here or in Finish; it has to be one that CheckBox accepted.
	Vyn::CShapeFeeler* feeler = m_feelers[static_cast<size_t>(index)].get();
	if (feeler == nullptr)
		return;
	// Keeps a sector met at several points from being listed for each of them. The keys are added
	// to the end of `out`, which is not emptied first.
	feeler->RemoveDuplicateContacts();
	for (size_t i = 0; i < feeler->GetContactCount(); ++i)
		if (const Vyn::CShapeFeeler::SContact& contact = feeler->GetContact(i); contact.valid)
			out.push_back(static_cast<uint32_t>(contact.key));
}

void CSplatFeelers::Finish(int index)
{
	if (Vyn::CShapeFeeler* feeler = m_feelers[static_cast<size_t>(index)].get())
	{
		feeler->ClearContacts();
		feeler->SetCollisionFilterInfo(kIdleFilterInfo);
	}
}

void CSplatFeelers::Release()
{
	for (auto& feeler : m_feelers)
		feeler.reset();
}

CEntrySplats::CEntrySplats(std::unique_ptr<Vyn::CTextureSplats>& splats, std::unique_ptr<Vyn::CSpawnedPolys>& polys,
                           const Sys::CFrameTimer& timer, const std::unique_ptr<Phys::Manager>& physics,
                           const SViewerCanvasServices& render, const std::unique_ptr<Vyn::CSceneManager>& scenes,
                           Ass::CAssMan* const& assets)
    : m_timer(timer), m_render(render), m_assets(assets), m_feelers(physics), m_materials(scenes), m_splats(splats),
      m_polys(polys)
{
}

CEntrySplats::~CEntrySplats() = default;

bool CEntrySplats::Make()
{
	// The test of m_splats makes a second call harmless: the groups already made stay, and the
	// answer is still true.
	if (m_splats == nullptr && m_render.engine != nullptr && m_render.core != nullptr && m_render.formats != nullptr &&
	    m_render.builtins != nullptr && m_render.binder != nullptr)
	{
		m_splats = std::make_unique<Vyn::CTextureSplats>(m_feelers, *this);
		m_polys = std::make_unique<Vyn::CSpawnedPolys>(*this);
	}
	return m_splats != nullptr;
}

void CEntrySplats::Release()
{
	m_splats.reset();
	m_polys.reset();
	// The splats hold a reference to m_feelers, so the feelers go after them.
	m_feelers.Release();
}

bool CEntrySplats::CreateTextureSplat(const Vyn::SSplatParams& params)
{
	if (m_splats == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "texture splats",
		                     "there is no engine to draw them; no splat is made");
		return false;
	}
	return m_splats->CreateTextureSplat(params);
}

const Vyn::CGeom* CEntrySplats::FindSectorGeometry(uint32_t sector)
{
	Vyn::CSector* found = m_render.engine != nullptr ? m_render.engine->sGetSector(sector, nullptr) : nullptr;
	return found != nullptr ? found->GetGeometry() : nullptr;
}

std::unique_ptr<Vyn::__CPrim> CEntrySplats::MakeGroupPrim()
{
	if (m_render.engine == nullptr || m_render.core == nullptr || m_render.formats == nullptr ||
	    m_render.builtins == nullptr || m_render.binder == nullptr)
		return nullptr;
	const Vyn::SPrimServices services{
	    *m_render.core, *m_render.formats, *m_render.builtins, *m_render.binder, m_render.effects, m_materials, m_keys};
	return std::make_unique<Vyn::CXenonPrim>(services, Vyn::kPrimRegistered, &m_render.engine->sGetPrimRegistry());
}

Vyn::CTexture* CEntrySplats::FindTexture(uint32_t name)
{
	Ass::CAsset* asset = m_assets != nullptr ? m_assets->FindAsset(name) : nullptr;
	// GetData carries no type of its own, so the asset's type is checked before the cast below.
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kImage || !asset->IsLoaded())
		return nullptr;
	return static_cast<Vyn::CTexture*>(asset->GetData());
}

float CEntrySplats::RecycleFraction() { return Script::GetFloat(Vyn::kSplatRecycleFractionKey); }

uint32_t CEntrySplats::NowMs() { return static_cast<uint32_t>(m_timer.GetTimeMs()); }

// The core is not tested here; Make creates the splats and polys only when it is there.
Host::IGraphicsDevice& CEntrySplats::Device() { return m_render.core->GetDevice(); }

void CEntrySplats::Update()
{
	if (m_splats == nullptr)
		return;
	m_splats->ProcessSplatRequests(m_timer.GetFrameDelta());
	m_splats->AnimateSplats();
	if (m_polys != nullptr)
		m_polys->Update(m_timer.GetFrameDelta());
}

} // namespace App
