// The account screen's sign-in typed on the keyboard: the session manager's online services as the menus reach them.
//
// A login entry (BeginEntry mode 1) opens two text fields on a keyboard handler of the PC input devices' keyboard
// entry: the name, starting from the stored one, and the password. Return finishes the entry (entry state 2),
// Escape leaves it (3), F10 and F11 give 4 and 5. The account request after a login entry signs in with what was
// typed through Net::COnlineServices::SignInAs, which makes the account when the service does not know the name, as
// the command line's --online does: the task status is pending until it ends, and a refusal's code is the account
// error. The password is shown only as '*', never logged, and dropped once the request is made. Every other question
// goes to the pass's online services as it stands (none between passes: answered as without a service). Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "sk/gamenet/session_manager.h"

namespace Net
{
class COnlineServices;
}

namespace SIO
{
class Manager;
}

namespace App
{

class CKeyboardSignIn final : public Net::IOnlineServices
{
public:
	// The holders `online` and `devices` are read at each call; both outlive this object.
	CKeyboardSignIn(const std::unique_ptr<Net::COnlineServices>& online, SIO::Manager* const& devices);
	~CKeyboardSignIn() override;
	CKeyboardSignIn(const CKeyboardSignIn&) = delete;
	CKeyboardSignIn& operator=(const CKeyboardSignIn&) = delete;

	// The login entry's and the sign-in's own.
	void BeginEntry(int mode) override;
	void GetEntryText(int field, std::string& before, std::string& after, bool& active) override;
	int GetEntryState() override;
	void CommitEntries() override;
	void AccountRequest() override;
	int GetTaskStatus() override;
	int GetLastAccountError() override;
	void StopAndReset() override;

	// The online services' own.
	std::unique_ptr<Net::CSessionObject> CreateMatch() override { return Online().CreateMatch(); }
	std::unique_ptr<Net::CSessionObject> CreateStats() override { return Online().CreateStats(); }
	std::unique_ptr<Net::CSessionObject> CreateMotD() override { return Online().CreateMotD(); }
	bool SessionCommand(uint32_t command, Script::CStruct* params, Script::CScript* script) override
	{
		return Online().SessionCommand(command, params, script);
	}
	bool CurrentSessionPassive() override { return Online().CurrentSessionPassive(); }
	bool JoinOnlineSession(uint32_t id) override { return Online().JoinOnlineSession(id); }
	bool HasGameInvite() override { return Online().HasGameInvite(); }
	void DiscardGameInvite() override { Online().DiscardGameInvite(); }
	void StartNetwork(uint32_t completionScript) override { Online().StartNetwork(completionScript); }
	bool IsOnlineReady() override { return Online().IsOnlineReady(); }
	bool IsSignedIn() override { return Online().IsSignedIn(); }
	bool HasStoredUserName() override { return Online().HasStoredUserName(); }
	int GetTaskKind() override { return Online().GetTaskKind(); }
	std::string CommitMatchUserName() override { return Online().CommitMatchUserName(); }
	void SetAutoLogin(int mode) override { Online().SetAutoLogin(mode); }
	int GetAutoLogin() override { return Online().GetAutoLogin(); }
	bool ReadProfileToken(std::string& token) override { return Online().ReadProfileToken(token); }
	bool WriteProfileToken(const std::string& token) override { return Online().WriteProfileToken(token); }

private:
	class CFields;

	Net::IOnlineServices& Online();
	// Drops the fields and what was typed into them.
	void CloseEntry();

	const std::unique_ptr<Net::COnlineServices>& m_online;
	SIO::Manager* const& m_devices;
	Net::CNoOnlineServices m_none;
	std::unique_ptr<CFields> m_fields;
	// What a committed login entry held, until the account request uses it.
	bool m_loginCommitted = false;
	std::string m_name;
	std::string m_password;
};

} // namespace App
