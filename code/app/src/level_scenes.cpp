#include "app/level_scenes.h"

#include <array>
#include <vector>

#include "core/log.h"
#include "core/log_once.h"
#include "core/math.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/scene_collision.h"
#include "render/core/lights.h"
#include "render/platform/occluder_quad.h"
#include "render/scene/engine.h"
#include "render/scene/geom.h"
#include "render/scene/scene_manager.h"

namespace App
{
namespace LevelScenesDetail
{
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

bool IsInstanced(const Vyn::CGeom& geometry)
{
	const Vyn::CPlatGeom* platform = geometry.AsPlatGeom();
	return platform != nullptr && platform->GetInstance() != nullptr;
}

// A scene sector's own meshes: every vertex p becomes p x `transform`.
void TransformVertices(Vyn::CGeom& geometry, const Mth::Matrix& transform)
{
	Vyn::SGeomStats stats;
	geometry.GetStats(stats, 0, -1);
	std::vector<Mth::Vector> positions(stats.vertices);
	geometry.GetVertexPositions(positions);
	for (Mth::Vector& position : positions)
	{
		position.w = 1.0f;
		position = transform.Transform(position);
	}
	geometry.SetVertexPositions(positions);
}

void Rotate(Vyn::CGeom& geometry, const Mth::Vector& angles)
{
	const Mth::Matrix turn = RotationOf(angles);
	// An instanced geometry turns through its world matrix; a scene sector's own meshes turn their vertices about the
	// scene origin, as scaling them does.
	if (IsInstanced(geometry))
	{
		geometry.SetOrientation(turn);
		return;
	}
	TransformVertices(geometry, turn);
}

std::array<Mth::Vector, 4> OccluderQuadOf(const Vyn::SGeomBox& box)
{
	// The box's thinnest axis is the quad's normal; the quad spans the other two at the middle of that one.
	const Mth::Vector size = box.maximum - box.minimum;
	int normal = 0;
	for (int axis = 1; axis < 3; ++axis)
	{
		if (size[axis] < size[normal])
			normal = axis;
	}
	const int u = (normal + 1) % 3;
	const int v = (normal + 2) % 3;
	const float middle = 0.5f * (box.minimum[normal] + box.maximum[normal]);
	std::array<Mth::Vector, 4> corners;
	for (int i = 0; i < 4; ++i)
	{
		Mth::Vector& corner = corners[static_cast<size_t>(i)];
		corner = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		corner[normal] = middle;
		corner[u] = (i & 1) != 0 ? box.maximum[u] : box.minimum[u];
		corner[v] = (i & 2) != 0 ? box.maximum[v] : box.minimum[v];
	}
	return corners;
}

} // namespace LevelScenesDetail

class CLevelScenes::CLevelSector final : public Obj::ILevelSector
{
public:
	CLevelSector(CLevelScenes& owner, Vyn::CSector& sector) : m_owner(owner), m_sector(sector) {}

	void SetActive(bool active) override { m_sector.SetActive(active); }
	bool IsActive() const override { return m_sector.IsActive(); }
	void SetHasCollision(bool on) override { m_sector.SetHasCollision(on); }
	void SetOccluder(bool on) override
	{
		const uint32_t name = m_sector.GetName();
		if (!on)
		{
			m_owner.SetMeshActive(name, false);
			return;
		}
		if (m_owner.engine == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "sector occluders",
			                     "there is no engine to hold the quads");
			return;
		}
		const Vyn::SGeomBox box = m_sector.GetBoundingBox();
		if (box.minimum.x > box.maximum.x)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "level geometry %08X: an occluder sector without geometry or collision has no shape; no "
			          "occluder is made",
			          name);
			return;
		}
		const std::array<Mth::Vector, 4> corners = LevelScenesDetail::OccluderQuadOf(box);
		if (!m_owner.engine->sAddOccluder(static_cast<int>(Vyn::kOccluderKindQuad), corners.data(), name))
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "level geometry %08X: the engine took no occluder quad for the sector", name);
	}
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
		m_shape = m_shape * LevelScenesDetail::RotationOf(angles);
		m_shapeChanged = true;
	}
	void SetScale(const Mth::Vector& scale) override
	{
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
			geometry->SetScale(scale);
		for (int row = 0; row < 3; ++row)
		{
			for (int column = 0; column < 3; ++column)
				m_shape.row[row][column] *= scale[column];
		}
		m_shapeChanged = true;
	}
	void SetPosition(const Mth::Vector& pos) override
	{
		// The collision body stands at the position; an instanced geometry moves through its world matrix and a
		// scene sector's own meshes by the step from where they were put last.
		m_sector.SetPosition(pos);
		if (Vyn::CGeom* geometry = m_sector.GetGeometry())
		{
			if (LevelScenesDetail::IsInstanced(*geometry))
				geometry->SetPosition(pos);
			else if (pos.x != m_placed.x || pos.y != m_placed.y || pos.z != m_placed.z)
			{
				Mth::Matrix step;
				step.row[3] = Mth::Vector(pos.x - m_placed.x, pos.y - m_placed.y, pos.z - m_placed.z, 1.0f);
				LevelScenesDetail::TransformVertices(*geometry, step);
			}
		}
		m_placed = Mth::Vector(pos.x, pos.y, pos.z, 1.0f);
		m_positioned = true;
	}
	void SetOption(int index, bool on) override { m_sector.SetOption(index, on); }
	void RefreshCollision() override;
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

	// This sector was just cloned from the sector `master` of its scene: its collision is made from the master's.
	void ClonedFrom(uint32_t master)
	{
		m_master = master;
		m_cloneName = m_sector.GetName();
		m_shape = Mth::Matrix();
		m_shapeChanged = true;
		m_placed = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		m_positioned = false;
	}

	Vyn::CSector& Sector() { return m_sector; }

private:
	CLevelScenes& m_owner;
	Vyn::CSector& m_sector;
	// The sector this one is a clone of (0: not a clone made here) and the name the clone had then: a wrapper kept
	// for a sector that went with its scene and whose memory holds another sector now is no clone.
	uint32_t m_master = 0;
	uint32_t m_cloneName = 0;
	// The turns and scales given since the clone was made, applied to the master's collision.
	Mth::Matrix m_shape;
	bool m_shapeChanged = false;
	// The last position given, where the meshes of a scene sector were moved to.
	Mth::Vector m_placed{0.0f, 0.0f, 0.0f, 1.0f};
	bool m_positioned = false;
};

void CLevelScenes::CLevelSector::RefreshCollision()
{
	const uint32_t name = m_sector.GetName();
	// The master is looked for in the loaded scene that holds this sector.
	Vyn::CSector* master = nullptr;
	if (m_master != 0 && m_cloneName == name && m_owner.scenes != nullptr)
	{
		for (Vyn::CScene* scene : m_owner.scenes->GetScenes())
		{
			if (scene->GetSector(name) == &m_sector)
			{
				master = scene->GetSector(m_master);
				break;
			}
		}
	}
	const auto* source =
	    master != nullptr ? dynamic_cast<const Phys::CSectorCollision*>(master->GetCollision()) : nullptr;
	if (source != nullptr && (m_sector.GetCollision() == nullptr || m_shapeChanged))
	{
		Host::PhysicsWorld* world = m_owner.physics != nullptr ? m_owner.physics->GetWorld() : nullptr;
		if (world == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "the physics world",
			                     "cloned level geometry has no collision");
			return;
		}
		std::unique_ptr<Phys::CSectorCollision> made = source->CloneTransformed(name, m_shape);
		if (made == nullptr || !made->AddToWorld(*world))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "level geometry %08X: no collision could be made from its master %08X", name, m_master);
			return;
		}
		m_sector.SetCollision(std::move(made));
		m_sector.SetFlags(Vyn::kSectorBodyAdded);
		m_shapeChanged = false;
	}
	// The collision follows the sector: on while it is shown, at its position.
	if (Vyn::ISectorCollision* collision = m_sector.GetCollision())
	{
		collision->SetActive(m_sector.IsActive());
		if (m_positioned)
			m_sector.SetPosition(m_placed);
	}
}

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
		Vyn::CSector* clone = m_scene.GetSector(name);
		if (clone == nullptr)
			return nullptr;
		CLevelSector& wrapped = m_owner.Wrap(*clone);
		wrapped.ClonedFrom(source.GetName());
		return &wrapped;
	}
	std::span<Obj::SCollisionPieceRecord> CollisionPieces(int table) override
	{
		return m_scene.GetCollisionPieces(table);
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
