// The node lists' fakes of the render tests: a material for every pass (or for one), a water surface drawn by the
// meshes' draw, a viewport with its camera, and one drawing into a render-target set with its secondary targets.
#pragma once

#include <cstdint>

#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"
#include "render/core/viewport.h"
#include "render/platform/mesh_draw.h"

namespace ListFakes
{

struct Material final : Vyn::IListMaterial
{
	// `onlyPass`: the one set of pass flags it is drawn in (0: every pass).
	explicit Material(uint32_t onlyPass = 0) : onlyPass(onlyPass) {}
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	uint32_t GetFlags() const override { return 0; }
	bool IsTranslucent() const override { return false; }
	bool AcceptsPass(uint32_t passFlags) const override { return onlyPass == 0 || passFlags == onlyPass; }
	uint32_t onlyPass;
};

// A listed mesh drawn by the meshes' draw, as the scene's lists draw theirs.
struct DrawnMesh final : Vyn::IListMesh
{
	DrawnMesh(VynXenon::CMeshDraw& draw, VynXenon::sMesh& mesh, uint32_t flags, const Mth::Vector& centre)
	    : draw(draw), mesh(mesh), flags(flags), centre(centre)
	{
	}
	uint32_t GetFlags() const override { return flags; }
	Mth::Vector GetCentre() const override { return centre; }
	void Draw(Vyn::IListMaterial&, uint32_t passFlags) override { draw.Draw(mesh, passFlags, nullptr); }
	VynXenon::CMeshDraw& draw;
	VynXenon::sMesh& mesh;
	uint32_t flags;
	Mth::Vector centre;
};

struct Viewport final : Vyn::IListViewport
{
	explicit Viewport(uint32_t flags) : camera(screen), flags(flags) { camera.SetFarClip(100.0f); }
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return flags; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	Gfx::SScreenAngles screen;
	mutable Gfx::Camera camera;
	uint32_t flags;
};

// A viewport drawing into a render-target set (made by the test) of the given size, with the set's secondary targets.
struct TargetsViewport final : Vyn::IListViewport
{
	TargetsViewport(Vyn::CRenderTargetSet& set, float width, float height)
	    : camera(screen), set(set), width(width), height(height)
	{
		camera.SetFarClip(100.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return flags; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override { set.Bind(); }
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override { set.Bind(); }
	void GetListRect(float rect[4]) const override
	{
		rect[0] = rect[1] = 0.0f;
		rect[2] = width;
		rect[3] = height;
	}
	bool BindSecondaryTargets() override { return set.BindSecondaryTargets(); }
	Gfx::SScreenAngles screen;
	mutable Gfx::Camera camera;
	Vyn::CRenderTargetSet& set;
	float width;
	float height;
	uint32_t flags = 0;
};

} // namespace ListFakes
