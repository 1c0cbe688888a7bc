// The session manager: the online service objects the scripts drive (matchmaking, statistics and leaderboards, the
// message of the day) and the script entry to them all, NetSessionFunc, which routes a command checksum to one of
// those objects, to the online sessions, to the manager's own commands, or to the online account commands.
//
// The online services are one interface (IOnlineServices) that the online layer fills (the entry's
// Net::COnlineServices); where none is given (tests, headless tools) CNoOnlineServices answers: it says once that
// the online services are not built, makes no service object, and answers every question with "no". The loaded
// scenes are another (ISessionScenes), which the entry fills with the engine's. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace GameNet
{
class CCommonGameNetManager;
}

namespace Net
{

// A service object: match, statistics or message of the day.
class CSessionObject
{
public:
	virtual ~CSessionObject() = default;
	virtual bool Init() = 0;
	virtual void Shutdown() = 0;
	virtual bool Command(uint32_t command, Script::CStruct* params, Script::CScript* script) = 0;
	// The match's join of the game an invitation names.
	virtual bool JoinInvite() { return false; }
};

// The online account's task kinds and their names, as the scripts see them.
const char* OnlineTaskName(int kind);

class IOnlineServices
{
public:
	virtual ~IOnlineServices() = default;
	// Service objects (null when the online layer cannot make one).
	virtual std::unique_ptr<CSessionObject> CreateMatch() = 0;
	virtual std::unique_ptr<CSessionObject> CreateStats() = 0;
	virtual std::unique_ptr<CSessionObject> CreateMotD() = 0;
	// The online sessions' own commands (NetSessionFunc with the target Session).
	virtual bool SessionCommand(uint32_t command, Script::CStruct* params, Script::CScript* script) = 0;
	virtual bool CurrentSessionPassive() = 0;
	// A found online session chosen to join (the script function JoinServer): false when there is none of that id.
	virtual bool JoinOnlineSession(uint32_t) { return false; }
	virtual bool HasGameInvite() = 0;
	virtual void DiscardGameInvite() = 0;
	// Sign-in and account.
	virtual void StartNetwork(uint32_t completionScript) = 0;
	virtual void AccountRequest() = 0;
	virtual void CommitEntries() = 0;
	virtual void StopAndReset() = 0;
	virtual bool IsOnlineReady() = 0;
	virtual bool IsSignedIn() = 0;
	virtual bool HasStoredUserName() = 0;
	virtual int GetTaskKind() = 0;
	// 0 pending, 1 done, anything else failed.
	virtual int GetTaskStatus() = 0;
	virtual int GetEntryState() = 0;
	virtual void BeginEntry(int mode) = 0;
	// The entry field's text around the cursor, and whether it has the focus.
	virtual void GetEntryText(int field, std::string& before, std::string& after, bool& active) = 0;
	virtual std::string CommitMatchUserName() = 0;
	virtual void SetAutoLogin(int mode) = 0;
	virtual int GetAutoLogin() = 0;
	virtual int GetLastAccountError() = 0;
	// The player's private profile token; false when it cannot be read or written.
	virtual bool ReadProfileToken(std::string& token) = 0;
	virtual bool WriteProfileToken(const std::string& token) = 0;
};

// No online service (a run without the online layer): said once per question.
class CNoOnlineServices final : public IOnlineServices
{
public:
	std::unique_ptr<CSessionObject> CreateMatch() override;
	std::unique_ptr<CSessionObject> CreateStats() override;
	std::unique_ptr<CSessionObject> CreateMotD() override;
	bool SessionCommand(uint32_t command, Script::CStruct* params, Script::CScript* script) override;
	bool CurrentSessionPassive() override { return false; }
	bool HasGameInvite() override { return false; }
	void DiscardGameInvite() override {}
	void StartNetwork(uint32_t completionScript) override;
	void AccountRequest() override;
	void CommitEntries() override;
	void StopAndReset() override;
	bool IsOnlineReady() override;
	bool IsSignedIn() override;
	bool HasStoredUserName() override;
	int GetTaskKind() override { return 0; }
	int GetTaskStatus() override { return 2; }
	int GetEntryState() override { return 0; }
	void BeginEntry(int mode) override;
	void GetEntryText(int field, std::string& before, std::string& after, bool& active) override;
	std::string CommitMatchUserName() override { return {}; }
	void SetAutoLogin(int mode) override;
	int GetAutoLogin() override { return 0; }
	int GetLastAccountError() override { return 0; }
	bool ReadProfileToken(std::string& token) override;
	bool WriteProfileToken(const std::string& token) override;
};

// The loaded scenes as the session manager reaches them (the entry fills it with the engine's).
class ISessionScenes
{
public:
	virtual ~ISessionScenes() = default;
	// Switches on the loaded scene whose name has that checksum; false when none is loaded.
	virtual bool SwitchSceneOn(uint32_t name) = 0;
};

// Where no scenes are reached (a run without the engine): says so once and switches nothing.
class CNoSessionScenes final : public ISessionScenes
{
public:
	bool SwitchSceneOn(uint32_t name) override;
};

class CSessionManager
{
public:
	CSessionManager(GameNet::CCommonGameNetManager& gameNet, IOnlineServices& online, ISessionScenes& scenes);
	virtual ~CSessionManager();
	CSessionManager(const CSessionManager&) = delete;
	CSessionManager& operator=(const CSessionManager&) = delete;

	// NetSessionFunc: `func` (required), the command; `obj`, the target (0: the manager); `params`, the command's
	// parameters.
	bool NetSessionFunc(Script::CStruct* params, Script::CScript* script);
	bool AcceptedGameInvite(Script::CStruct* params, Script::CScript* script);
	bool IsNetAllowed(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

	// One command (what NetSessionFunc runs).
	bool RunCommand(uint32_t target, uint32_t command, Script::CStruct* params, Script::CScript* script);

	CSessionObject* GetMatch() const { return m_match.get(); }
	CSessionObject* GetStats() const { return m_stats.get(); }
	CSessionObject* GetMotD() const { return m_motd.get(); }
	// The profile token in groups of four ("ABCD-1234-..."), made anew and written back when it cannot be read.
	std::string ProfileToken();
	// The seed of a new token's random draws (the clock in the program, fixed in tests).
	void SetTokenSeed(uint32_t seed) { m_tokenSeed = seed; }

private:
	bool ManagerCommand(uint32_t command, Script::CStruct* params, Script::CScript* script);
	bool OnlineCommand(uint32_t command, Script::CStruct* params, Script::CScript* script);
	bool InitObject(std::unique_ptr<CSessionObject>& slot, std::unique_ptr<CSessionObject> (IOnlineServices::*make)());
	static void UninitObject(std::unique_ptr<CSessionObject>& slot);
	void ListRemotePlayers(Script::CScript* script);
	void DropByReference(Script::CStruct* params, int reason);
	void SendVoiceSubsystem(uint32_t subsystem);

	GameNet::CCommonGameNetManager& m_gameNet;
	IOnlineServices& m_online;
	ISessionScenes& m_scenes;
	std::unique_ptr<CSessionObject> m_match;
	std::unique_ptr<CSessionObject> m_stats;
	std::unique_ptr<CSessionObject> m_motd;
	uint32_t m_tokenSeed = 0;
	uint32_t m_completionScript = 0;
};

} // namespace Net
