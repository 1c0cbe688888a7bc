// The protocol's requests and answers: every operation goes through encoding and parsing unchanged, and a frame
// that is cut short, too long, or holds a field out of range is refused with a line naming the fault.
#include <algorithm>
#include <gtest/gtest.h>

#include "host/local_addresses.h"
#include "host/online_protocol.h"

namespace protocol_test
{

using namespace Host::Online;

// Thirty-two lowercase hex digits, a form the parser accepts as a ticket. The refusal tests below
// use "not-a-ticket" and "short" instead.
const std::string kTicket = "0123456789abcdef0123456789abcdef";

SMatchRecord Record() { return {0x7f000001, 47000, 1, 1, "hostname", 1, 5, 2, 0}; }

SRequest Account(Op op, std::string name, std::string password, std::string newPassword = {})
{
	SRequest request;
	request.op = op;
	request.name = std::move(name);
	request.password = std::move(password);
	request.newPassword = std::move(newPassword);
	return request;
}

SResponse Answer(Op op, uint16_t result = kResultOk)
{
	SResponse response;
	response.op = op;
	response.result = result;
	return response;
}

SBoardRow Row()
{
	SBoardRow row;
	row.rank = 3;
	row.userId = 4;
	row.name = "player";
	row.score = -9;
	row.rating = 1;
	row.columns = {7, 8, 9};
	return row;
}

// The order of this list is part of its contract: the refusal test picks entries by index. The
// five account requests take 0 to 4 and the loop continues from 5 with Logout, which puts
// UpdateSession at 7, RelaySend at 11, ReadLeaderboard at 14 and ListFiles at 15. Insert a new
// operation after those, or adjust the indexes.
std::vector<SRequest> EveryRequest()
{
	std::vector<SRequest> requests;
	// The returned reference points into the vector, so it holds only until the next element is
	// added. The loop below finishes with it inside one iteration.
	auto add = [&](Op op) -> SRequest&
	{
		SRequest& request = requests.emplace_back();
		request.op = op;
		return request;
	};
	requests.push_back(Account(Op::CreateAccount, "player", "secret1"));
	requests.push_back(Account(Op::Login, "player.one", "pass_word"));
	requests.push_back(Account(Op::ChangePassword, "player", "secret1", "secret22"));
	// A reset sends its one-time code in the password field, and the new password follows as in a
	// change.
	requests.push_back(Account(Op::ResetPassword, "player", "abcdef012345", "secret22"));
	requests.push_back(Account(Op::DeleteAccount, "player", "secret1"));
	for (Op op : {Op::Logout, Op::Advertise, Op::UpdateSession, Op::DeleteSession, Op::FindSessions, Op::JoinSession,
	              Op::RelaySend, Op::RelayReceive, Op::WriteStats, Op::ReadLeaderboard, Op::ListFiles, Op::GetFile,
	              Op::ProfileExists, Op::WriteProfile, Op::ReadProfile})
	{
		SRequest& request = add(op);
		request.ticket = kTicket;
		switch (op)
		{
		case Op::Advertise:
			request.record = Record();
			break;
		case Op::UpdateSession:
			request.session = 7;
			request.record = Record();
			break;
		case Op::DeleteSession:
		case Op::RelayReceive:
			// Needs more than 32 bits, so a session id narrowed anywhere on the way comes back as
			// a different number.
			request.session = 1ull << 40;
			break;
		case Op::JoinSession:
			request.session = 3;
			// The top bit is set, which would expose a key that was sign-extended or cut to fewer
			// bits.
			request.query.privateKey = 0xfedcba98;
			break;
		case Op::RelaySend:
			request.session = 3;
			request.key[4] = 1;
			request.peer = 1ull << 33;
			// Exactly the longest datagram allowed; the refusal test adds one byte to it and
			// expects a fault.
			request.data.assign(kMaxDatagram, 0xab);
			break;
		case Op::FindSessions:
			request.query = {QueryKind::Private, kAnyValue, 5, kAnyValue, 0x1234};
			break;
		case Op::WriteStats:
			request.session = 2;
			request.board = 33;
			// Negative values in score, rating and a column check that the sign survives as well
			// as the digits.
			request.score = -5;
			request.rating = -1;
			request.columns = {1, -2, 3};
			break;
		case Op::ReadLeaderboard:
			request.board = 1;
			request.filter = BoardFilter::Rating;
			request.first = 4;
			request.count = 20;
			request.score = 9000;
			break;
		case Op::ListFiles:
			request.fileName = "motd.txt";
			break;
		case Op::GetFile:
			request.fileId = 12;
			break;
		case Op::WriteProfile:
			request.data = {1, 2, 3};
			// WriteProfile needs a profile kind as well as its data, so it continues into the case
			// that sets one.
			[[fallthrough]];
		case Op::ProfileExists:
		case Op::ReadProfile:
			request.profile = ProfileKind::Private;
			break;
		default:
			break;
		}
	}
	return requests;
}

TEST(OnlineProtocol, EveryRequestAndAnswerSurvivesTheWire)
{
	for (const SRequest& request : EveryRequest())
	{
		std::string error;
		const std::optional<SRequest> parsed = ParseRequest(EncodeRequest(request), error);
		// A failed parse must stop the test here, because the next line dereferences the optional.
		ASSERT_TRUE(parsed.has_value()) << static_cast<int>(request.op) << ": " << error;
		EXPECT_EQ(*parsed, request) << static_cast<int>(request.op);
	}

	std::vector<SResponse> responses;
	// Each of these references is used up before the next emplace_back, which may reallocate the
	// vector and leave earlier references dangling. Keep that order when adding an answer.
	SResponse& login = responses.emplace_back(Answer(Op::Login));
	login.ticket = kTicket;
	login.userId = 42;
	SResponse& advertised = responses.emplace_back(Answer(Op::Advertise));
	advertised.session = 5;
	advertised.key[3] = 77;
	SResponse& joined = responses.emplace_back(Answer(Op::JoinSession));
	joined.record = Record();
	joined.userId = 77;
	joined.key[15] = 3;
	// Lists and data are filled to their limits here and in the next answers, which shows that the
	// limits themselves are still accepted.
	responses.emplace_back(Answer(Op::FindSessions)).sessions.assign(kMaxSearchResults, SFoundSession{9, Record()});
	responses.emplace_back(Answer(Op::ReadLeaderboard)).rows.assign(kMaxBoardRows, Row());
	responses.emplace_back(Answer(Op::ListFiles)).files = {{1, "motd.txt", 3, 10}, {2, "motd.txt", 2, 0}};
	responses.emplace_back(Answer(Op::GetFile)).data.assign(kMaxFileBytes, 0x41);
	responses.emplace_back(Answer(Op::ProfileExists)).data = {1};
	SResponse& relayed = responses.emplace_back(Answer(Op::RelayReceive));
	relayed.datagrams = {{1}, std::vector<uint8_t>(kMaxDatagram, 2)};
	// Senders run parallel to datagrams: the one-byte datagram came from user 5, the full-length
	// one from user 1 << 40.
	relayed.senders = {5, 1ull << 40};
	// A refusal carries its result with no other field set, and has to parse without the fields of
	// a success.
	responses.emplace_back(Answer(Op::WriteStats, kResultNotAllowed));
	for (const SResponse& response : responses)
	{
		std::string error;
		const std::optional<SResponse> parsed = ParseResponse(EncodeResponse(response), error);
		ASSERT_TRUE(parsed.has_value()) << static_cast<int>(response.op) << ": " << error;
		EXPECT_EQ(*parsed, response) << static_cast<int>(response.op);
	}
}

TEST(OnlineProtocol, MalformedRequestsAreRefusedWithTheirFault)
{
	auto encoded = [](SRequest request) { return EncodeRequest(request); };
	// A valid request from which the cases below are derived. Each copy spoils one thing, so the
	// reported fault can be tied to it.
	const SRequest login = Account(Op::Login, "player", "secret1");
	std::vector<uint8_t> trailing = encoded(login);
	trailing.push_back(0);
	std::vector<uint8_t> cut = encoded(login);
	cut.pop_back();
	SRequest shortName = login;
	shortName.name = "abcde";
	SRequest badChar = login;
	badChar.name = "play er";
	SRequest longPassword = login;
	longPassword.password = std::string(17, 'x');
	// Index 7 is UpdateSession. These cases depend on EncodeRequest writing a bad value as it
	// stands, so that the refusal comes from ParseRequest.
	SRequest noTicket = EveryRequest()[7];
	noTicket.ticket = "not-a-ticket";
	SRequest bigDatagram = EveryRequest()[11];
	bigDatagram.data.assign(kMaxDatagram + 1, 0);
	SRequest manyRows = EveryRequest()[14];
	manyRows.count = kMaxBoardRows + 1;
	SRequest rankZero = EveryRequest()[14];
	rankZero.first = 0;
	SRequest longFileName = EveryRequest()[15];
	longFileName.fileName = std::string(32, 'a');
	// An empty body lacks even the operation and counts as cut short. A lone 99 is read as the
	// operation, which must be recognised before any field is looked at.
	const struct
	{
		const char* what;
		std::vector<uint8_t> body;
		const char* fault;
	} cases[] = {
	    {"empty", {}, "cut short"},
	    {"unknown operation", {99}, "unknown operation 99"},
	    {"bytes after the end", trailing, "after the last field"},
	    {"cut short", cut, "cut short"},
	    {"name too short", encoded(shortName), "field name"},
	    {"name with a space", encoded(badChar), "field name"},
	    {"password too long", encoded(longPassword), "field password"},
	    {"not a ticket", encoded(noTicket), "field ticket"},
	    {"datagram too long", encoded(bigDatagram), "field data"},
	    {"too many rows", encoded(manyRows), "field count"},
	    {"rank 0", encoded(rankZero), "field first"},
	    {"file name too long", encoded(longFileName), "field fileName"},
	};
	for (const auto& entry : cases)
	{
		// Declared anew for each case, so a message left by an earlier case cannot satisfy the
		// search for this one's fault.
		std::string error;
		EXPECT_FALSE(ParseRequest(entry.body, error).has_value()) << entry.what;
		EXPECT_NE(error.find(entry.fault), std::string::npos) << entry.what << ": " << error;
	}
}

TEST(OnlineProtocol, AnswersAnnouncingMoreThanTheyHoldAreRefused)
{
	SResponse found = Answer(Op::FindSessions);
	found.sessions.assign(2, SFoundSession{9, Record()});
	// Byte 3 is where the count starts: the operation takes one byte and the 16-bit result takes
	// two.
	std::vector<uint8_t> body = EncodeResponse(found);
	// The count says 26 entries: more than a search returns.
	body[3] = 26;
	std::string error;
	EXPECT_FALSE(ParseResponse(body, error).has_value());
	EXPECT_NE(error.find("at most 25"), std::string::npos) << error;
	// The count says 3 while only 2 follow.
	body[3] = 3;
	EXPECT_FALSE(ParseResponse(body, error).has_value());
	SResponse login = Answer(Op::Login);
	login.ticket = "short";
	EXPECT_FALSE(ParseResponse(EncodeResponse(login), error).has_value());
	EXPECT_NE(error.find("ticket"), std::string::npos) << error;
}

// The machine's addresses for the network start, and the one a hosted session advertises.
TEST(LocalAddresses, UsableAddressesAndTheAdvertisedOne)
{
	using List = std::vector<std::string>;
	EXPECT_EQ(UsableAddresses({"0.0.0.0"}), List{"127.0.0.1"});
	EXPECT_EQ(UsableAddresses({}), List{"127.0.0.1"});
	EXPECT_EQ(UsableAddresses({"127.0.0.1", "0.0.0.0", "10.0.0.5"}), (List{"127.0.0.1", "10.0.0.5"}));
	// This machine has at least its loopback.
	const List here = LocalAddresses();
	EXPECT_NE(std::find(here.begin(), here.end(), "127.0.0.1"), here.end());

	const struct
	{
		List local;
		uint32_t service;
		uint32_t advertised;
	} cases[] = {
	    {{"127.0.0.1", "10.0.0.5"}, 0x7f000001, 0x7f000001},
	    {{"127.0.0.1", "10.0.0.5", "192.168.1.2"}, 0x0a000002, 0x0a000005},
	    {{"127.0.0.1"}, 0x0a000002, 0x7f000001},
	    {{"not an address", "192.168.1.2"}, 0x0a000002, 0xc0a80102},
	};
	for (const auto& entry : cases)
		EXPECT_EQ(CommonAddress(entry.local, entry.service), entry.advertised) << entry.local.back();
}

} // namespace protocol_test
