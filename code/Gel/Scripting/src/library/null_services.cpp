// The null objects of the script system's services: what a system uses for a service its maker left out. Each says
// once, through the engine log, that its service is missing, and answers the failure value.
#include "core/log_once.h"
#include "core/null_object.h"
#include "gel/scripting/vm/object_placement.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_event.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_net.h"

namespace Script
{

namespace
{

constexpr Core::LogChannel kChannel = Core::LogChannel::Script;

// No objects: every id names nothing. Scripts run without a loading screen and without asset contexts.
class CNullScriptHost final : public IScriptHost
{
public:
	IScriptObject* GetObjectByID(uint32_t) override
	{
		Core::LogUnavailable(kChannel, Core::Unavailable::NotStarted, "script objects",
		                     "no object host: every object id names nothing");
		return nullptr;
	}
	void RenderLoadingScreenIfActive() override {}
	bool PushAssetContext(uint32_t) override { return false; }
	void PopAssetContext() override {}
};

class CNullNetScriptSink final : public INetScriptSink
{
public:
	bool InNetGame() const override
	{
		Core::LogUnavailable(kChannel, Core::Unavailable::NotBuilt, "network script messages",
		                     "runs and spawns are not shared with peers");
		return false;
	}
	void Send(const SNetScriptMessage&) override {}
};

class CNullObjectPlacement final : public IObjectPlacement
{
public:
	bool GetObjectPosition(const IScriptObject&, Mth::Vector*) override
	{
		SayMissing();
		return false;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector*) override
	{
		SayMissing();
		return false;
	}
	bool KillObject(IScriptObject&) override
	{
		SayMissing();
		return false;
	}

private:
	static void SayMissing()
	{
		Core::LogUnavailable(kChannel, Core::Unavailable::NotStarted, "object placement",
		                     "no object placement: the spawn limits' furthest and object-killing modes find no "
		                     "object positions, cameras or kill operation");
	}
};

// Registrations go nowhere; nothing to say, since a script's waits and handlers still take the events passed to it.
class CNullEventTracker final : public IEventTracker
{
public:
	void AddEventReceiver(uint32_t, CScript*) override {}
	void RemoveEventReceiver(uint32_t, CScript*) override {}
};

// Makes no table; the script that asked says that the tables are not started.
class CNullEventHandlerTableFactory final : public IEventHandlerTableFactory
{
public:
	IEventHandlerTable* CreateTable() override { return nullptr; }
};

} // namespace

IEventTracker& NullEventTracker() { return Core::NullObject<CNullEventTracker>(); }

IEventHandlerTableFactory& NullEventHandlerTableFactory() { return Core::NullObject<CNullEventHandlerTableFactory>(); }

IScriptHost& NullScriptHost() { return Core::NullObject<CNullScriptHost>(); }

INetScriptSink& NullNetScriptSink() { return Core::NullObject<CNullNetScriptSink>(); }

IObjectPlacement& NullObjectPlacement() { return Core::NullObject<CNullObjectPlacement>(); }

CScriptCache* const& NoScriptCache()
{
	static CScriptCache* const sNone = nullptr;
	return sNone;
}

} // namespace Script
