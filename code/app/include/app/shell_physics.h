// The shell's physics service over the physics world manager (Phys::Manager), what the manager reads from the
// program (the frame: the game frame length, the shell's single-step and pause flags, the applied physics option;
// the frame timer's microseconds; the configuration store's numbers), and the asset manager's relay to it.
//
// The entry makes these with the manager and keeps them while it lives; the main loop calls PreBuild while the game
// is not paused and Update every frame. Main thread only.
#pragma once

#include "app/device_settings.h"
#include "app/shell_services.h"
#include "assets/asset_services.h"
#include "assets/null_services.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/physics_services.h"
#include "gel/physics/shape_viewers.h"

namespace App
{

class CPhysicsFrame final : public Phys::IPhysicsFrame
{
public:
	CPhysicsFrame(const ShellState& state, const Sys::GraphicsOptions& options) : m_state(state), m_options(options) {}

	float GetFrameTime() override;
	bool IsSingleStepMode() override { return m_state.focusPause; }
	bool IsPhysicsOptionOn() override { return m_options.currentPhysics != 0; }
	bool IsGamePaused() override { return m_state.gamePaused; }
	uint64_t GetTimeUs() override;

private:
	const ShellState& m_state;
	const Sys::GraphicsOptions& m_options;
};

// The configuration store as the physics settings read it.
using CPhysicsSettings = CStoreSettings<Phys::IPhysicsSettings, int>;

// Update steps the world, then lets the debug shape viewers (when given) draw the frame's shapes.
class CShellPhysics final : public IPhysics
{
public:
	explicit CShellPhysics(Phys::Manager& manager, Phys::CShapeViewers* viewers = nullptr)
	    : m_manager(manager), m_viewers(viewers)
	{
	}
	void PreBuild() override { m_manager.PreStep(); }
	void Update() override
	{
		m_manager.Step();
		if (m_viewers != nullptr)
			m_viewers->Draw();
	}

private:
	Phys::Manager& m_manager;
	Phys::CShapeViewers* m_viewers;
};

// The asset manager is made before the physics world: it is given this relay, which answers as the asset library's
// null owner until the entry points it at the world manager's asset owner.
class CPhysicsAssetsRelay final : public Ass::IPhysicsAssets
{
public:
	bool HasLoader(const char* typeName) override { return Target().HasLoader(typeName); }
	void* LoadRagdoll(uint32_t name, void* data, uint32_t size) override
	{
		return Target().LoadRagdoll(name, data, size);
	}
	void ReleaseRagdoll(void* ragdoll) override { Target().ReleaseRagdoll(ragdoll); }
	void ProcessEntityAddQueue(int32_t first, int32_t second) override
	{
		Target().ProcessEntityAddQueue(first, second);
	}

	Ass::IPhysicsAssets* target = nullptr;

private:
	Ass::IPhysicsAssets& Target() { return target != nullptr ? *target : Ass::NullPhysicsAssets(); }
};

} // namespace App
