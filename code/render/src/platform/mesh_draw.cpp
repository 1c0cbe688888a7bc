#include "render/platform/mesh_draw.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/light_sets.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"

namespace VynXenon
{
namespace MeshDrawDetail
{
namespace
{

// Colour writes of every channel.
constexpr uint32_t kColourWritesAll = 15;
// Flare material flags: written while the queries are drawn, and for the visible draw.
constexpr uint32_t kFlareQueryFlags = 0xF0;
constexpr uint32_t kFlareFirstQueryBit = 0x10;
constexpr uint32_t kFlareSecondQueryBit = 0x80;
constexpr uint32_t kFlareDrawFlags = 0x90;
// The depth range over which a flare fades out towards the near plane.
constexpr float kFlareFadeEnd = 0.91f;
constexpr float kFlareFadeStart = 0.93f;
constexpr float kFlareFadeScale = 50.0f;

// A material whose settings ask for its own depth drawing: a depth bias word or an alpha reference.
bool HasDepthSettings(const sMaterial& material)
{
	return std::bit_cast<uint32_t>(material.depthBias) != 0 || material.alphaRef != 0;
}

void SetPixelVector(Vyn::CMaterialBinder& binder, uint32_t registerNumber, const float (&value)[4])
{
	binder.GetPasses().SetPixelShaderConstants(registerNumber, value, 1);
}

} // namespace
} // namespace MeshDrawDetail

uint32_t EffectFlags(const sMaterial* material)
{
	return material != nullptr && material->effect != nullptr ? material->effect->flags : 0;
}

bool CMeshDraw::IsDrawnInPass(const sMesh& mesh, uint32_t passFlags, const sMaterial* material)
{
	const sMaterial* used = material != nullptr ? material : mesh.material;
	return !((passFlags & kPassForced) == 0 && (passFlags & kPassSkipsEffectFlag) != 0 &&
	         (EffectFlags(used) & kEffectSkippedInPass) != 0);
}

void CMeshDraw::Draw(sMesh& mesh, uint32_t passFlags, sMaterial* material, Vyn::CTexDict* context)
{
	if (!mesh.IsDrawable())
		return;
	m_context = context;
	sMaterial* used = material != nullptr ? material : mesh.material;
	if (passFlags & kPassDepthOnly)
		DrawDepth(mesh, used);
	else if (passFlags & kPassShadow)
		DrawShadow(mesh, passFlags, used);
	else if (passFlags & kPassDepthVariant)
		DrawDepthVariant(mesh, used);
	else if (passFlags & kPassCurrent)
	{
		// The technique that is current was bound before this mesh's world transform was set: its world matrices
		// go out again.
		m_services.binder.GetPasses().RebindTechniqueGlobals();
		DrawCurrent(mesh, passFlags);
	}
	else if (EffectFlags(used) & kEffectFlare)
		DrawFlare(mesh, used);
	else
		DrawWithMaterial(mesh, used);
}

void CMeshDraw::SetStreams(const sMesh& mesh)
{
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	if (m_skinning != nullptr)
	{
		// Every skinned mesh of a frame has its own range of the one skinning buffer, so the range's offset holds
		// in every pass (at 0 a second skinned mesh would draw the first one's vertices).
		device.SetStreamSource(0, m_skinning->buffer, m_skinning->byteOffset, m_skinning->stride);
		device.SetStreamSource(1, mesh.vertexBuffers[0], 0, mesh.stride);
		return;
	}
	device.SetStreamSource(0, mesh.vertexBuffers[0], 0, mesh.stride);
	device.SetStreamSource(1, {}, 0, 0);
}

void CMeshDraw::DrawMesh(const sMesh& mesh)
{
	const uint32_t primitives = PrimitiveCount(mesh.primitiveType, mesh.indexCount);
	if (!mesh.IsDrawable() || primitives == 0)
		return;
	m_services.core.SetVertexDeclaration(mesh.declaration);
	SetStreams(mesh);
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	device.SetIndices(mesh.indexBuffer);
	device.DrawIndexedPrimitive(mesh.primitiveType, 0, 0, mesh.vertexCount, 0, primitives);
}

void CMeshDraw::BindMaterial(sMaterial& material)
{
	m_services.binder.BindForMesh(material, m_context, Vyn::EMeshBind::Pass);
}

void CMeshDraw::DrawCurrent(sMesh& mesh, uint32_t passFlags)
{
	if ((passFlags & (kPassBindOwnMaterial | kPassDepthOnly)) == (kPassBindOwnMaterial | kPassDepthOnly) &&
	    mesh.material != nullptr)
	{
		BindMaterial(*mesh.material);
		// Vertex boolean b0 off, the other three kept.
		Host::IGraphicsDevice& device = m_services.core.GetDevice();
		float booleans[4] = {};
		device.GetVertexShaderConstantF(kVertexBooleanRegister, booleans);
		booleans[0] = 0.0f;
		device.SetVertexShaderConstantF(kVertexBooleanRegister, booleans);
	}
	Vyn::CRenderCore& core = m_services.core;
	bool depthChanged = false;
	uint32_t previousDepthTest = 0;
	if ((passFlags & kPassNoDepthTest) != 0 && (mesh.flags & kMeshDrawFlag) != 0)
	{
		previousDepthTest = core.GetShadow().renderStates[Host::kRsZFunc];
		core.SetRenderState(Host::kRsZFunc, Host::kCmpAlways);
		depthChanged = true;
		if (mesh.pointList != nullptr)
		{
			const float alpha = static_cast<float>(mesh.pointList->alpha) / 255.0f;
			MeshDrawDetail::SetPixelVector(m_services.binder, 0, {alpha, alpha, alpha, alpha});
		}
	}
	DrawMesh(mesh);
	if (depthChanged)
		core.SetRenderState(Host::kRsZFunc, previousDepthTest);
}

void CMeshDraw::DrawDepth(sMesh& mesh, const sMaterial* material)
{
	if (material != nullptr && MeshDrawDetail::HasDepthSettings(*material))
		return;
	m_services.builtins.SetBuiltinShader(kBuiltinDepthOnly);
	DrawMesh(mesh);
}

void CMeshDraw::DrawDepthVariant(sMesh& mesh, sMaterial* material)
{
	if (material != nullptr && MeshDrawDetail::HasDepthSettings(*material))
	{
		// The material's own depth variant, with its constants.
		m_services.binder.BindForMesh(*material, m_context, Vyn::EMeshBind::DepthVariant);
	}
	else
		m_services.builtins.SetBuiltinShader(kBuiltinDepthOnly);
	DrawMesh(mesh);
}

void CMeshDraw::DrawShadow(sMesh& mesh, uint32_t passFlags, sMaterial* material)
{
	if (m_surfaceMask != nullptr && (passFlags & kPassDepthVariant) == 0)
	{
		const bool withMaterial = material != nullptr && (EffectFlags(material) & kEffectShadowWithMaterial) != 0;
		m_surfaceMask->BeginSurface(withMaterial ? material : nullptr);
		DrawCurrent(mesh, passFlags);
		return;
	}
	if (material != nullptr && (EffectFlags(material) & kEffectShadowWithMaterial) != 0)
	{
		m_services.binder.BindForMesh(*material, m_context, Vyn::EMeshBind::ShadowMap);
	}
	else
	{
		m_services.builtins.SetBuiltinShader(kBuiltinDepthOnly);
		// The plain depth shader has no texture to test: the map's cull and biases of the material's sides only.
		if (material != nullptr)
			m_services.binder.ApplyShadowMapStates(*material);
		m_services.core.SetRenderState(Host::kRsAlphaTestEnable, 0);
	}
	DrawCurrent(mesh, passFlags);
}

void CMeshDraw::LightMesh(const sMesh& mesh)
{
	if (m_services.lightSets == nullptr)
		return;
	Vyn::CEffectPassState& passes = m_services.binder.GetPasses();
	if (mesh.lightSet != nullptr)
	{
		const float* sphere = mesh.boundingSphere;
		const Mth::Vector centre =
		    m_services.core.Draw().world.Transform(Mth::Vector(sphere[0], sphere[1], sphere[2], 1.0f));
		const float at[4] = {centre.x, centre.y, centre.z, sphere[3]};
		if (m_services.lightSets->LightForDraw(*mesh.lightSet, at, passes))
			return;
	}
	// No set, or no lights to fill it from: the constants still hold the previous mesh's lights.
	Vyn::WriteNeutralLight(passes);
}

void CMeshDraw::DrawWithMaterial(sMesh& mesh, sMaterial* material)
{
	sMaterial* bound = material != nullptr ? material : mesh.material;
	LightMesh(mesh);
	if (mesh.colourAlpha == 0 || mesh.colourModeA != 0)
	{
		// The binding is whole in one call (the binder reports no further pass): one binding, one draw. A tracked
		// mesh (render tracking switched its query on) counts the pixels this draw covers in its slot A; the count
		// is read a frame late.
		const bool tracked = mesh.queryState != kQueryOff && TakeTrackingSlot(mesh);
		if (bound != nullptr)
			BindMaterial(*bound);
		if (tracked)
			m_services.queries.Begin(mesh.querySlotA);
		DrawMesh(mesh);
		if (tracked)
			m_services.queries.End(mesh.querySlotA);
	}
	if (mesh.colourAlpha == 0)
		return;
	m_services.builtins.SetBuiltinShader(mesh.colourModeB);
	MeshDrawDetail::SetPixelVector(
	    m_services.binder, 0,
	    {mesh.colour[0], mesh.colour[1], mesh.colour[2], static_cast<float>(mesh.colourAlpha) / 255.0f});
	m_services.binder.ApplyBlendMode(mesh.colourModeA);
	m_services.core.SetRenderState(Host::kRsZFunc, Host::kCmpEqual);
	DrawMesh(mesh);
	m_services.binder.GetPasses().SetLastBoundMaterial(nullptr);
}

bool CMeshDraw::TakeTrackingSlot(sMesh& mesh)
{
	COcclusionQueries& queries = m_services.queries;
	queries.Collect(mesh.querySlotA);
	if (mesh.querySlotA == 0)
		mesh.querySlotA = queries.Acquire();
	if (mesh.querySlotA == 0)
		return false;
	mesh.queryState = kQueryHeld;
	return true;
}

void CMeshDraw::DrawFlare(sMesh& mesh, sMaterial* material)
{
	if (material == nullptr)
		return;
	Vyn::CRenderCore& core = m_services.core;
	COcclusionQueries& queries = m_services.queries;
	Vyn::CEffectPassState& passes = m_services.binder.GetPasses();

	// Last frame's counts (a count the device has not answered yet stays as it was).
	queries.Collect(mesh.querySlotA);
	queries.Collect(mesh.querySlotB);
	float visibility[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	bool hidden = false;
	if (mesh.queryState != kQueryOff)
	{
		const float seen = queries.GetPixels(mesh.querySlotA);
		if (seen == 0.0f)
			hidden = true;
		else
			std::fill_n(visibility, 4, std::min(queries.GetPixels(mesh.querySlotB) / seen, kFlareMaxVisibility));
	}
	mesh.queryState = kQueryWanted;

	// The two query draws write neither colour nor stencil.
	if (core.GetShadow().renderStates[Host::kRsColorWriteEnable] != 0)
		core.SetRenderState(Host::kRsColorWriteEnable, 0);
	if (core.GetShadow().renderStates[Host::kRsStencilEnable] != 0)
		core.SetRenderState(Host::kRsStencilEnable, 0);
	material->flags |= MeshDrawDetail::kFlareQueryFlags;
	const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	material->SetParam(kFlareVisibilityParam, ones);
	material->SetParam(kFlareQueryParam, ones);
	mesh.AllocateQuerySlots(queries);

	const auto queried = [&](uint8_t slot)
	{
		const bool counting = mesh.queryState != kQueryOff && mesh.queryState != kQueryWanted;
		if (counting)
			queries.Begin(slot);
		BindMaterial(*material);
		DrawMesh(mesh);
		if (counting)
			queries.End(slot);
	};
	if (queries.IsWanted(mesh.querySlotA) && queries.IsWanted(mesh.querySlotB))
	{
		queried(mesh.querySlotA);
		material->flags =
		    (material->flags & ~MeshDrawDetail::kFlareFirstQueryBit) | MeshDrawDetail::kFlareSecondQueryBit;
		passes.SetLastBoundMaterial(nullptr);
		queried(mesh.querySlotB);
	}
	core.SetRenderState(Host::kRsColorWriteEnable, MeshDrawDetail::kColourWritesAll);

	float switchValue[4] = {};
	if (material->GetParam(kFlareSwitchParam, switchValue) && switchValue[3] <= 0.0f)
		std::fill_n(visibility, 4, 0.0f);

	// Depth fade: a flare that reaches the near plane fades out and then goes.
	const Mth::Matrix& viewProjection = core.Draw().viewProjection;
	const float* sphere = mesh.boundingSphere;
	float along[2] = {};
	for (int column = 0; column < 2; ++column)
		for (int i = 0; i < 4; ++i)
			along[column] += sphere[i] * viewProjection[i][2 + column];
	const float depth = along[1] != 0.0f ? along[0] / along[1] : 0.0f;
	if (depth > 1.0f || depth <= MeshDrawDetail::kFlareFadeEnd)
		hidden = true;
	else if (depth < MeshDrawDetail::kFlareFadeStart)
	{
		const float fade = std::sqrt((depth - MeshDrawDetail::kFlareFadeEnd) * MeshDrawDetail::kFlareFadeScale);
		for (float& component : visibility)
			component *= fade;
	}

	material->flags |= MeshDrawDetail::kFlareDrawFlags;
	passes.SetLastBoundMaterial(nullptr);
	const float zeros[4] = {};
	material->SetParam(kFlareQueryParam, zeros);
	material->SetParam(kFlareVisibilityParam, visibility);
	if (!hidden)
	{
		BindMaterial(*material);
		DrawMesh(mesh);
	}
	passes.SetLastBoundMaterial(nullptr);
}

} // namespace VynXenon
