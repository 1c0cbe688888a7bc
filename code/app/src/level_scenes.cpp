#include "app/level_scenes.h"

#include <vector>

#include "core/log_once.h"
#include "core/math.h"
#include "render/core/lights.h"
#include "render/scene/engine.h"
#include "render/scene/geom.h"
#include "render/scene/scene_manager.h"

namespace App
{
namespace LevelScenesDetail
{
namespace
{

void NotBuilt(const char* what)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, "the scenes do not build it");
}

} // namespace

Mth::Matrix RotationOf(const Mth::Vector& angles)
{
	// Row vectors transform as p x M, so turning about x, then y, then z is Rx x Ry x Rz.
	Mth::Matrix x;
	Mth::Matrix y;
	Mth::Matrix z;
	Mth::CreateRotateXMatrix(x, angles.x);
	Mth::CreateRotateYMatrix(y, angles.y);
	Mth::CreateRotateZMatrix(z, angles.z);
	return x * y * z;
}

void Rotate(Vyn::CGeom& geometry, const Mth::Vector& angles)
{
	const Mth::Matrix turn = RotationOf(angles);
	// An instanced geometry turns through its world matrix; a scene sector's own meshes turn their vertices about the
	// scene origin, as scaling them does.
	const Vyn::CPlatGeom* platform = geometry.AsPlatGeom();
	if (platform != nullptr && platform->GetInstance() != nullptr)
	{
		geometry.SetOrientation(turn);
		return;
	}
	Vyn::SGeomStats stats;
	geometry.GetStats(stats, 0, -1);
	std::vector<Mth::Vector> positions(stats.vertices);
	geometry.GetVertexPositions(positions);
	for (Mth::Vector& position : positions)
	{
		position.w = 1.0f;
		position = turn.Transform(position);
	}
	geometry.SetVertexPositions(positions);
}

} // namespace LevelScenesDetail

class CLevelScenes::CLevelSector final : public Obj::ILevelSector
{
public:
	CLevelSector(CLevelScenes& owner, Vyn::CSector& sector) : m_owner(owner), m_sector(sector) {}

	void SetActive(bool active) override { m_sector.SetActive(active); }
	bool IsActive() const override { return m_sector.IsActive(); }
	void SetHasCollision(bool on) override { m_sector.SetHasCollision(on); }
	void SetOccluder(bool) override { LevelScenesDetail::NotBuilt("sector occluders"); }
	void SetTerrain(uint32_t terrain) override { m_sector.SetTerrain(terrain); }
	void SetLook(const Obj::SSectorLook& look) override
	{
		m_sector.SetBlendMode(look.blendMode);
		m_sector.SetBlendCode(look.blendMode);
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
			geometry->SetColor(uint32_t{look.color[0]} | uint32_t{look.color[1]} << 8 | uint32_t{look.color[2]} << 16 |
			                       uint32_t{look.color[3]} << 24,
			                   -1);
	}
	void SetLightGroup(uint32_t group) override { m_sector.SetLightGroup(group); }
	void SetVisible(bool visible) override
	{
		m_sector.SetVisibility(visible ? m_sector.GetVisibility() | 1u : m_sector.GetVisibility() & ~1u);
	}
	void SetColor(uint32_t colour, int mesh) override
	{
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
			geometry->SetColor(colour, mesh);
	}
	void SetRotation(const Mth::Vector& angles) override
	{
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
			LevelScenesDetail::Rotate(*geometry, angles);
	}
	void SetScale(const Mth::Vector& scale) override
	{
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
			geometry->SetScale(scale);
	}
	void SetPosition(const Mth::Vector& pos) override { m_sector.SetPosition(pos); }
	void SetOption(int index, bool on) override { m_sector.SetOption(index, on); }
	void RefreshCollision() override { LevelScenesDetail::NotBuilt("sector collision"); }
	bool Shatter() override
	{
		Vyn::CGeom* geometry = m_sector.GetGeometry();
		if (m_owner.shatter == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "shatter effect",
			                     "there is no engine to draw the pieces; the sector stays whole");
			return false;
		}
		return geometry != nullptr && m_owner.shatter->ShatterGeometry(*geometry) > 0;
	}

	Vyn::CSector& Sector() { return m_sector; }

private:
	CLevelScenes& m_owner;
	Vyn::CSector& m_sector;
};

class CLevelScenes::CLevelScene final : public Obj::ILevelScene
{
public:
	CLevelScene(CLevelScenes& owner, Vyn::CScene& scene) : m_owner(owner), m_scene(scene) {}

	Obj::ILevelSector* GetSector(uint32_t name) override
	{
		Vyn::CSector* sector = m_scene.GetSector(name);
		return sector != nullptr ? &m_owner.Wrap(*sector) : nullptr;
	}
	Obj::ILevelSector* CloneSector(Obj::ILevelSector& master, uint32_t name) override
	{
		auto& source = static_cast<CLevelSector&>(master).Sector();
		const uint32_t fresh = m_owner.engine != nullptr ? m_owner.engine->sNewSectorChecksum() : 0;
		if (m_scene.CloneSector(source.GetName(), nullptr, false, name, fresh) == 0)
			return nullptr;
		return GetSector(name);
	}
	std::span<Obj::SCollisionPieceRecord> CollisionPieces(int) override
	{
		LevelScenesDetail::NotBuilt("collision pieces");
		return {};
	}

private:
	CLevelScenes& m_owner;
	Vyn::CScene& m_scene;
};

CLevelScenes::CLevelScenes() = default;

CLevelScenes::~CLevelScenes() = default;

CLevelScenes::CLevelSector& CLevelScenes::Wrap(Vyn::CSector& sector)
{
	std::unique_ptr<CLevelSector>& held = m_sectors[&sector];
	if (held == nullptr)
		held = std::make_unique<CLevelSector>(*this, sector);
	return *held;
}

int CLevelScenes::SceneCount() const { return scenes != nullptr ? static_cast<int>(scenes->GetScenes().size()) : 0; }

Obj::ILevelScene* CLevelScenes::GetScene(int index)
{
	if (scenes == nullptr || index < 0 || index >= SceneCount())
		return nullptr;
	Vyn::CScene* scene = scenes->GetScenes()[static_cast<size_t>(index)];
	std::unique_ptr<CLevelScene>& held = m_scenes[scene];
	if (held == nullptr)
		held = std::make_unique<CLevelScene>(*this, *scene);
	return held.get();
}

void CLevelScenes::SetMeshActive(uint32_t name, bool active)
{
	if (engine != nullptr)
		engine->sSetMeshActive(name, active);
}

bool CLevelScenes::AddOccluder(const Script::CStruct* node)
{
	return engine != nullptr && engine->sAddOccluderFromNode(node);
}

bool CLevelScenes::CreateLevelLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
                                    const Mth::Vector& position)
{
	if (lights == nullptr)
		return false;
	return lights->CreateLight(node, {name, createdAtStart, {position.x, position.y, position.z}}) != nullptr;
}

uint32_t CLevelScenes::DefaultLightGroup() const { return lights != nullptr ? lights->GetDefaultModelGroup() : 0; }

void CLevelScenes::SetShatterParams(const Script::CStruct& params)
{
	if (shatter != nullptr)
		shatter->SetShatterParams(params);
}

bool CLevelScenes::KillLevelLight(uint32_t name) { return lights != nullptr && lights->KillLightById(name); }

} // namespace App
