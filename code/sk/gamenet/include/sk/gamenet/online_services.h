// The online layer over our online service (zub-online): the sign-in object `Net::ZenthraUtil` (the network start,
// the service's address, the account tasks, the stored account with its scrambled password), the message of the
// day (`Net::CMotD`), and `Net::COnlineServices`, the session manager's online services made of them.
//
// Every request to the service is a remote call (`Net::COnlineCall`) on a thread of its own, with the client's
// time-out; the main thread polls it once per frame from the online services' task and never waits for it. Every
// answer is read through the protocol's checked parser. The online sessions and matchmaking are `online_sessions.h`'s,
// statistics and leaderboards `online_stats.h`'s. Main thread only.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "host/online_client.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/online_quality.h"
#include "sk/gamenet/online_relay.h"
#include "sk/gamenet/online_sessions.h"
#include "sk/gamenet/session_manager.h"

namespace Prefs
{
class IPrefsStore;
}

namespace GameNet
{
class IScriptRunner;
}

namespace Net
{

// Where the game reaches the service: the configuration's "OnlineService", "ADDRESS:PORT" or "ADDRESS" (an IPv4
// address or "localhost"; port 3074 when none is given). Empty: the loopback.
struct SOnlineAddress
{
	uint32_t address = 0x7f000001;
	uint16_t port = 3074;
};
std::optional<SOnlineAddress> ParseOnlineAddress(std::string_view text);

// The stored "Password": 68 hexadecimal digits; a text of any other length reads back as the empty password.
std::string ScramblePassword(std::string_view password);
std::string UnscramblePassword(std::string_view text);

// The message of the day's text from the file's bytes (UTF-16, little-endian): at most 2,048 characters, up to the
// first zero, without a leading byte-order mark, with its line ends rewritten (CR LF and CR become LF; a lone LF is
// dropped).
std::u16string MotdText(std::span<const uint8_t> bytes);

// One request on a thread of its own.
class COnlineCall
{
public:
	enum class EStatus
	{
		Pending,
		Done,
		Failed,
	};
	COnlineCall(const Host::Online::COnlineClient& client, const Host::Online::SRequest& request);
	// Waits for the call's thread, which ends within the client's time-out.
	~COnlineCall();
	EStatus Poll();
	// Waits until the call's thread has ended (within the client's time-out).
	void Wait()
	{
		if (m_future.valid())
			m_future.wait();
	}
	// The answer once done (its result code may still be a refusal); the reason once failed.
	const Host::Online::SResponse& Response() const { return m_response; }
	const std::string& Error() const { return m_error; }

private:
	// What the call's thread hands back: the answer, or the reason there is none.
	struct SOutcome
	{
		std::optional<Host::Online::SResponse> response;
		std::string error;
	};
	std::future<SOutcome> m_future;
	Host::Online::SResponse m_response;
	std::string m_error;
	EStatus m_status = EStatus::Pending;
};

// The sign-in object: the online start, the account tasks and the stored account.
class ZenthraUtil
{
public:
	enum : int
	{
		kErrorPasswordsDiffer = 666,
		kErrorNoService = 667,
		kErrorNameLength = 668,
		kErrorPasswordLength = 669,
	};

	explicit ZenthraUtil(Prefs::IPrefsStore& config);

	void StartNetwork();
	void AccountRequest();
	void StopNetwork();
	void StopAndReset();
	// The frame's poll of the running task.
	void Update();

	bool IsOnlineReady() const { return m_online; }
	bool IsSignedIn() const { return m_online && m_signedIn; }
	uint64_t GetUserId() const { return IsSignedIn() ? m_userId : 0; }
	const std::string& GetUserName() const { return m_userName; }
	const std::string& GetTicket() const { return m_ticket; }
	bool HasStoredUserName() const;
	int GetAutoLogin() const;
	void SetAutoLogin(int mode);
	int GetTaskKind() const { return m_kind; }
	int GetTaskStatus() const { return m_status; }
	int GetLastError() const { return m_error; }
	bool IsFinished() const { return m_finished; }

	// The account screens' entries: a mode opens its fields (see the .cpp); the texts are this object's fields.
	void BeginEntry(int mode);
	void GetEntryText(int field, std::string& before, std::string& after, bool& active) const;
	int GetEntryState() const { return m_entryState; }
	void CommitEntries() { m_entryState = 0; }
	std::string CommitMatchUserName();
	// What the entries hold (what the player typed).
	void SetEntry(int field, std::string_view text);

	// The service's client once online; none before.
	const Host::Online::COnlineClient* Client() const { return m_client ? &*m_client : nullptr; }
	// The machine's IPv4 addresses, looked up by the network start (empty before).
	const std::vector<std::string>& GetLocalAddresses() const { return m_localAddresses; }
	// The address a hosted session advertises (host order), from the local addresses and the service's address.
	uint32_t GetCommonAddress() const;
	// The quality probes the network's stop ends (none: no probes).
	void SetQuality(QOSListener* quality) { m_quality = quality; }

private:
	void SaveAccount();
	void Finish(int status);

	Prefs::IPrefsStore& m_config;
	int m_kind = 0;
	int m_status = 1;
	int m_error = 0;
	bool m_finished = true;
	bool m_signedIn = false;
	bool m_online = false;
	bool m_stopping = false;
	std::string m_userName;
	std::string m_password;
	std::string m_newPassword;
	std::string m_confirmPassword;
	std::string m_matchUserName;
	int m_entryState = 0;
	int m_entryMode = 0;
	std::string m_ticket;
	uint64_t m_userId = 0;
	std::optional<Host::Online::COnlineClient> m_client;
	std::unique_ptr<COnlineCall> m_call;
	std::vector<std::string> m_localAddresses;
	QOSListener* m_quality = nullptr;
};

// The message of the day, and the named texts ("splash").
class CMotD final : public CSessionObject
{
public:
	// `tasks`: the stack the object's frame task joins while a request runs (none: the owner calls Update).
	CMotD(ZenthraUtil& signIn, GameNet::IScriptRunner& scripts, Tsk::Stack* tasks)
	    : m_signIn(signIn), m_scripts(scripts), m_tasks(tasks), m_task(&CMotD::Update, *this)
	{
	}
	bool Init() override { return true; }
	void Shutdown() override {}
	bool Command(uint32_t command, Script::CStruct* params, Script::CScript* script) override;
	void Request(std::string_view name);
	// The frame's poll.
	void Update();
	int GetState() const { return m_state; }

private:
	ZenthraUtil& m_signIn;
	GameNet::IScriptRunner& m_scripts;
	Tsk::Stack* m_tasks;
	Tsk::Task<CMotD> m_task;
	uint32_t m_callback = 0;
	int m_state = 4;
	std::string m_pendingName;
	std::unique_ptr<COnlineCall> m_call;
};

// The session manager's online services over our service.
class COnlineServices final : public IOnlineServices, public GameNet::IOnlineGameSession
{
public:
	// `tasks`: the stack the online services' frame task joins (none: the owner calls Update); `gameNet`: the
	// manager whose game server the online sessions host and join (none: the lobby alone).
	COnlineServices(Prefs::IPrefsStore& config, GameNet::IScriptRunner& scripts, Tsk::Stack* tasks,
	                GameNet::CCommonGameNetManager* gameNet = nullptr);
	~COnlineServices() override;

	void Update();
	ZenthraUtil& SignIn() { return m_signIn; }
	// Starts the network and signs in as `name`, making the account first when the service does not know the name
	// (a run without the account screens: a replay's online match). Polled by Update; IsSignedIn says when done.
	void SignInAs(std::string_view name, std::string_view password);
	// SignInAs's course: true until it ends signed in or refused. Its refusal's code once refused (0 before): the
	// service's answer, an account error of ZenthraUtil, or kErrorServiceSetting when the setting "OnlineService"
	// names no service the game may reach.
	bool IsSigningIn() const { return m_signInStep != 0; }
	int GetSignInError() const { return m_signInError; }
	static constexpr int kErrorServiceSetting = 670;
	// Ends a running SignInAs (and any sign-in it reached): the network stops.
	void CancelSignIn();
	CSessionList& Sessions() { return m_sessions; }
	QOSListener& Quality() { return m_quality; }
	CRelayPath& Relay() { return m_relay; }
	SOnlineSessionServices& SessionServices() { return m_sessionServices; }

	std::unique_ptr<CSessionObject> CreateMatch() override;
	// The statistics object; its leaderboards are the script global array `online_leaderboards` (names, in board
	// order).
	std::unique_ptr<CSessionObject> CreateStats() override;
	std::unique_ptr<CSessionObject> CreateMotD() override;
	bool SessionCommand(uint32_t command, Script::CStruct* params, Script::CScript* script) override
	{
		return m_sessions.Command(command, params, script);
	}
	bool CurrentSessionPassive() override
	{
		const CSession* current = m_sessions.GetCurrent();
		return current != nullptr && current->IsPassive();
	}
	bool JoinOnlineSession(uint32_t id) override { return m_sessions.JoinChosen(id); }
	// The current online session as the game-network manager starts an internet game in it.
	bool StartGame() override;
	int GetState() const override;
	uint8_t GetJoinFlag() const override;
	bool GetArbitration(uint8_t& arbitrated, uint64_t& value) const override;
	bool SetArbitration(uint8_t arbitrated, uint64_t value) override;
	std::string GetSignedInName() const override;
	bool HasGameInvite() override { return false; }
	void DiscardGameInvite() override {}
	void StartNetwork(uint32_t completionScript) override;
	void AccountRequest() override { m_signIn.AccountRequest(); }
	void CommitEntries() override { m_signIn.CommitEntries(); }
	void StopAndReset() override { m_signIn.StopAndReset(); }
	bool IsOnlineReady() override { return m_signIn.IsOnlineReady(); }
	bool IsSignedIn() override { return m_signIn.IsSignedIn(); }
	bool HasStoredUserName() override { return m_signIn.HasStoredUserName(); }
	int GetTaskKind() override { return m_signIn.GetTaskKind(); }
	int GetTaskStatus() override { return m_signIn.GetTaskStatus(); }
	int GetEntryState() override { return m_signIn.GetEntryState(); }
	void BeginEntry(int mode) override { m_signIn.BeginEntry(mode); }
	void GetEntryText(int field, std::string& before, std::string& after, bool& active) override
	{
		m_signIn.GetEntryText(field, before, after, active);
	}
	std::string CommitMatchUserName() override { return m_signIn.CommitMatchUserName(); }
	void SetAutoLogin(int mode) override { m_signIn.SetAutoLogin(mode); }
	int GetAutoLogin() override { return m_signIn.GetAutoLogin(); }
	int GetLastAccountError() override { return m_signIn.GetLastError(); }
	bool ReadProfileToken(std::string& token) override;
	bool WriteProfileToken(const std::string& token) override;

private:
	ZenthraUtil m_signIn;
	GameNet::IScriptRunner& m_scripts;
	Tsk::Stack* m_tasks;
	QOSListener m_quality;
	// SignInAs's steps: 0 none, 1 the network start, 2 the login, 3 the account's creation (which logs in).
	int m_signInStep = 0;
	int m_signInError = 0;
	std::string m_signInName;
	std::string m_signInPassword;
	SOnlineSessionServices m_sessionServices;
	// The time before which a final statistics write is dropped (none: any time).
	std::optional<uint32_t> m_nextStatsWrite;
	CSessionList m_sessions;
	// The relay path of an internet game's datagrams (over the current session).
	CRelayPath m_relay;
	Tsk::Task<COnlineServices> m_task;
};

} // namespace Net
