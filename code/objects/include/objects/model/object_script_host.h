// The script system's view of the world once objects exist: scripts find objects through the tracker its owner hands
// it (object_tracker.h) while the tracker lives, and an object's asset context is pushed on the asset manager's context
// stack for the length of each member call.
//
// There is no loading screen to keep drawn while the render engine is missing, so that request does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/vm/script.h"

namespace Ass
{
class CAssMan;
}

namespace Obj
{

class CTracker;

class CObjectScriptHost : public Script::IScriptHost
{
public:
	// `assets` may be null: no asset context is pushed then.
	explicit CObjectScriptHost(Ass::CAssMan* assets = nullptr) : m_assets(assets) {}
	void SetAssetManager(Ass::CAssMan* assets) { m_assets = assets; }
	// The tracker objects are found in (null: none); cleared before it goes.
	void SetTracker(CTracker* tracker) { m_tracker = tracker; }

	Script::IScriptObject* GetObjectByID(uint32_t id) override;
	void RenderLoadingScreenIfActive() override {}
	bool PushAssetContext(uint32_t context) override;
	void PopAssetContext() override;

private:
	Ass::CAssMan* m_assets;
	CTracker* m_tracker = nullptr;
};

} // namespace Obj
