// What the physics suite's tests give the world manager: a frame and a clock they set, settings from a table, and
// small helpers that make shapes, bodies and mesh floors.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gel/physics/physics_manager.h"
#include "gel/physics/physics_services.h"
#include "gel/physics/storage_mesh_shape.h"
#include "host/physics.h"

namespace PhysicsFakes
{

class CFrame final : public Phys::IPhysicsFrame
{
public:
	float GetFrameTime() override { return frameTime; }
	bool IsSingleStepMode() override { return singleStep; }
	bool IsPhysicsOptionOn() override { return physicsOption; }
	bool IsGamePaused() override { return paused; }
	// Each reading of the clock moves it on by `tick`.
	uint64_t GetTimeUs() override
	{
		const uint64_t now = timeUs;
		timeUs += tick;
		return now;
	}

	float frameTime = 1.0f / 60.0f;
	bool singleStep = false;
	bool physicsOption = true;
	bool paused = false;
	uint64_t timeUs = 1000;
	uint64_t tick = 0;
};

class CSettings final : public Phys::IPhysicsSettings
{
public:
	int GetNumber(const char* key, int fallback) override
	{
		const auto found = numbers.find(key);
		return found != numbers.end() ? found->second : fallback;
	}

	std::map<std::string, int> numbers;
};

// A manager with its world, over fakes the test changes.
struct SWorld
{
	SWorld() { manager.CreateWorld(); }

	CFrame frame;
	CSettings settings;
	Phys::Manager manager{Phys::SPhysicsServices{frame, settings}};

	Host::PhysicsWorld& World() { return *manager.GetWorld(); }
};

// A body of a box with half extents `half` (the caller's reference).
inline Host::PhysicsRef<Host::PhysicsBody> MakeBox(Host::PhysicsVector position, float half = 0.5f,
                                                   Host::PhysicsMotion motion = Host::PhysicsMotion::Dynamic,
                                                   uint32_t filterInfo = 2)
{
	Host::PhysicsRef<Host::PhysicsShape> shape(Host::CreateBoxShape({half, half, half}));
	Host::PhysicsBodySettings settings;
	settings.shape = shape.Get();
	settings.motion = motion;
	settings.position = position;
	settings.filterInfo = filterInfo;
	return Host::PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
}

// A square floor of two triangles at height 0, `size` from the origin each way, in a caller-owned array.
struct SFloor
{
	explicit SFloor(float size) : vertices{-size, 0.0f, -size, size, 0.0f, -size, size, 0.0f, size, -size, 0.0f, size}
	{
	}

	Phys::STrianglesSubpart Subpart(const Phys::hkVynMeshMaterial* material) const
	{
		Phys::STrianglesSubpart p;
		p.vertexBase = vertices.data();
		p.vertexStriding = 3 * sizeof(float);
		p.numVertices = 4;
		p.indexBase = indices.data();
		p.indexStriding = 3 * sizeof(uint16_t);
		p.stridingType = Phys::INDICES_INT16;
		p.numTriangleShapes = 2;
		if (material != nullptr)
		{
			p.materialIndexBase = &kMaterialIndex;
			p.materialIndexStriding = 0;
			p.materialBase = material;
			p.materialStriding = 0;
		}
		return p;
	}

	static constexpr uint8_t kMaterialIndex = 0;
	std::array<float, 12> vertices;
	std::array<uint16_t, 6> indices{0, 2, 1, 0, 3, 2};
};

} // namespace PhysicsFakes
