/*
 * Keeps the shattered pieces for the level scenes: Make builds the instance store, and script
 * parameters, new geometry and the frame update then all go through it. Without that store each of
 * these calls does nothing, and ShatterGeometry answers 0.
 */
#include "entry_shatter.h"

#include "core/timer.h"
#include "render/core/render_core.h"
#include "render/scene/shatter_builder.h"

namespace App
{

CEntryShatter::CEntryShatter(const Sys::CFrameTimer& timer, const std::unique_ptr<Vyn::CSceneManager>& scenes)
    : m_timer(timer), m_materials(scenes)
{
	m_random.Seed(kRandomSeed);
}

void CEntryShatter::Make(const SShatterRenderParts& parts, Vyn::CPrimRegistry& registry)
{
	// Release leaves this pointer set, so after a release it is the test of m_instances that stops
	// ShatterGeometry.
	m_core = &parts.core;
	m_instances = std::make_unique<Vyn::CShatterInstances>(
	    Vyn::SPrimServices{parts.core, parts.formats, parts.builtins, parts.binder, parts.effects, m_materials, m_keys},
	    registry);
}

void CEntryShatter::SetShatterParams(const Script::CStruct& params)
{
	if (m_instances != nullptr)
		Vyn::SetShatterParams(m_instances->Params(), params);
}

int CEntryShatter::ShatterGeometry(const Vyn::CGeom& geometry)
{
	if (m_instances == nullptr || m_core == nullptr)
		return 0;
	return Vyn::BuildShatterPieces(geometry, *m_instances, m_core->GetDevice(), [this] { return m_random.Rnd(32768); });
}

void CEntryShatter::Update()
{
	if (m_instances != nullptr)
		m_instances->Update(m_timer.GetFrameDelta(), static_cast<float>(m_timer.GetFrameRateSetting()));
}

} // namespace App
