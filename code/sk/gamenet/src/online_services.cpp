// The online layer over our online service: remote calls, the sign-in object, the message of the day and the
// session manager's online services made of them.
#include "sk/gamenet/online_services.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/local_addresses.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/online_stats.h"
#include "sk/gamenet/preferences.h"

namespace Net
{

using namespace Host::Online;

namespace
{

// Signs the player in to the online service, keeps the account in the settings and fetches the
// message of the day. Account and message requests run on their own threads as call objects, which
// the per-frame Update methods poll, while profile tokens and the sign-out block the caller. The
// sign-in object must first be started, which creates the client, before an account request can go
// out; a login then yields the ticket that later requests carry. The services object drives these
// steps in order and shares the one sign-in with the sessions, relay, statistics and message
// objects.
constexpr uint32_t kCallback = 0x86068bd9;
// The script that answers the host's game options as search criteria.
constexpr uint32_t kHostCriteriaScript = 0xa977e5bb;
// The names of the game's leaderboards, in board order.
constexpr uint32_t kLeaderboardsGlobal = Crc::NameChecksum("online_leaderboards");
constexpr uint32_t kMotdText = 0x96dfa600;
// The scrambled password: the positions of the password's 16 characters, and the mask of the stored key.
constexpr int kPermutation[16] = {7, 12, 3, 0, 14, 9, 5, 10, 1, 13, 6, 2, 15, 11, 4, 8};
constexpr uint32_t kScrambleMask = 0x29d4;
constexpr size_t kScrambledLength = 17 * 4;
constexpr size_t kMotdCharacters = 2048;
constexpr size_t kProfileToken = 17;

// The account calls from kCreateAccount to kDeleteAccount must stay contiguous:
// ZenthraUtil::Update recognises them by that range.
enum Kind : int
{
	kIdle = 0,
	kStartNetwork = 1,
	kCheckDns = 2,
	kCreateAccount = 3,
	kLoginAccount = 4,
	kChangeAccount = 5,
	kResetAccount = 6,
	kDeleteAccount = 7,
	kStopNetwork = 8,
};

// What each entry mode of the account screen asks the service: the operation, the call kind it runs as, whether the
// new password is checked against its confirmation, and where the new password goes in the request.
enum class NewPasswordField
{
	None,
	Password,    // a new account's password
	NewPassword, // a change, or a reset whose password field holds the reset code the service's operator gave
};
struct SEntryMode
{
	Op op;
	Kind kind;
	bool checksNew;
	NewPasswordField newPassword;
};
// Indexed by the entry mode given to BeginEntry, so the order is part of the interface: 0 creates
// an account, 1 logs in, 2 changes the password, 3 resets it and 4 deletes the account. Other code
// here passes 0 and 1 as plain numbers.
constexpr SEntryMode kEntryModes[] = {
    {Op::CreateAccount, kCreateAccount, true, NewPasswordField::Password},
    {Op::Login, kLoginAccount, false, NewPasswordField::None},
    {Op::ChangePassword, kChangeAccount, true, NewPasswordField::NewPassword},
    {Op::ResetPassword, kResetAccount, true, NewPasswordField::NewPassword},
    {Op::DeleteAccount, kDeleteAccount, false, NewPasswordField::None},
};

void OnlineError(const char* what, const std::string& why)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "online: %s: %s", what, why.c_str());
}

// Waits for a call to end (bounded by the client's time-out); the answer with its result, or none.
std::optional<SResponse> Wait(const COnlineClient* client, const SRequest& request)
{
	if (client == nullptr)
		return std::nullopt;
	std::string error;
	// Runs on the calling thread, unlike COnlineCall, so the caller stands still until the service
	// answers or the time-out passes.
	std::optional<SResponse> response = client->Call(request, error);
	if (!response)
		OnlineError("a request failed", error);
	return response;
}

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Unsigned differences
// between two readings stay right across one wrap.
uint32_t SteadyMilliseconds()
{
	return static_cast<uint32_t>(
	    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
	        .count());
}

} // namespace

// Reads "host" or "host:port". Empty text is valid and gives the defaults of SOnlineAddress, as
// does each part that is left out; malformed text gives no value, which the caller must tell apart
// from the defaults.
std::optional<SOnlineAddress> ParseOnlineAddress(std::string_view text)
{
	SOnlineAddress out;
	if (text.empty())
		return out;
	std::string_view host = text;
	if (const size_t colon = text.rfind(':'); colon != std::string_view::npos)
	{
		host = text.substr(0, colon);
		const std::string_view portText = text.substr(colon + 1);
		unsigned port = 0;
		const auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
		// The end check refuses trailing characters such as "80x", and a bare colon fails because
		// no digit follows it. "localhost:70000" parses as a number but is out of range.
		if (failure != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
			return std::nullopt;
		out.port = static_cast<uint16_t>(port);
	}
	if (host == "localhost")
		return out;
	const std::optional<uint32_t> address = ParseIpv4(std::string(host));
	if (!address)
		return std::nullopt;
	out.address = *address;
	return out;
}

// Turns a password into 68 hex digits: 16 character words, moved by kPermutation and XORed with a
// running key, then a 17th word that holds the key itself under kScrambleMask. UnscramblePassword
// needs nothing but this text to reverse it, so the two functions must change together, and
// changing a constant makes stored passwords unreadable.
std::string ScramblePassword(std::string_view password)
{
	password = password.substr(0, 16);
	const uint32_t key = Crc::GenerateChecksumValue(std::string(password).c_str()) & 0xffff;
	// The key is the low 16 bits of the password's checksum, so the same password gives the same
	// text each time.
	uint32_t values[17] = {};
	// Character 0 goes to word 7, character 1 to word 12. Words of a short password that get no
	// character stay zero, which marks its end when it is read back. A character above 0x7f is
	// sign-extended, so 0xe9 becomes 0xffffffe9 before the XOR; only its low byte matters on the
	// way back.
	for (size_t i = 0; i < password.size(); ++i)
		values[kPermutation[i]] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(password[i])));
	uint32_t k = key;
	for (int i = 0; i < 16; ++i)
	{
		values[i] ^= k;
		// The key grows by itself at each word, modulo 0x10000: 0x9000 is followed by 0x2000 and
		// then 0xb000.
		k = (k + key) & 0xffff;
	}
	values[16] = key ^ kScrambleMask;
	std::string text;
	for (uint32_t value : values)
	{
		char digits[16];
		std::snprintf(digits, sizeof(digits), "%04x", value & 0xffff);
		text += digits;
	}
	return text;
}

std::string UnscramblePassword(std::string_view text)
{
	// Text of another length gives an empty password, as do characters that are not hex digits.
	// Callers get no other sign of failure.
	if (text.size() != kScrambledLength)
		return {};
	uint32_t values[17] = {};
	for (int i = 0; i < 17; ++i)
	{
		const auto [end, failure] = std::from_chars(text.data() + 4 * i, text.data() + 4 * i + 4, values[i], 16);
		// All four characters must be used; from_chars would otherwise stop early and accept a
		// word like "12g4" as 0x12.
		if (failure != std::errc() || end != text.data() + 4 * i + 4)
			return {};
	}
	const uint32_t key = values[16] ^ kScrambleMask;
	uint32_t k = key;
	for (int i = 0; i < 16; ++i)
	{
		values[i] ^= k;
		k = (k + key) & 0xffff;
	}
	std::string password;
	for (int i = 0; i < 16; ++i)
	{
		// Reads word 7 first, then 12, which undoes the placement. The first zero byte is an
		// unused place and ends the password.
		const char c = static_cast<char>(values[kPermutation[i]] & 0xff);
		if (c == '\0')
			break;
		password.push_back(c);
	}
	return password;
}

// Decodes little-endian UTF-16 up to the first zero, at most 2048 characters; an odd last byte is
// ignored. A leading byte order mark is removed so that it does not reach the screen.
std::u16string MotdText(std::span<const uint8_t> bytes)
{
	std::u16string text;
	Core::CByteReader reader(bytes);
	const size_t count = std::min(bytes.size() / 2, kMotdCharacters);
	for (size_t i = 0; i < count; ++i)
	{
		const auto c = static_cast<char16_t>(reader.ReadU16LE());
		if (c == 0)
			break;
		text.push_back(c);
	}
	if (!text.empty() && text[0] == 0xfeff)
		text.erase(0, 1);
	// One pass, one position per step: CR LF loses the CR, a lone CR becomes LF, a LF is dropped (and what moves into
	// its place is not looked at).
	for (size_t i = 0; i < text.size(); ++i)
	{
		// For "a", CR, LF, "b" the CR is erased at position 1, the LF moves there, and the loop
		// goes on at 2, so one line break stays. With two LFs in a row the first is erased and the
		// second survives in the same way.
		if (text[i] == u'\r')
		{
			if (i + 1 < text.size() && text[i + 1] == u'\n')
				text.erase(i, 1);
			else
				text[i] = u'\n';
		}
		else if (text[i] == u'\n')
			text.erase(i, 1);
	}
	return text;
}

// ---- Remote calls

COnlineCall::COnlineCall(const COnlineClient& client, const SRequest& request)
    : m_future(std::async(std::launch::async,
                          [client, request]
                          {
	                          // The reason travels with the result: the thread touches nothing of the call object,
	                          // which may not be whole yet when a refused connection ends the thread.
	                          SOutcome outcome;
	                          outcome.response = client.Call(request, outcome.error);
	                          return outcome;
                          }))
{
}

// Dropping a call that is still running blocks until its thread ends, so each reset of a pending
// call can take up to the client's time-out. Once Poll has taken the result the future is no
// longer valid and nothing is waited for.
COnlineCall::~COnlineCall()
{
	if (m_future.valid())
		m_future.wait();
}

// Does not block and may be repeated: a finished status is returned before the future is touched.
// That matters because get() empties the future and may run only once.
COnlineCall::EStatus COnlineCall::Poll()
{
	if (m_status != EStatus::Pending || m_future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
		return m_status;
	SOutcome outcome = m_future.get();
	if (outcome.response)
	{
		m_response = std::move(*outcome.response);
		m_status = EStatus::Done;
	}
	else
	{
		m_error = std::move(outcome.error);
		m_status = EStatus::Failed;
	}
	return m_status;
}

// ---- The sign-in object

ZenthraUtil::ZenthraUtil(Prefs::IPrefsStore& config) : m_config(config)
{
	// Stored names are cut to kMaxName, the same limit that SetEntry puts on typed ones.
	m_userName = m_config.GetText("Username").substr(0, kMaxName);
	m_matchUserName = m_config.GetText("MatchUsername").substr(0, kMaxName);
	if (const std::string stored = m_config.GetText("Password"); !stored.empty())
		m_password = UnscramblePassword(stored);
}

bool ZenthraUtil::HasStoredUserName() const { return !m_config.GetText("Username").empty(); }

// The modes are 1 for OFF, 2 for ON and 3 for PROMPT; 0 stands for a missing or unknown setting.
int ZenthraUtil::GetAutoLogin() const
{
	const std::string mode = m_config.GetText("AutoLogin");
	return mode == "OFF" ? 1 : mode == "ON" ? 2 : mode == "PROMPT" ? 3 : 0;
}

void ZenthraUtil::SetAutoLogin(int mode)
{
	m_config.SetText("AutoLogin", mode == 1 ? "OFF" : mode == 2 ? "ON" : mode == 3 ? "PROMPT" : "");
	// The mode must be written first, because SaveAccount reads it back: leaving ON wipes the
	// stored password, and entering ON stores the current one.
	SaveAccount();
}

// The password is kept only with automatic login on; in the other modes an empty text replaces
// whatever was stored.
void ZenthraUtil::SaveAccount()
{
	m_config.SetText("Username", m_userName);
	m_config.SetText("MatchUsername", m_matchUserName);
	m_config.SetText("Password", GetAutoLogin() == 2 ? ScramblePassword(m_password) : std::string());
}

// Status 1 means success and 2 failure. Once finished is set, Update does nothing more until a new
// request clears it.
void ZenthraUtil::Finish(int status)
{
	m_status = status;
	m_finished = true;
}

// Only arms the start. The work is done by the next Update, so a caller has to keep updating and
// wait for the finished state.
void ZenthraUtil::StartNetwork()
{
	m_kind = kStartNetwork;
	m_finished = false;
	m_status = 0;
}

// Moves the current operation one step. Starting the network completes within one call, while
// account operations return here each frame until their remote call has ended.
void ZenthraUtil::Update()
{
	if (m_kind == kIdle || m_finished)
		return;
	switch (m_kind)
	{
	case kStartNetwork:
		// Our client needs no network core: the start looks up the machine's addresses, and the service's address
		// is looked up.
		m_localAddresses = Host::Online::LocalAddresses();
		m_status = 1;
		m_finished = true;
		// The finished state of the start is replaced before the method returns, so callers see
		// the start and the address check as one operation with one result.
		m_kind = kCheckDns;
		m_finished = false;
		m_status = 0;
		[[fallthrough]];
	case kCheckDns:
	{
		const std::string setting = m_config.GetText("OnlineService");
		const std::optional<SOnlineAddress> address = ParseOnlineAddress(setting);
		if (!address)
		{
			OnlineError("the setting OnlineService is not an address", setting);
			Finish(2);
			return;
		}
		// TLS with the service's certificate checked (an authorities' file or a pinned digest in the settings);
		// required off the loopback, where passwords and tickets would otherwise cross the network in clear.
		Host::Online::STlsClientSettings tls;
		tls.caFile = m_config.GetText("OnlineServiceCA");
		tls.pinnedSha256 = m_config.GetText("OnlineServicePin");
		tls.enabled = !tls.caFile.empty() || !tls.pinnedSha256.empty();
		// The top byte of an IPv4 address decides: 0x7f000001 >> 24 is 127, so a loopback service
		// may run without TLS.
		if (!tls.enabled && (address->address >> 24) != 127)
		{
			OnlineError("the online service off this machine needs OnlineServiceCA or OnlineServicePin", setting);
			Finish(2);
			return;
		}
		// The client exists from here until StopNetwork, and AccountRequest refuses to run without
		// it.
		m_client.emplace(address->address, address->port, 3000, tls);
		m_online = true;
		Finish(1);
		return;
	}
	default:
		break;
	}
	if (m_kind < kCreateAccount || m_kind > kDeleteAccount)
		return;
	if (m_call == nullptr)
	{
		Finish(2);
		return;
	}
	const COnlineCall::EStatus status = m_call->Poll();
	if (status == COnlineCall::EStatus::Pending)
		return;
	if (status == COnlineCall::EStatus::Failed)
	{
		OnlineError("the online service did not answer", m_call->Error());
		m_call.reset();
		m_error = kErrorNoService;
		Finish(2);
		return;
	}
	// Copied, because the response belongs to the call object that the next line destroys.
	const SResponse response = m_call->Response();
	m_call.reset();
	if (response.result != kResultOk)
	{
		m_error = response.result;
		Finish(2);
		return;
	}
	switch (m_kind)
	{
	case kLoginAccount:
		m_ticket = response.ticket;
		m_userId = response.userId;
		m_signedIn = true;
		SaveAccount();
		break;
	case kDeleteAccount:
		// Cleared before SaveAccount, so the deleted account's name and password leave the
		// settings too. The match user name is a separate setting and stays.
		m_userName.clear();
		m_password.clear();
		m_ticket.clear();
		SaveAccount();
		m_signedIn = false;
		break;
	default:
		// A new account or password logs in with it at once.
		m_password = m_newPassword;
		SaveAccount();
		// Turns the finished change into a login with the new password. The return skips Finish,
		// so the caller sees both requests as one operation that ends with the login's result.
		m_entryMode = 1;
		m_signedIn = false;
		AccountRequest();
		return;
	}
	Finish(1);
}

// Checks the entered fields and starts the remote call for the current entry mode. Refusals found
// here end the operation at once with an error code, in the same way a refused call does in
// Update, so callers handle a single kind of result.
void ZenthraUtil::AccountRequest()
{
	m_finished = false;
	if (!m_client)
	{
		m_error = kErrorNoService;
		Finish(2);
		return;
	}
	auto checkNew = [this]() -> int
	{
		if (m_newPassword != m_confirmPassword)
		{
			// Both are emptied so that the player types the pair again and cannot confirm against
			// a leftover half.
			m_newPassword.clear();
			m_confirmPassword.clear();
			return kErrorPasswordsDiffer;
		}
		if (m_newPassword.size() < kMinPassword || m_newPassword.size() > kMaxPassword)
			return static_cast<int>(kErrorPasswordLength);
		return 0;
	};
	if (m_entryMode < 0 || m_entryMode >= static_cast<int>(std::size(kEntryModes)))
		return;
	const SEntryMode& mode = kEntryModes[m_entryMode];
	int check = 0;
	if (mode.op == Op::CreateAccount && (m_userName.size() < kMinName || m_userName.size() > kMaxName))
		check = kErrorNameLength;
	else if (mode.checksNew)
		check = checkNew();
	SRequest request;
	request.op = mode.op;
	request.name = m_userName;
	// Creating an account sends the new password as the password. The other modes send m_password:
	// the current one for a login, change or deletion, and the reset code for a reset.
	request.password = mode.newPassword == NewPasswordField::Password ? m_newPassword : m_password;
	if (mode.newPassword == NewPasswordField::NewPassword)
		request.newPassword = m_newPassword;
	m_kind = mode.kind;
	if (check != 0)
	{
		m_error = check;
		Finish(2);
		return;
	}
	// What the service would refuse as malformed is refused here with its answer's code, before any request.
	std::string error;
	if (!IsValidName(request.name) || !IsValidPassword(request.password) ||
	    (!request.newPassword.empty() && !IsValidPassword(request.newPassword)))
	{
		m_error = kResultWrongLogin;
		Finish(2);
		return;
	}
	m_status = 0;
	m_call = std::make_unique<COnlineCall>(*m_client, request);
}

// Ends the service session in a fixed order: probes first, while still online, then the pending
// call, then the logout, which needs both client and ticket, and only then are those dropped. It
// blocks for a call that is still running and again for the logout. The m_stopping flag makes a
// nested call return at once.
void ZenthraUtil::StopNetwork()
{
	if (m_stopping)
		return;
	m_stopping = true;
	if (m_quality != nullptr && m_online)
	{
		m_quality->ClearAnswer();
		m_quality->StopProbes();
	}
	CommitEntries();
	m_kind = kStopNetwork;
	m_call.reset();
	// The ticket ends on the service too (bounded by the client's time-out), so a copy of it is worth nothing.
	if (m_client && m_signedIn && !m_ticket.empty())
	{
		SRequest logout;
		logout.op = Op::Logout;
		logout.ticket = m_ticket;
		std::string error;
		// A failed logout is only logged; the local sign-out below goes on regardless.
		if (!m_client->Call(logout, error))
			OnlineError("the sign-out failed", error);
	}
	m_client.reset();
	Finish(1);
	m_kind = kIdle;
	m_online = false;
	m_signedIn = false;
	m_ticket.clear();
	m_stopping = false;
}

uint32_t ZenthraUtil::GetCommonAddress() const
{
	// With no client the loopback address stands in for the service's.
	return Host::Online::CommonAddress(m_localAddresses, m_client ? m_client->Address() : 0x7f000001);
}

void ZenthraUtil::StopAndReset()
{
	StopNetwork();
	// Set here as well, since StopNetwork returns without touching them when a stop is already
	// under way.
	m_status = 1;
	m_finished = true;
	m_kind = kIdle;
}

void ZenthraUtil::BeginEntry(int mode)
{
	m_entryMode = mode;
	m_entryState = 1;
	m_newPassword.clear();
	m_confirmPassword.clear();
	// A login keeps the stored password only with automatic login on. Changing the password or
	// deleting the account requires it to be typed again.
	if ((mode == 1 && GetAutoLogin() != 2) || mode == 2 || mode == 4)
		m_password.clear();
}

// Fields are 1 name, 2 password, 3 new password, 4 its confirmation and 6 match user name; other
// numbers are ignored. Text is cut to kMaxName whatever the field, and length rules for passwords
// are checked later in AccountRequest.
void ZenthraUtil::SetEntry(int field, std::string_view text)
{
	std::string value(text.substr(0, kMaxName));
	switch (field)
	{
	case 1:
		m_userName = value;
		break;
	case 2:
		m_password = value;
		break;
	case 3:
		m_newPassword = value;
		break;
	case 4:
		m_confirmPassword = value;
		break;
	case 6:
		m_matchUserName = value;
		break;
	default:
		break;
	}
}

// Uses SetEntry's field numbers. Passwords come out as one asterisk per character, so a screen can
// show their length but not their text. There is no text after the cursor and no active mark.
void ZenthraUtil::GetEntryText(int field, std::string& before, std::string& after, bool& active) const
{
	after.clear();
	active = false;
	switch (field)
	{
	case 1:
		before = m_userName;
		break;
	case 2:
		before.assign(m_password.size(), '*');
		break;
	case 3:
		before.assign(m_newPassword.size(), '*');
		break;
	case 4:
		before.assign(m_confirmPassword.size(), '*');
		break;
	case 6:
		before = m_matchUserName;
		break;
	default:
		before.clear();
		break;
	}
}

std::string ZenthraUtil::CommitMatchUserName()
{
	m_config.SetText("MatchUsername", m_matchUserName);
	return m_matchUserName;
}

// ---- The message of the day

bool CMotD::Command(uint32_t command, Script::CStruct* params, Script::CScript*)
{
	// The first and last commands both fetch the default message and differ in whether the
	// callback is required. Unknown commands are accepted without effect.
	switch (command)
	{
	case 0x38c647cb:
		m_callback = Script::Lib::ReadChecksum(params, kCallback, 0, Script::Lib::ENeed::Required);
		Request({});
		break;
	case 0x1b329db0:
		m_callback = Script::Lib::ReadChecksum(params, kCallback, 0);
		Request("splash");
		break;
	case 0x6e1b7029:
		m_callback = Script::Lib::ReadChecksum(params, kCallback, 0);
		Request({});
		break;
	default:
		break;
	}
	return true;
}

// Starts a fetch, replacing the one in progress. The states are 0 waiting for the sign-in, 1 file
// list requested, 2 file requested and 4 ended. State 4 is set first, so each early return leaves
// the fetch ended.
void CMotD::Request(std::string_view name)
{
	m_state = 4;
	m_call.reset();
	if (!m_signIn.IsOnlineReady())
	{
		// Not online yet: the request waits for the sign-in and is made then.
		m_pendingName = std::string(name.substr(0, 31));
		m_state = 0;
		if (m_tasks != nullptr && !m_task.InList())
			m_tasks->AddTask(m_task);
		return;
	}
	if (!m_signIn.IsSignedIn())
		return;
	// The message of the day's file, or a named text's, with the language's suffix (none: English).
	SRequest request;
	request.op = Op::ListFiles;
	request.ticket = m_signIn.GetTicket();
	// An empty name asks for "motd.txt", and "splash" for "splash.txt".
	request.fileName = (name.empty() ? std::string("motd") : std::string(name)) + ".txt";
	if (request.fileName.size() > kMaxFileName)
		return;
	m_call = std::make_unique<COnlineCall>(*m_signIn.Client(), request);
	m_state = 1;
	if (m_tasks != nullptr && !m_task.InList())
		m_tasks->AddTask(m_task);
}

// Runs as a task while a fetch is open: waits for the sign-in, then takes the list, then the file,
// and finally spawns the callback script. The task removes itself one update after the fetch has
// ended.
void CMotD::Update()
{
	if (m_state == 0)
	{
		if (m_signIn.IsSignedIn())
			Request(m_pendingName);
		return;
	}
	if (m_state == 4 || m_call == nullptr)
	{
		m_state = 4;
		m_task.Remove();
		return;
	}
	const COnlineCall::EStatus status = m_call->Poll();
	if (status == COnlineCall::EStatus::Pending)
		return;
	const bool ok = status == COnlineCall::EStatus::Done && m_call->Response().result == kResultOk;
	const SResponse response = ok ? m_call->Response() : SResponse{};
	m_call.reset();
	const int state = m_state;
	// Ended unless the list branch below starts another request. A failed call therefore stops the
	// fetch without running the callback.
	m_state = 4;
	if (!ok)
		return;
	if (state == 1)
	{
		// No file is still an answer: the callback runs without parameters. The early return also
		// keeps max_element below from being dereferenced on an empty list.
		if (response.files.empty())
		{
			m_scripts.Spawn(m_callback, nullptr);
			return;
		}
		// The highest number wins; among equal numbers it is the first in the list.
		const auto newest =
		    std::max_element(response.files.begin(), response.files.end(),
		                     [](const SFileEntry& a, const SFileEntry& b) { return a.number < b.number; });
		SRequest request;
		request.op = Op::GetFile;
		request.ticket = m_signIn.GetTicket();
		request.fileId = newest->id;
		m_call = std::make_unique<COnlineCall>(*m_signIn.Client(), request);
		m_state = 2;
		return;
	}
	Script::CStruct params;
	params.AddLocalString(kMotdText, MotdText(response.data).c_str());
	m_scripts.Spawn(m_callback, &params);
}

// ---- The online services

COnlineServices::COnlineServices(Prefs::IPrefsStore& config, GameNet::IScriptRunner& scripts, Tsk::Stack* tasks,
                                 GameNet::CCommonGameNetManager* gameNet)
    : m_signIn(config), m_scripts(scripts), m_tasks(tasks), m_quality(m_signIn, gameNet),
      m_sessionServices{m_signIn, scripts, tasks, gameNet, {}, &m_quality, &SteadyMilliseconds, {}},
      m_sessions(m_sessionServices), m_relay(m_signIn, m_sessions, gameNet), m_task(&COnlineServices::Update, *this)
{
	if (m_tasks != nullptr)
		m_tasks->AddTask(m_task);
	m_signIn.SetQuality(&m_quality);
	m_sessionServices.beforeLeave = [this] { m_relay.Flush(); };
	// The host's game options are the advertised session's criteria: the script answers them.
	m_sessionServices.hostCriteria = [this](Script::CStruct& criteria)
	{
		const Script::CStruct none;
		m_scripts.RunForResult(kHostCriteriaScript, &none, criteria);
	};
}

// Runs before the members are destroyed, so StopNetwork can still reach the quality object. It may
// block for the logout.
COnlineServices::~COnlineServices() { m_signIn.StopNetwork(); }

// Starts a sign-in that Update carries on. The step tells which result is awaited: 1 the network
// start, 2 the login, 3 the creation of an account.
void COnlineServices::SignInAs(std::string_view name, std::string_view password)
{
	m_signInName = name;
	m_signInPassword = password;
	m_signInStep = 1;
	m_signInError = 0;
	m_signIn.StartNetwork();
}

void COnlineServices::CancelSignIn()
{
	m_signInStep = 0;
	m_signInError = 0;
	m_signInPassword.clear();
	m_signIn.StopAndReset();
}

// Advances the sign-in object before looking at its result. A known player goes from step 1 to 2
// and is done. A new one is refused at step 2 with kResultWrongLogin, goes to step 3, and is
// logged in there by the sign-in object itself.
void COnlineServices::Update()
{
	m_signIn.Update();
	m_relay.Update();
	if (m_signInStep == 0 || !m_signIn.IsFinished())
		return;
	const int step = m_signInStep;
	// Cleared up front so that success and failure both leave the sequence stopped; it is set
	// again only when another request follows.
	m_signInStep = 0;
	if (step != 1 && m_signIn.GetTaskStatus() == 1)
	{
		m_signInPassword.clear();
		return;
	}
	if (step == 1 && m_signIn.GetTaskStatus() != 1)
	{
		OnlineError("the sign-in could not start", "the network did not start");
		m_signInError = kErrorServiceSetting;
		m_signInPassword.clear();
		return;
	}
	if (step == 3 || (step == 2 && m_signIn.GetLastError() != kResultWrongLogin))
	{
		// The login was refused and the name cannot be taken: the account exists, and the password was wrong.
		int error = m_signIn.GetLastError();
		// Reported as a wrong password, since the player asked to sign in and not to create an
		// account.
		if (step == 3 && error == kResultNameTaken)
			error = kResultWrongLogin;
		const char* why = ResultText(static_cast<uint16_t>(error));
		if (error == ZenthraUtil::kErrorNoService)
			why = "the online service did not answer";
		else if (error >= ZenthraUtil::kErrorPasswordsDiffer && error <= ZenthraUtil::kErrorPasswordLength)
			why = "the name or the password is not one an account may have";
		OnlineError("the sign-in failed", why);
		m_signInError = error;
		m_signInPassword.clear();
		return;
	}
	// Step 1: a login; step 2 refused by name or password: the account is made (and logged in).
	m_signIn.BeginEntry(step == 1 ? 1 : 0);
	// The entries must follow BeginEntry, which clears the password fields. Creating an account
	// reads the password from fields 3 and 4, a login from field 2.
	m_signIn.SetEntry(1, m_signInName);
	m_signIn.SetEntry(step == 1 ? 2 : 3, m_signInPassword);
	if (step == 2)
		m_signIn.SetEntry(4, m_signInPassword);
	// Set before the request, which may finish immediately; the next Update then judges that
	// result under the right step.
	m_signInStep = step + 1;
	m_signIn.AccountRequest();
}

std::unique_ptr<CSessionObject> COnlineServices::CreateMatch()
{
	return std::make_unique<CMatch>(m_sessionServices, m_sessions, &SteadyMilliseconds);
}

std::unique_ptr<CSessionObject> COnlineServices::CreateStats()
{
	// The list stays empty when the script array is missing or does not hold names.
	std::vector<uint32_t> boards;
	if (const Script::CArray* names = Script::GetArray(kLeaderboardsGlobal))
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			if (names->GetType() == Script::ESymbolType::Name)
				boards.push_back(names->GetChecksum(i).GetValue());
	return std::make_unique<CStats>(m_sessionServices, m_sessions, std::move(boards), &SteadyMilliseconds,
	                                m_nextStatsWrite);
}

bool COnlineServices::StartGame()
{
	CSession* current = m_sessions.GetCurrent();
	return current != nullptr && current->StartGame();
}

int COnlineServices::GetState() const
{
	const CSession* current = m_sessions.GetCurrent();
	return current != nullptr ? current->GetState() : 0;
}

uint8_t COnlineServices::GetJoinFlag() const
{
	const CSession* current = m_sessions.GetCurrent();
	return current != nullptr ? current->joinFlag : 0;
}

// Without a current session the outputs are left untouched, so the result must be checked before
// they are used.
bool COnlineServices::GetArbitration(uint8_t& arbitrated, uint64_t& value) const
{
	const CSession* current = m_sessions.GetCurrent();
	if (current == nullptr)
		return false;
	arbitrated = current->arbitrated;
	value = current->arbitrationValue;
	return true;
}

bool COnlineServices::SetArbitration(uint8_t arbitrated, uint64_t value)
{
	CSession* current = m_sessions.GetCurrent();
	if (current == nullptr)
		return false;
	current->arbitrated = arbitrated;
	current->arbitrationValue = value;
	return true;
}

std::string COnlineServices::GetSignedInName() const
{
	return m_signIn.IsSignedIn() ? m_signIn.GetUserName() : std::string();
}

std::unique_ptr<CSessionObject> COnlineServices::CreateMotD()
{
	return std::make_unique<CMotD>(m_signIn, m_scripts, m_tasks);
}

void COnlineServices::StartNetwork(uint32_t) { m_signIn.StartNetwork(); }

// Makes up to two blocking requests, one for whether the profile exists and one for its bytes. Not
// being signed in counts as a failed first request and sends nothing.
bool COnlineServices::ReadProfileToken(std::string& token)
{
	SRequest request;
	request.ticket = m_signIn.GetTicket();
	request.profile = ProfileKind::Private;
	request.op = Op::ProfileExists;
	const std::optional<SResponse> exists = m_signIn.IsSignedIn() ? Wait(m_signIn.Client(), request) : std::nullopt;
	if (!exists || exists->result != kResultOk)
		return false;
	if (exists->data != std::vector<uint8_t>{1})
	{
		// Creates an empty profile for a later read to find; this call still reports that no token
		// was read.
		WriteProfileToken(std::string());
		return false;
	}
	request.op = Op::ReadProfile;
	const std::optional<SResponse> read = Wait(m_signIn.Client(), request);
	if (!read || read->result != kResultOk || read->data.size() != kProfileToken)
		return false;
	token.assign(read->data.begin(), read->data.end());
	// Cuts at the first zero byte: "abc" padded with zeros gives 3 characters. If there is none,
	// find returns npos and the minimum limits the token to 16.
	token.resize(std::min(token.find('\0'), kProfileToken - 1));
	return true;
}

bool COnlineServices::WriteProfileToken(const std::string& token)
{
	if (!m_signIn.IsSignedIn())
		return false;
	SRequest request;
	request.op = Op::WriteProfile;
	request.ticket = m_signIn.GetTicket();
	request.profile = ProfileKind::Private;
	// 16 characters and a terminator.
	request.data.assign(kProfileToken, 0);
	// A 20-character token is cut to 16, which leaves the 17th byte zero; a shorter one is padded
	// with zeros. The reader relies on the fixed size of 17.
	std::copy_n(token.begin(), std::min(token.size(), kProfileToken - 1), request.data.begin());
	const std::optional<SResponse> written = Wait(m_signIn.Client(), request);
	return written && written->result == kResultOk;
}

} // namespace Net
