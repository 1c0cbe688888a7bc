// The frame's particle vertex buffer, the per-viewport snapshots and their draw.
#include "render/particles/particle_render.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/camera.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_globals.h"
#include "render/core/frame_controller.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/core/ripple_map.h"
#include "render/core/viewport.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_quick_material.h"
#include "render/particles/particle_spline.h"
#include "render/particles/particle_spline_manager.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/fx_material.h"
#include "render/platform/light_sets.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/texture.h"
#include "render/weather/weather_rain.h"

namespace Vyn
{

using namespace Crc::literals;

namespace ParticleRenderDetail
{

// The world techniques the snapshots draw with: coloured, and coloured times texture 0.
constexpr uint32_t kBuiltinWorldColour = 0x11;
constexpr uint32_t kBuiltinWorldTextured = 0x13;

// Position (x, y, z; w carries the width and is not read), colour and texture coordinate.
constexpr Host::VertexElement kElements[] = {
    {0, 0, Host::kDeclFloat3, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclColor, 0, Host::kUsageColor, 0},
    {0, 20, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};
// The same, then the lit vertices' lighting block: the quad's three axes as texture coordinates 1-3.
constexpr Host::VertexElement kLitElements[] = {
    {0, 0, Host::kDeclFloat3, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclColor, 0, Host::kUsageColor, 0},
    {0, 20, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    {0, 28, Host::kDeclFloat4, 0, Host::kUsageTexCoord, 1},
    {0, 44, Host::kDeclFloat4, 0, Host::kUsageTexCoord, 2},
    {0, 60, Host::kDeclFloat4, 0, Host::kUsageTexCoord, 3},
    Host::kDeclEnd,
};

// A viewport that draws a shadow map.
constexpr uint32_t kShadowViewportFlag = 0x40;
// The viewports whose lists get no particle (nor rain): shadow maps, child viewports and prepasses.
constexpr uint32_t kNoParticleViewports = kShadowViewportFlag | kViewportChildEntry | kViewportPrepass;

// The pixel registers where the quick materials read their soft-edge and burn values.
constexpr uint32_t kUnlitSoftEdgeRegister = 1;
constexpr uint32_t kLitSoftEdgeRegister = 7;
// The pixel register of the colour multiplier in the pass of the materials with their own blend states.
constexpr uint32_t kColourMultiplierRegister = 3;

} // namespace ParticleRenderDetail

bool ParticlePassesRenderFlags(uint32_t passFlags, const sParticleMaterialDesc& description, const CEffect* effect)
{
	if ((passFlags & kPassForced) != 0)
		return true;
	// Particles draw in the world passes only: not in shadow, depth-only or screen-space passes.
	if ((passFlags & (kPassShadow | kPassDepthOnly | kPassOverlay)) != 0)
		return false;
	if (effect == nullptr)
		return true;
	if ((passFlags & kPassOwnBlendStates) != 0)
		return description.blendStates;
	if ((passFlags & kPassOwnMaterialList) != 0)
		return (effect->flags & kEffectFlagSoftEdge) != 0;
	if ((passFlags & kPassLateEffects) != 0)
		return (effect->flags & kEffectFlagLatePass) != 0;
	return true;
}

// ---- The vertex buffer

void CParticleVertexBuffer::Create()
{
	Release();
	m_buffer = m_device.CreateVertexBuffer(kParticleVertexBufferBytes, Host::kUsageDynamic | Host::kUsageWriteOnly,
	                                       Host::Pool::Default);
	m_cursor = 0;
}

void CParticleVertexBuffer::Release()
{
	Unlock();
	if (m_buffer)
		m_device.Release(m_buffer);
	m_buffer = {};
	m_cursor = 0;
}

uint8_t* CParticleVertexBuffer::Reserve(uint32_t bytes, uint32_t& offset)
{
	if (!m_buffer || bytes == 0 || bytes > kParticleVertexBufferBytes)
		return nullptr;
	if (m_locked == nullptr)
	{
		m_locked = m_device.Lock(m_buffer, 0, kParticleVertexBufferBytes, Host::kLockDiscard);
		m_cursor = 0;
		if (m_locked == nullptr)
			return nullptr;
	}
	else if (m_cursor + bytes >= kParticleVertexBufferBytes)
		m_cursor = 0; // writing starts again at the beginning within the frame
	offset = m_cursor;
	m_cursor += bytes;
	return m_locked + offset;
}

void CParticleVertexBuffer::Unlock()
{
	if (m_locked == nullptr)
		return;
	m_device.Unlock(m_buffer);
	m_locked = nullptr;
}

// ---- The renderer

CParticleRenderer::CParticleRenderer(const SParticleRenderServices& services)
    : m_services(services), m_vertices(services.core.GetDevice())
{
}

CParticleRenderer::~CParticleRenderer() { ReleaseDeviceObjects(); }

void CParticleRenderer::CreateDeviceObjects()
{
	m_vertices.Create();
	if (!m_declaration)
		m_declaration = m_services.core.GetDevice().CreateVertexDeclaration(ParticleRenderDetail::kElements);
	if (!m_litDeclaration)
		m_litDeclaration = m_services.core.GetDevice().CreateVertexDeclaration(ParticleRenderDetail::kLitElements);
}

void CParticleRenderer::ReleaseDeviceObjects()
{
	m_vertices.Release();
	if (m_declaration)
		m_services.core.GetDevice().Release(m_declaration);
	if (m_litDeclaration)
		m_services.core.GetDevice().Release(m_litDeclaration);
	m_declaration = {};
	m_litDeclaration = {};
}

void CParticleRenderer::SubmitParticles()
{
	CNodeListManager& lists = m_services.lists;
	// The ripple map follows the camera of the viewport that asks for it, in every frame built, drawn or not, so that
	// the water a frame shows does not depend on which frames before it were drawn. The camera looks down its
	// negative z; its matrix is the orientation alone, its position its own.
	// The rain advances in a frame that has a viewport flagged for the weather while the rain is on, drawn or not, for
	// the same reason.
	CWeatherRain* rain = m_services.rain;
	for (const SViewportFrame* frame = lists.GetBuildList(); frame != nullptr; frame = frame->next)
	{
		if (frame->viewport == nullptr || frame->camera == nullptr)
			continue;
		if (rain != nullptr && (frame->flags & kViewportWeather) != 0 && rain->Params().enabled)
			rain->AskToAdvance();
		if (m_services.ripples == nullptr || (frame->flags & kViewportRippleMap) == 0)
			continue;
		const Mth::Matrix& camera = frame->camera->GetMatrix();
		m_services.ripples->SetView(frame->camera->GetPos(), {-camera[2].x, -camera[2].y, -camera[2].z, 0.0f});
	}
	if (m_services.frames != nullptr && m_services.frames->IsDrawSkipped())
	{
		m_lastCount = 0;
		return;
	}
	const SViewportFrame* before = lists.GetCurrentBuild();
	for (const SViewportFrame* frame = lists.GetBuildList(); frame != nullptr; frame = frame->next)
	{
		if (frame->viewport == nullptr || frame->camera == nullptr)
			continue;
		lists.SetCurrentBuild(frame);
		SubmitViewport(*frame);
	}
	lists.SetCurrentBuild(before);
}

void CParticleRenderer::SubmitViewport(const SViewportFrame& frame)
{
	CNodeListManager& lists = m_services.lists;
	m_lastCount = 0;
	m_lastSplineCount = 0;
	// Particles are drawn in the views of the world only: not in a prepass or a child viewport (a shadow map's passes
	// draw no particle, but the pass of its list 4 would draw the soft-edge ones into it).
	if ((frame.flags & ParticleRenderDetail::kNoParticleViewports) != 0)
		return;
	// The view matrix whose columns 0, 1, 2 are the camera's right, up and forward axes.
	const Mth::Matrix& camera = frame.camera->GetMatrix();
	Mth::Matrix view;
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 3; ++column)
			view[row][column] = camera[column][row];
	SubmitSplines(view);
	SubmitRain(frame, camera);

	const std::vector<CParticle*>& systems = m_services.manager.Systems();
	if (systems.empty())
		return;
	// The job's array of mesh records comes from the frame's particle buffer, like the snapshots.
	auto** meshes = static_cast<SFlexMeshSnapshot**>(lists.AllocParticle(
	    static_cast<uint32_t>(sizeof(SFlexMeshSnapshot*)) * kMaxParticleSnapshots, alignof(SFlexMeshSnapshot*)));
	if (meshes == nullptr)
		return;
	CSnapshot** listed = m_listed;

	uint32_t count = 0;
	for (CParticle* system : systems)
	{
		if (count >= kMaxParticleSnapshots)
			break;
		if (system == nullptr || !system->active || system->live <= 0 || system->updateInProgress)
			continue;
		system->drawnThisFrame = true;
		void* memory = lists.AllocParticle(sizeof(CSnapshot), alignof(CSnapshot));
		if (memory == nullptr)
			break;
		auto* snapshot = new (memory) CSnapshot(*this, *system);
		snapshot->mesh.view = view;
		if (system->material != 0 && m_services.sceneMaterials != nullptr && m_services.binder != nullptr)
			if (const VynXenon::sMaterial* scene = m_services.sceneMaterials->FindMaterial(system->material))
			{
				snapshot->material = CloneMaterial(*scene);
				if (snapshot->material == nullptr)
					continue;
				// A scene material is lit: the mesh job writes the lighting block.
				system->litVertices = true;
			}
		const uint32_t mainBytes = MainVertexBytes(*system);
		const uint32_t trailBytes = TrailVertexBytes(*system);
		snapshot->mesh.main = m_vertices.Reserve(mainBytes, snapshot->mainOffset);
		if (snapshot->mesh.main == nullptr)
			continue;
		if (trailBytes != 0)
			snapshot->mesh.trail = m_vertices.Reserve(trailBytes, snapshot->trailOffset);
		snapshot->stride = system->litVertices ? kParticleLitVertexBytes : kParticleVertexBytes;
		system->viewMatrix = view;
		snapshot->m_blend = ParticleBlend(system->materialDesc.blend);
		snapshot->colourMultiplier = system->colourMultiplier;
		snapshot->alphaReference = static_cast<uint32_t>(std::clamp(system->materialDesc.alphaReference, 0, 255));
		const uint32_t textureName =
		    system->materialDesc.diffuseTexture != 0 ? system->materialDesc.diffuseTexture : system->material;
		if (textureName != 0 && snapshot->material == nullptr)
			if (CTexture* texture = m_services.assets.FindImageTexture(textureName))
				snapshot->texture = texture->GetDeviceTexture();
		FindLitMaps(*snapshot, system->materialDesc);
		if (snapshot->material != nullptr)
			snapshot->recordTexture = FindRecordTexture(system->materialDesc.normalMap);
		const Mth::Vector centre = (system->boxMin + system->boxMax) * 0.5f;
		snapshot->m_centre = system->space == kSpaceWorld ? centre : centre + system->emitterPosition;
		const Mth::Vector half = (system->boxMax - system->boxMin) * 0.5f;
		snapshot->radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
		const sParticleMaterialDesc& description = system->materialDesc;
		snapshot->description = description;
		const SQuickMaterialChoice choice = ChooseQuickMaterial(description);
		snapshot->effect = snapshot->material != nullptr ? const_cast<CEffect*>(snapshot->material->effect)
		                                                 : m_services.quickMaterials.GetEffect(choice);
		snapshot->lit = snapshot->material != nullptr || choice.lit;
		snapshot->softEdge = description.softEdge ? description.softEdgeValue : 0.0f;
		snapshot->burn = description.burn ? description.burnValue : 0.0f;
		if (description.burn)
			snapshot->m_blend = {snapshot->m_blend.code, Host::kBlendOne, Host::kBlendOpAdd, Host::kBlendInvSrcAlpha};
		listed[count] = snapshot;
		meshes[count++] = &snapshot->mesh;
	}
	// With the engine's job switch on the meshes are built by one job, else each at once.
	if (m_services.manager.UpdateJobsOn())
		SubmitMeshJob(meshes, count);
	else
		for (uint32_t k = 0; k < count; ++k)
			UpdateMesh(*meshes[k]);
	for (uint32_t k = 0; k < count; ++k)
	{
		CSnapshot* snapshot = listed[k];
		if (snapshot->mesh.quads > 0 || snapshot->mesh.billboardQuads > 0)
			lists.AddParticle(*snapshot, kEntryParticleSystem);
	}
	m_lastCount = count;
}

void CParticleRenderer::SubmitSplines(const Mth::Matrix& view)
{
	if (m_services.splines == nullptr)
		return;
	CNodeListManager& lists = m_services.lists;
	// The job's work array comes from the frame's particle buffer, like the snapshots.
	auto* work = static_cast<SSplineMeshWork*>(lists.AllocParticle(
	    static_cast<uint32_t>(sizeof(SSplineMeshWork)) * kMaxSplineSnapshots, alignof(SSplineMeshWork)));
	if (work == nullptr)
		return;
	CSnapshot** listed = m_listedSplines;
	uint32_t count = 0;
	for (CNewParticle* system : m_services.splines->Systems())
	{
		if (count >= kMaxSplineSnapshots)
			break;
		const sSplineParticleParams& params = system->params;
		if (params.suspended || params.hidden || system->quadCapacity <= 0)
			continue;
		void* memory = lists.AllocParticle(sizeof(CSnapshot), alignof(CSnapshot));
		if (memory == nullptr)
			break;
		auto* snapshot = new (memory) CSnapshot(*this);
		if (params.material != 0 && m_services.sceneMaterials != nullptr && m_services.binder != nullptr)
			if (const VynXenon::sMaterial* scene = m_services.sceneMaterials->FindMaterial(params.material))
			{
				snapshot->material = CloneMaterial(*scene);
				if (snapshot->material == nullptr)
					continue;
			}
		const SQuickMaterialChoice choice = ChooseQuickMaterial(params.materialDesc);
		system->lit = snapshot->material != nullptr || choice.lit;
		snapshot->stride = system->lit ? kParticleLitVertexBytes : kParticleVertexBytes;
		const uint32_t bytes = static_cast<uint32_t>(system->quadCapacity) * 6u * snapshot->stride;
		uint8_t* vertices = m_vertices.Reserve(bytes, snapshot->mainOffset);
		if (vertices == nullptr)
			continue;
		work[count] = {.system = system, .vertices = vertices, .view = &view};
		listed[count++] = snapshot;
		snapshot->m_blend = ParticleBlend(params.materialDesc.blend);
		// The system's colour multiplier is in its vertex colours already.
		snapshot->colourMultiplier = {255.0f, 255.0f, 255.0f, 255.0f};
		snapshot->alphaReference = static_cast<uint32_t>(std::clamp(params.materialDesc.alphaReference, 0, 255));
		const uint32_t textureName = params.materialDesc.diffuseTexture;
		if (textureName != 0 && snapshot->material == nullptr)
			if (CTexture* texture = m_services.assets.FindImageTexture(textureName))
				snapshot->texture = texture->GetDeviceTexture();
		FindLitMaps(*snapshot, params.materialDesc);
		snapshot->recordTexture = FindRecordTexture(params.materialDesc.normalMap);
		// The bounds are in the knots' space, which the system's matrix places.
		const Mth::Matrix& m = params.matrix;
		const Mth::Vector& c = system->sphere;
		snapshot->m_centre = {m[0].x * c.x + m[1].x * c.y + m[2].x * c.z + m[3].x,
		                      m[0].y * c.x + m[1].y * c.y + m[2].y * c.z + m[3].y,
		                      m[0].z * c.x + m[1].z * c.y + m[2].z * c.z + m[3].z, 1.0f};
		snapshot->radius = c.w;
		snapshot->description = params.materialDesc;
		snapshot->effect = snapshot->material != nullptr ? const_cast<CEffect*>(snapshot->material->effect)
		                                                 : m_services.quickMaterials.GetEffect(choice);
		snapshot->lit = system->lit;
		snapshot->softEdge = params.materialDesc.softEdge ? params.materialDesc.softEdgeValue : 0.0f;
		snapshot->burn = params.materialDesc.burn ? params.materialDesc.burnValue : 0.0f;
		if (params.materialDesc.burn)
			snapshot->m_blend = {snapshot->m_blend.code, Host::kBlendOne, Host::kBlendOpAdd, Host::kBlendInvSrcAlpha};
	}
	if (m_services.manager.UpdateJobsOn())
		SubmitSplineMeshJob(work, count);
	else
		for (uint32_t k = 0; k < count; ++k)
			work[k].system->UpdateMesh(work[k].vertices, *work[k].view);
	for (uint32_t k = 0; k < count; ++k)
	{
		CSnapshot* snapshot = listed[k];
		snapshot->mesh.quads = work[k].system->quadsWritten;
		if (snapshot->mesh.quads > 0)
			lists.AddParticle(*snapshot, kEntryParticleObject);
	}
	m_lastSplineCount = count;
}

void CParticleRenderer::SubmitRain(const SViewportFrame& frame, const Mth::Matrix& camera)
{
	CWeatherRain* rain = m_services.rain;
	if (rain == nullptr || m_services.weatherRenderer == nullptr || !rain->IsRaining())
		return;
	void* memory = m_services.lists.AllocParticle(sizeof(CRainEntry), alignof(CRainEntry));
	if (memory == nullptr)
		return;
	auto* entry = new (memory) CRainEntry(*this);
	// A viewport flagged for the weather moves the drops by the frame's movement (and makes the height map again
	// when it also has the occlusion flag); any other only draws them.
	rain->MakeView(camera, frame.flags, entry->view);
	const Mth::Vector centre = (rain->GetBoxMin() + rain->GetBoxMax()) * 0.5f;
	entry->m_centre = {centre.x, centre.y, centre.z, 1.0f};
	m_services.lists.AddMesh(*entry, *entry);
	m_services.lists.SetFrameWeather(entry);
}

void CParticleRenderer::CRainEntry::TestOcclusion()
{
	CWeatherRain& rain = *m_owner.m_services.rain;
	m_owner.m_services.weatherRenderer->UploadHeightMap(rain.HeightMap(), rain.HeightMapGeneration());
}

void CParticleRenderer::CRainEntry::Advance()
{
	const SParticleRenderServices& services = m_owner.m_services;
	services.weatherRenderer->UpdateView(view, {.core = services.core,
	                                            .passes = services.passes,
	                                            .materials = services.sceneMaterials,
	                                            .assets = &services.assets});
}

bool CParticleRenderer::CRainEntry::AcceptsPass(uint32_t passFlags) const
{
	// The rain draws in the world passes only: not in shadow, depth-only or screen-space passes.
	return (passFlags & (kPassShadow | kPassDepthOnly | kPassOverlay)) == 0;
}

void CParticleRenderer::CRainEntry::Draw(IListMaterial&, uint32_t passFlags)
{
	if (!AcceptsPass(passFlags))
		return;
	const SParticleRenderServices& services = m_owner.m_services;
	services.weatherRenderer->DrawView(view, {.core = services.core,
	                                          .passes = services.passes,
	                                          .materials = services.sceneMaterials,
	                                          .assets = &services.assets});
	services.weatherRenderer->EndRender();
}

VynXenon::sMaterial* CParticleRenderer::CloneMaterial(const VynXenon::sMaterial& source)
{
	CNodeListManager& lists = m_services.lists;
	void* memory = lists.AllocParticle(sizeof(VynXenon::sMaterial), alignof(VynXenon::sMaterial));
	const auto block = [&](uint32_t registers) -> float*
	{ return registers == 0 ? nullptr : static_cast<float*>(lists.AllocParticle(registers * 16u, 16)); };
	float* constants1 = block(source.constantRegisters1);
	float* constants2 = block(source.constantRegisters2);
	if (memory == nullptr || (source.constantRegisters1 != 0 && constants1 == nullptr) ||
	    (source.constantRegisters2 != 0 && constants2 == nullptr))
	{
		Core::LogOnce(Core::LogChannel::Zub, "particle material copies", Core::LogLevel::Warning,
		              "the frame's particle buffer is full: a system with a scene material is not drawn");
		return nullptr;
	}
	// The copy owns nothing (its constants live in the frame's buffer), so it is never destroyed.
	auto* copy = new (memory) VynXenon::sMaterial;
	copy->CopyInto(source, constants1, constants2);
	copy->flags |= VynXenon::kMaterialNoDepthWrite;
	if (copy->effect != nullptr && (copy->effect->flags & kEffectFlagBurn) != 0)
		copy->blendMode = kBurnBlendCode;
	return copy;
}

void CParticleRenderer::GatherLights(const CSnapshot& snapshot)
{
	// The lights reach the shader with the technique's global parameters, so they are written first.
	CEffectPassState& passes = m_services.passes;
	const float sphere[4] = {snapshot.m_centre.x, snapshot.m_centre.y, snapshot.m_centre.z, snapshot.radius};
	SLightSet* set = m_services.lightSets.AllocLightSet();
	if (set == nullptr || !m_services.lightSets.LightForDraw(*set, sphere, passes))
		WriteNeutralLight(passes);
	if (set != nullptr)
		m_services.lightSets.FreeLightSet(set);
}

void CParticleRenderer::FindLitMaps(CSnapshot& snapshot, const sParticleMaterialDesc& description)
{
	const auto deviceTexture = [&](uint32_t name)
	{
		CTexture* texture = name != 0 && snapshot.material == nullptr && description.lit
		                        ? m_services.assets.FindImageTexture(name)
		                        : nullptr;
		return texture != nullptr ? texture->GetDeviceTexture() : Host::TextureHandle{};
	};
	snapshot.specularTexture = deviceTexture(description.specularTexture);
	snapshot.normalTexture = deviceTexture(description.normalMap);
}

std::optional<Host::TextureHandle> CParticleRenderer::FindRecordTexture(uint32_t name)
{
	CTexture* texture = name != 0 ? m_services.assets.FindImageTexture(name) : nullptr;
	if (texture == nullptr)
		return std::nullopt;
	return texture->GetDeviceTexture();
}

void CParticleRenderer::BindSceneMaterial(const CSnapshot& snapshot, uint32_t passFlags)
{
	GatherLights(snapshot);
	m_services.passes.SetLastBoundMaterial(nullptr);
	Vyn::BindMaterial(*m_services.binder, *snapshot.material, nullptr, passFlags);
	if (snapshot.texture && (passFlags & kDrawSkipMaterial) == 0)
		m_services.core.SetTexture(0, snapshot.texture);
}

void CParticleRenderer::BindMaterial(const CSnapshot& snapshot)
{
	using namespace ParticleRenderDetail;
	const sTechnique* technique = snapshot.effect != nullptr ? snapshot.effect->GetTechnique(0) : nullptr;
	if (technique == nullptr)
	{
		m_services.builtins.SetBuiltinShader(snapshot.texture ? kBuiltinWorldTextured : kBuiltinWorldColour);
		return;
	}
	CEffectPassState& passes = m_services.passes;
	if (snapshot.lit)
		GatherLights(snapshot);
	passes.SetLastBoundMaterial(nullptr);
	passes.BindTechnique(*technique, 0);
	const uint32_t first = snapshot.lit ? kLitSoftEdgeRegister : kUnlitSoftEdgeRegister;
	const float values[8] = {snapshot.softEdge, snapshot.softEdge, snapshot.softEdge, snapshot.softEdge,
	                         snapshot.burn,     snapshot.burn,     snapshot.burn,     snapshot.burn};
	// Pixel constants only: the vertex registers of those numbers hold the technique's matrices.
	m_services.core.GetDevice().SetPixelShaderConstantF(first, values);
}

bool CParticleRenderer::CSnapshot::AcceptsPass(uint32_t passFlags) const
{
	return ParticlePassesRenderFlags(passFlags, description, effect);
}

bool CParticleRenderer::CSnapshot::AnswersPassQuery(uint32_t query) const
{
	// Without an effect the system draws with the world's technique in list 0; every pass would take it.
	return effect != nullptr && ParticlePassesRenderFlags(query, description, effect);
}

float CParticleRenderer::CSnapshot::GetLayer() const { return material != nullptr ? material->sortLayer : 0.0f; }

uint8_t CParticleRenderer::CSnapshot::GetSortPriority() const
{
	const float priority = material != nullptr ? material->sortPriority : 0.0f;
	if (!(priority > 0.0f)) // NaN too
		return 0;
	return priority >= 255.0f ? 255 : static_cast<uint8_t>(priority);
}

uint8_t CParticleRenderer::CSnapshot::GetSortByte() const
{
	if (effect == nullptr)
		return 0;
	const int32_t technique = material != nullptr ? material->technique : 0;
	return technique >= 0 ? effect->GetSortCost(static_cast<uint32_t>(technique)) : 0;
}

void CParticleRenderer::SetupRenderStates(const CSnapshot& snapshot, uint32_t passFlags)
{
	using namespace ParticleRenderDetail;
	CRenderCore& core = m_services.core;
	const sParticleMaterialDesc& description = snapshot.description;
	// In a pass with the current bindings (the secondary-target pass) the pass's blend, alpha-test, depth and stencil
	// states stand: the quick material's are part of its binding, which that pass leaves out.
	if (snapshot.material == nullptr && (passFlags & kPassCurrent) == 0)
	{
		// The quick material's states: its blend and alpha test, no depth writes for blended systems.
		const SParticleBlend& blend = snapshot.m_blend;
		const bool blended = blend.code != 0;
		core.SetRenderState(Host::kRsAlphaBlendEnable, blended ? 1u : 0u);
		core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
		core.SetRenderState(Host::kRsSrcBlend, blend.source);
		core.SetRenderState(Host::kRsBlendOp, blend.operation);
		core.SetRenderState(Host::kRsDestBlend, blend.destination);
		// A description's alpha reference cuts the pixels whose alpha is below it; 0 tests nothing.
		core.SetRenderState(Host::kRsAlphaTestEnable, snapshot.alphaReference != 0 ? 1u : 0u);
		if (snapshot.alphaReference != 0)
			core.SetRenderState(Host::kRsAlphaRef, snapshot.alphaReference);
		core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
		core.SetRenderState(Host::kRsZWriteEnable, blended ? 0u : 1u);
		// Bloom: the system's pixels are marked in the stencil buffer for the bloom to pick up.
		if (description.bloom)
		{
			core.SetRenderState(Host::kRsStencilEnable, 1u);
			core.SetRenderState(Host::kRsStencilWriteMask, 0xffu);
			core.SetRenderState(Host::kRsStencilFunc, Host::kCmpAlways);
			core.SetRenderState(Host::kRsStencilRef, kBloomStencilRef);
			core.SetRenderState(Host::kRsStencilPass, Host::kStencilReplace);
		}
		else if (!description.blendStates)
			core.SetRenderState(Host::kRsStencilEnable, 0u);
	}
	if ((passFlags & kPassParticleTexture) != 0 && snapshot.recordTexture.has_value())
		core.SetTexture(0, *snapshot.recordTexture);
	if (!description.blendStates)
		return;
	if ((passFlags & kPassOwnBlendStates) != 0)
	{
		core.SetRenderState(Host::kRsCullMode, description.twoSided ? Host::kCullNone : Host::kCullCw);
		core.SetRenderState(Host::kRsAlphaTestEnable, snapshot.alphaReference != 0 ? 1u : 0u);
		if (snapshot.alphaReference != 0)
			core.SetRenderState(Host::kRsAlphaRef, snapshot.alphaReference);
		if (description.blend == kNoBlendName)
			core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
		else
		{
			const SParticleBlend blend = ParticleBlend(description.blend);
			core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
			core.SetRenderState(Host::kRsAlphaBlendEnable, 1u);
			core.SetRenderState(Host::kRsSrcBlend, blend.source);
			core.SetRenderState(Host::kRsBlendOp, blend.operation);
			core.SetRenderState(Host::kRsDestBlend, blend.destination);
		}
		core.SetRenderState(Host::kRsStencilEnable, 1u);
		const float multiplier[4] = {snapshot.colourMultiplier.x / 255.0f, snapshot.colourMultiplier.y / 255.0f,
		                             snapshot.colourMultiplier.z / 255.0f, snapshot.colourMultiplier.w / 255.0f};
		core.GetDevice().SetPixelShaderConstantF(kColourMultiplierRegister, multiplier);
		return;
	}
	if (description.blend == "BLEND"_crc)
	{
		core.SetRenderState(Host::kRsAlphaBlendEnable, 1u);
		core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 1u);
		core.SetRenderState(Host::kRsSrcBlend, description.burn ? Host::kBlendOne : Host::kBlendSrcAlpha);
		core.SetRenderState(Host::kRsDestBlend, Host::kBlendInvSrcAlpha);
		core.SetRenderState(Host::kRsBlendOp, Host::kBlendOpAdd);
		core.SetRenderState(Host::kRsSrcBlendAlpha, Host::kBlendOne);
		core.SetRenderState(Host::kRsDestBlendAlpha, Host::kBlendOne);
		core.SetRenderState(Host::kRsBlendOpAlpha, Host::kBlendOpAdd);
	}
}

void CParticleRenderer::CSnapshot::Draw(IListMaterial&, uint32_t passFlags)
{
	using namespace ParticleRenderDetail;
	const int32_t mainQuads = mesh.system != nullptr && mesh.system->systemType == kShapeBillboardsAndTrails
	                              ? mesh.billboardQuads
	                              : mesh.quads;
	const int32_t trailQuads = mesh.trail != nullptr && mesh.billboardQuads >= 0 && mesh.system != nullptr &&
	                                   mesh.system->systemType == kShapeBillboardsAndTrails
	                               ? mesh.quads
	                               : 0;
	if ((mainQuads <= 0 && trailQuads <= 0) || !AcceptsPass(passFlags))
		return;
	CParticleVertexBuffer& vertices = m_owner.m_vertices;
	vertices.Unlock();
	if (!vertices.Handle() || !m_owner.m_declaration)
		return;
	CRenderCore& core = m_owner.m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	core.SetTransform(kTransformWorld, Mth::Matrix());
	// A pass with the current bindings (the secondary targets') keeps its own program and textures.
	if ((passFlags & kPassCurrent) == 0 && material != nullptr)
		m_owner.BindSceneMaterial(*this, passFlags);
	else if ((passFlags & kPassCurrent) == 0)
	{
		m_owner.BindMaterial(*this);
		if (texture)
			core.SetTexture(0, texture);
		if (specularTexture)
			core.SetTexture(1, specularTexture);
		if (normalTexture)
			core.SetTexture(2, normalTexture);
	}
	m_owner.SetupRenderStates(*this, passFlags);
	const bool litLayout = stride == kParticleLitVertexBytes && m_owner.m_litDeclaration;
	core.SetVertexDeclaration(litLayout ? m_owner.m_litDeclaration : m_owner.m_declaration);
	if (mainQuads > 0)
	{
		device.SetStreamSource(0, vertices.Handle(), mainOffset, stride);
		device.DrawPrimitive(Host::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(mainQuads) * 2u);
	}
	if (trailQuads > 0)
	{
		// Trails are always unlit vertices.
		core.SetVertexDeclaration(m_owner.m_declaration);
		device.SetStreamSource(0, vertices.Handle(), trailOffset, kParticleVertexBytes);
		device.DrawPrimitive(Host::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(trailQuads) * 2u);
	}
	// What the draw's states changed goes back. A pass with the current bindings keeps its own states (it restores
	// them itself): only what a description's own blend states set there is undone.
	const bool ownStates = (passFlags & kPassCurrent) == 0;
	if (ownStates)
		core.SetRenderState(Host::kRsZWriteEnable, 1u);
	if (ownStates || description.blendStates)
	{
		core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
		core.SetRenderState(Host::kRsAlphaTestEnable, 0u);
		core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
	}
	if ((ownStates && description.bloom) || description.blendStates)
		core.SetRenderState(Host::kRsStencilEnable, 0u);
}

} // namespace Vyn
