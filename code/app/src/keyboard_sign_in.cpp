/*
 * Puts keyboard text fields in front of the online services for the login entry. BeginEntry makes
 * the fields in login mode, and while they exist the entry's text and state are read from them.
 * CommitEntries takes their text into m_name and m_password and drops the fields; AccountRequest
 * then signs in with it and wipes it. Without fields or a committed login, these calls go on to
 * the online services, or to m_none when there are none.
 */
#include "app/keyboard_sign_in.h"

#include "input/keyboard_entry.h"
#include "input/sio_manager.h"
#include "sk/gamenet/online_services.h"

namespace App
{

namespace
{

constexpr int kLoginMode = 1;
// An account's name and password hold at most 16 characters.
constexpr int kFieldLength = 16;
constexpr int kNameField = 1;
constexpr int kPasswordField = 2;

// What an account's name and password may hold: letters, digits, '-', '.' and '_'.
bool AccountCharacter(int c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
	       c == '_';
}

// A secret's wipe that the optimiser keeps.
void Wipe(std::string& text)
{
	// Writes through a volatile pointer must be carried out, whereas clear() alone need not
	// overwrite the characters.
	volatile char* bytes = text.data();
	for (size_t i = 0; i < text.size(); ++i)
		bytes[i] = '\0';
	text.clear();
}

} // namespace

// The login entry's two fields on the keyboard; the handler is the keyboard entry's active one while it exists.
class CKeyboardSignIn::CFields final : public Kbd::KeyboardStringHandler
{
public:
	CFields(Kbd::CKeyboardEntry& entry, const std::string& storedName)
	    : KeyboardStringHandler(entry), name(&AccountCharacter, storedName.c_str(), kFieldLength, false),
	      password(&AccountCharacter, "", kFieldLength, false)
	{
		AddField(&name);
		AddField(&password);
	}
	~CFields() override
	{
		// The base class outlives these two members during destruction, so they are taken out of
		// it before they die.
		RemoveField(&password);
		RemoveField(&name);
		password.Clear();
	}
	CFields(const CFields&) = delete;
	CFields& operator=(const CFields&) = delete;

	void OnFinished(int code) override { finish = code; }

	Kbd::TextField name;
	Kbd::TextField password;
	// -1 while typing; then the handler's finish code (1 Return, 0 Escape, 2 F10, 3 F11).
	int finish = -1;
};

CKeyboardSignIn::CKeyboardSignIn(const std::unique_ptr<Net::COnlineServices>& online, SIO::Manager* const& devices)
    : m_online(online), m_devices(devices)
{
}

CKeyboardSignIn::~CKeyboardSignIn() { CloseEntry(); }

Net::IOnlineServices& CKeyboardSignIn::Online()
{
	// m_online refers to the owner's pointer, so it is tested at each call and may be filled or
	// emptied between calls.
	if (m_online != nullptr)
		return *m_online;
	return m_none;
}

void CKeyboardSignIn::CloseEntry()
{
	m_fields.reset();
	m_loginCommitted = false;
	m_name.clear();
	Wipe(m_password);
}

void CKeyboardSignIn::BeginEntry(int mode)
{
	// Whatever the mode, an earlier entry and a login committed but not yet sent are dropped
	// first.
	CloseEntry();
	if (mode != kLoginMode || m_devices == nullptr || m_online == nullptr)
	{
		Online().BeginEntry(mode);
		return;
	}
	m_fields = std::make_unique<CFields>(m_devices->GetKeyboardEntry(), m_online->SignIn().GetUserName());
}

void CKeyboardSignIn::GetEntryText(int field, std::string& before, std::string& after, bool& active)
{
	if (m_fields == nullptr || (field != kNameField && field != kPasswordField))
	{
		Online().GetEntryText(field, before, after, active);
		return;
	}
	const Kbd::TextField& text = field == kNameField ? m_fields->name : m_fields->password;
	// The password leaves here only as asterisks: "abc" with the cursor at 1 gives "*" before and
	// "**" after.
	std::string shown = field == kNameField ? std::string(text.GetText(), static_cast<size_t>(text.GetLength()))
	                                        : std::string(static_cast<size_t>(text.GetLength()), '*');
	active = m_fields->GetFocusedField() == &text;
	// A field without the focus counts its cursor as at the end, so all its text goes into before.
	const size_t cursor = active ? static_cast<size_t>(text.GetCursor()) : shown.size();
	before = shown.substr(0, cursor);
	after = shown.substr(cursor);
}

int CKeyboardSignIn::GetEntryState()
{
	if (m_fields == nullptr)
		return Online().GetEntryState();
	// Typing gives state 1; Return, code 1, falls to the default and gives 2, while Escape, F10
	// and F11 give 3, 4 and 5.
	switch (m_fields->finish)
	{
	case -1:
		return 1;
	case 0:
		return 3;
	case 2:
		return 4;
	case 3:
		return 5;
	default:
		return 2;
	}
}

void CKeyboardSignIn::CommitEntries()
{
	if (m_fields == nullptr)
	{
		Online().CommitEntries();
		return;
	}
	// The text has to be taken before the reset below, which destroys the fields holding it.
	m_name.assign(m_fields->name.GetText(), static_cast<size_t>(m_fields->name.GetLength()));
	Wipe(m_password);
	m_password.assign(m_fields->password.GetText(), static_cast<size_t>(m_fields->password.GetLength()));
	m_fields.reset();
	m_loginCommitted = true;
}

void CKeyboardSignIn::AccountRequest()
{
	if (!m_loginCommitted || m_online == nullptr)
	{
		Online().AccountRequest();
		return;
	}
	m_online->SignInAs(m_name, m_password);
	// Closing only after the call keeps the name and password intact for it; a repeated request
	// then finds no committed login.
	CloseEntry();
}

int CKeyboardSignIn::GetTaskStatus()
{
	if (m_online != nullptr && m_online->IsSigningIn())
		return 0;
	return Online().GetTaskStatus();
}

int CKeyboardSignIn::GetLastAccountError()
{
	if (m_online != nullptr && m_online->GetSignInError() != 0)
		return m_online->GetSignInError();
	return Online().GetLastAccountError();
}

void CKeyboardSignIn::StopAndReset()
{
	CloseEntry();
	if (m_online != nullptr)
		m_online->CancelSignIn();
	else
		m_none.StopAndReset();
}

} // namespace App
