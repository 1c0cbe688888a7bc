// Machines of a network game on loopback sockets: each has its own transport manager, task stack and common
// game-network manager, all on one clock that the test moves. Step() moves the clock, runs a network pass on every
// machine, then their tasks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/task.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/values/struct.h"
#include "host/net_sockets.h"
#include "sk/gamenet/common_manager.h"

namespace GameNetTestSupport
{

class CClock final : public Net::IClock
{
public:
	uint32_t GetTimeMs() const override { return now; }
	uint32_t now = 5000;
};

// The scripts the manager ran, in order, with the `reason` each carried (0 without).
class CScriptLog final : public GameNet::IScriptRunner
{
public:
	void Run(uint32_t script, const Script::CStruct* params) override { Add(script, params); }
	void Spawn(uint32_t script, const Script::CStruct* params) override { Add(script, params); }
	int Count(uint32_t script) const
	{
		int n = 0;
		for (const auto& entry : ran)
			n += entry.first == script ? 1 : 0;
		return n;
	}
	uint32_t LastReason() const { return reasons.empty() ? 0 : reasons.back(); }

	std::vector<std::pair<uint32_t, std::u16string>> ran;
	std::vector<uint32_t> reasons;

private:
	void Add(uint32_t script, const Script::CStruct* params)
	{
		std::u16string text;
		const char16_t* found = nullptr;
		if (params != nullptr && params->GetLocalString(0xc4745838, &found))
			text = found;
		ran.emplace_back(script, text);
		uint32_t reason = 0;
		if (params != nullptr && params->GetChecksum(0xc44777f3, &reason))
			reasons.push_back(reason);
	}
};

class CMemoryPrefsStore final : public Prefs::IPrefsStore
{
public:
	std::string GetText(const char* key) override
	{
		const auto it = texts.find(key);
		return it == texts.end() ? std::string() : it->second;
	}
	void SetText(const char* key, const std::string& value) override { texts[key] = value; }
	std::map<std::string, std::string> texts;
};

// A host with no sound: the volume is kept, objects run nothing, texts are fixed.
class CTestHost final : public GameNet::IGameNetHost
{
public:
	float GetMasterVolume() override { return volume; }
	void SetMasterVolume(float value) override { volume = value; }
	void RunOnObject(uint32_t script, uint32_t objectId) override { objectRuns.emplace_back(script, objectId); }
	std::u16string GetLocalizedText(uint32_t key) override
	{
		const auto it = texts.find(key);
		return it != texts.end() ? it->second : u"text";
	}
	bool ScreenElementExists(uint32_t id) override { return elementTags.count(id) != 0; }
	uint32_t GetScreenElementTag(uint32_t id, uint32_t tag) override
	{
		const auto element = elementTags.find(id);
		if (element == elementTags.end())
			return 0;
		const auto value = element->second.find(tag);
		return value == element->second.end() ? 0 : value->second;
	}
	bool StartSurveyorWatch(int priority, GameNet::CCommonGameNetManager& manager) override
	{
		if (!hasPad)
			return false;
		watchPriority = priority;
		watching = &manager;
		return true;
	}
	void StopSurveyorWatch() override { watching = nullptr; }

	std::map<uint32_t, std::u16string> texts = {{0x50589935, u"Players"}};
	float volume = 80.0f;
	std::vector<std::pair<uint32_t, uint32_t>> objectRuns;
	// Screen elements by identifier, with their checksum tags.
	std::map<uint32_t, std::map<uint32_t, uint32_t>> elementTags;
	bool hasPad = true;
	int watchPriority = 0;
	GameNet::CCommonGameNetManager* watching = nullptr;
};

// Where the entry's relays to its online services stand: the datagram path of socketless applications and where
// probe answers go, each forwarding to what a test attaches (none: datagrams are not sent, answers are dropped).
// Attach the path under the machine's network lock, as the entry does.
struct SOnlineSlots final : Net::IDatagramPath, GameNet::IProbeAnswers
{
	bool SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length) override
	{
		return path != nullptr && path->SendDatagram(to, data, length);
	}
	void OnProbeAnswer(const Host::SNetAddress& from, uint32_t token, bool disabled, uint64_t session) override
	{
		if (answers != nullptr)
			answers->OnProbeAnswer(from, token, disabled, session);
	}
	Net::IDatagramPath* path = nullptr;
	GameNet::IProbeAnswers* answers = nullptr;
};

struct SMachine
{
	explicit SMachine(CClock& clock, Host::ISocketLayer& sockets, Prefs::IPrefsStore* store = nullptr)
	    : net(Net::SNetServices{.clock = clock,
	                            .sockets = sockets,
	                            .tasks = &stack,
	                            .sleep = [this](uint32_t) { net.RunNetPass(); },
	                            .datagramPath = &online}),
	      manager(GameNet::SGameNetServices{
	          .net = net, .scripts = scripts, .host = host, .prefsStore = store, .lan = Lan(), .probeAnswers = &online})
	{
	}

	static GameNet::SLanSettings Lan()
	{
		GameNet::SLanSettings lan;
		// A port the system chooses, on every address, so that a broadcast on loopback reaches it.
		lan.serverLocal = Host::AnyAddress(Host::NetFamily::V4, 0);
		lan.clientLocal = Host::AnyAddress(Host::NetFamily::V4, 0);
		return lan;
	}

	void Tasks()
	{
		stack.Process();
		net.Update();
	}

	Tsk::Stack stack;
	CScriptLog scripts;
	CTestHost host;
	SOnlineSlots online;
	Net::Manager net;
	GameNet::CCommonGameNetManager manager;
};

struct SNetwork
{
	explicit SNetwork(int machines, Prefs::IPrefsStore* store = nullptr)
	{
		for (int i = 0; i < machines; ++i)
			nodes.push_back(std::make_unique<SMachine>(clock, sockets, store));
	}

	void Step(uint32_t ms = 20)
	{
		clock.now += ms;
		for (auto& node : nodes)
			node->net.RunNetPass();
		for (auto& node : nodes)
			node->Tasks();
	}

	// Steps until `done` holds (at most `steps` times); whether it held.
	template <typename Done> bool StepUntil(Done done, int steps = 100)
	{
		for (int i = 0; i < steps && !done(); ++i)
			Step();
		return done();
	}

	SMachine& operator[](size_t i) { return *nodes[i]; }

	CClock clock;
	Host::CPosixSocketLayer sockets;
	std::vector<std::unique_ptr<SMachine>> nodes;
};

// The address of a machine's server on loopback.
inline Host::SNetAddress ServerAddress(const Net::App& server)
{
	return Host::LoopbackAddress(Host::NetFamily::V4, server.GetLocalAddress().port);
}

} // namespace GameNetTestSupport
