// The online service on the loopback, over a fresh SQLite file: accounts and tickets, the lobby (advertising,
// matchmaking, joining, the relay), statistics and leaderboard pages, text files and profiles; and what one account
// may not do to another's data.
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "online_rig.h"

namespace service_test
{

using namespace OnlineRig;

TEST(OnlineService, AccountsLogInChangeResetAndDelete)
{
	// Each test names its own database, so accounts and sessions of one test do not show up in
	// another.
	SRunningService running(FreshSqlite("accounts"));
	const uint16_t port = running.Port();
	EXPECT_EQ(Call(port, AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
	EXPECT_EQ(Call(port, AccountRequest(Op::CreateAccount, "player1", "other11")).result, kResultNameTaken);

	// This ticket is kept on purpose: it is tried again after the password change, to show that
	// the change ended it.
	const SResponse login = Call(port, AccountRequest(Op::Login, "player1", "secret1"));
	ASSERT_EQ(login.result, kResultOk);
	EXPECT_TRUE(IsValidTicket(login.ticket));
	// A wrong password and an unknown name answer alike, with no ticket.
	for (const auto& [name, password] : {std::pair{"player1", "secret2"}, std::pair{"nobody1", "secret1"}})
	{
		// Different results for the two cases would tell a caller which names exist.
		const SResponse refused = Call(port, AccountRequest(Op::Login, name, password));
		EXPECT_EQ(refused.result, kResultWrongLogin) << name;
		EXPECT_TRUE(refused.ticket.empty());
	}

	// A change needs the old password; it ends the logins made with it.
	EXPECT_EQ(Call(port, AccountRequest(Op::ChangePassword, "player1", "wrong11", "changed1")).result,
	          kResultWrongLogin);
	EXPECT_EQ(Call(port, AccountRequest(Op::ChangePassword, "player1", "secret1", "changed1")).result, kResultOk);
	// ProfileExists serves as a probe here. The request is well formed, so kResultNoTicket can be
	// put down to the ticket having ended.
	EXPECT_EQ(Call(port, TicketRequest(Op::ProfileExists, login.ticket)).result, kResultNoTicket);
	EXPECT_EQ(Call(port, AccountRequest(Op::Login, "player1", "secret1")).result, kResultWrongLogin);
	EXPECT_EQ(Call(port, AccountRequest(Op::Login, "player1", "changed1")).result, kResultOk);

	// A reset needs a code the operator issued for the account, and the code works once.
	EXPECT_EQ(Call(port, AccountRequest(Op::ResetPassword, "player1", "guessed1", "reset111")).result,
	          kResultWrongLogin);
	// Issued by a direct call on the service object rather than through a request. An unknown
	// account yields no code, as the check two lines below shows.
	const std::optional<std::string> code = running.service.IssueResetCode("player1");
	ASSERT_TRUE(code.has_value());
	EXPECT_FALSE(running.service.IssueResetCode("nobody1").has_value());
	EXPECT_EQ(Call(port, AccountRequest(Op::ResetPassword, "player1", *code, "reset111")).result, kResultOk);
	// The second attempt asks for a different password, so the login that follows with "reset111"
	// also proves that the refused attempt changed nothing.
	EXPECT_EQ(Call(port, AccountRequest(Op::ResetPassword, "player1", *code, "reset222")).result, kResultWrongLogin);
	EXPECT_EQ(Call(port, AccountRequest(Op::Login, "player1", "reset111")).result, kResultOk);

	// Deleting needs the password, and frees the name.
	EXPECT_EQ(Call(port, AccountRequest(Op::DeleteAccount, "player1", "changed1")).result, kResultWrongLogin);
	EXPECT_EQ(Call(port, AccountRequest(Op::DeleteAccount, "player1", "reset111")).result, kResultOk);
	EXPECT_EQ(Call(port, AccountRequest(Op::Login, "player1", "reset111")).result, kResultWrongLogin);
	// Creating the account again under the same name succeeds only if the deletion released it;
	// earlier in this test the same request answered kResultNameTaken.
	EXPECT_EQ(Call(port, AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
}

TEST(OnlineService, PasswordsAreStoredOnlyAsSaltedHashes)
{
	SRunningService running(FreshSqlite("hashes"));
	SignUp(running.Port(), "player1", "secret1");
	SignUp(running.Port(), "player2", "secret1");
	// Read straight from the store, past the protocol, because what matters is the text that is
	// kept.
	const std::optional<Online::SAccount> first = running.store->FindAccount("player1");
	const std::optional<Online::SAccount> second = running.store->FindAccount("player2");
	// Both lookups must have succeeded before the lines below dereference them.
	ASSERT_TRUE(first && second);
	EXPECT_EQ(first->passwordHash.find("secret1"), std::string::npos);
	EXPECT_TRUE(first->passwordHash.starts_with("pbkdf2-sha256$"));
	// The same password under two salts.
	EXPECT_NE(first->passwordHash, second->passwordHash);
}

TEST(OnlineService, EveryOtherRequestNeedsATicketOfALogin)
{
	SRunningService running(FreshSqlite("tickets"));
	for (Op op : {Op::Advertise, Op::FindSessions, Op::ReadLeaderboard, Op::ProfileExists})
	{
		// Thirty-two characters in the form of a ticket, but issued by no login. It passes the
		// parser, so the refusal has to come from looking the ticket up.
		SRequest request = TicketRequest(op, std::string(32, 'a'));
		// The row count of a leaderboard read is range-checked when parsed; a usable value keeps
		// the answer about the ticket.
		request.count = 1;
		request.fileName = "motd.txt";
		EXPECT_EQ(Call(running.Port(), request).result, kResultNoTicket) << static_cast<int>(op);
	}
}

SRequest Advertise(const std::string& ticket, uint32_t gameMode, uint32_t privateKey = 0)
{
	SRequest request = TicketRequest(Op::Advertise, ticket);
	// The host name is deliberately not the account's, so the lobby test can see that the service
	// replaces it. A private key of 0, the default, makes the session public. The values go in by
	// position and must follow the field order of SMatchRecord.
	request.record = {0x7f000001, 47000, 1, 1, "spoofedname", gameMode, 5, 2, privateKey};
	return request;
}

TEST(OnlineService, AHostAdvertisesAndASecondClientFindsAndJoinsIt)
{
	SRunningService running(FreshSqlite("lobby"));
	const uint16_t port = running.Port();
	const SSignedIn host = SignUp(port, "hostplayer");
	const SSignedIn other = SignUp(port, "otherhost");
	const SSignedIn privateHost = SignUp(port, "privatehost");
	const SSignedIn guest = SignUp(port, "guestplayer");
	// A host's second advertisement ends its first.
	ASSERT_EQ(Call(port, Advertise(host.ticket, 0)).result, kResultOk);
	// Uses another game mode than the first advertisement. If the first one were still listed, the
	// open search further down would find three sessions instead of two.
	const SResponse advertised = Call(port, Advertise(host.ticket, 1));
	ASSERT_EQ(advertised.result, kResultOk);
	ASSERT_EQ(Call(port, Advertise(other.ticket, 0)).result, kResultOk);
	const SResponse privateGame = Call(port, Advertise(privateHost.ticket, 3, 0x1234));
	ASSERT_EQ(privateGame.result, kResultOk);

	// The public query for the first host's game mode finds that session only; the private game is found only by
	// its key; a host's name is its own user name whatever its record said.
	SRequest find = TicketRequest(Op::FindSessions, guest.ticket);
	// The other fields keep their defaults, which match any public session, so the game mode alone
	// narrows the search.
	find.query.gameMode = 1;
	const SResponse found = Call(port, find);
	ASSERT_EQ(found.sessions.size(), 1u);
	EXPECT_EQ(found.sessions[0].session, advertised.session);
	EXPECT_EQ(found.sessions[0].record.hostName, "hostplayer");
	EXPECT_EQ(found.sessions[0].record.hostPort, 47000);
	// Clearing the query drops the game mode. That leaves the sessions of hostplayer (mode 1) and
	// otherhost (mode 0), two in all.
	find.query = {};
	EXPECT_EQ(Call(port, find).sessions.size(), 2u) << "the private game is not listed";
	find.query.kind = QueryKind::Private;
	find.query.privateKey = 0x1234;
	// The size is asserted first because the next line indexes the result of the same search.
	ASSERT_EQ(Call(port, find).sessions.size(), 1u);
	EXPECT_EQ(Call(port, find).sessions[0].record.hostName, "privatehost");

	// A search hands out no key: the join does, to a player the session admits (while a place is left, and for a
	// private session only with its private key).
	SRequest join = TicketRequest(Op::JoinSession, guest.ticket);
	join.session = found.sessions[0].session;
	const SResponse joined = Call(port, join);
	ASSERT_EQ(joined.result, kResultOk);
	EXPECT_EQ(joined.record.hostAddress, 0x7f000001u);
	EXPECT_EQ(joined.key, advertised.key);
	// Joining again must not use up a place. The session has two, and host and guest already fill
	// them, which is why the next player is turned away.
	EXPECT_EQ(Call(port, join).result, kResultOk) << "a member joins again";
	SRequest late = join;
	late.ticket = other.ticket;
	EXPECT_EQ(Call(port, late).result, kResultNotAllowed) << "both places are taken";
	SRequest joinPrivate = TicketRequest(Op::JoinSession, guest.ticket);
	joinPrivate.session = privateGame.session;
	// The join carries no private key yet, and knowing the session's id is not enough. The key
	// travels in the query part of the request, as it does for a search.
	EXPECT_EQ(Call(port, joinPrivate).result, kResultNotAllowed);
	joinPrivate.query.privateKey = 0x1234;
	// The guest is now in both sessions. Joining this one does not take it out of the first, where
	// it sends through the relay below.
	EXPECT_EQ(Call(port, joinPrivate).key, privateGame.key);

	EXPECT_EQ(joined.userId, host.userId) << "the host, whom the relay reaches";

	// The relay carries a member's datagram to the other members only.
	SRequest send = TicketRequest(Op::RelaySend, guest.ticket);
	send.session = join.session;
	send.key = joined.key;
	send.data = {1, 2, 3};
	EXPECT_EQ(Call(port, send).result, kResultOk);
	SRequest receive = TicketRequest(Op::RelayReceive, host.ticket);
	receive.session = join.session;
	// Receiving empties the queue: the same request repeated two checks later returns nothing.
	const SResponse got = Call(port, receive);
	EXPECT_EQ(got.datagrams, (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));
	EXPECT_EQ(got.senders, (std::vector<uint64_t>{guest.userId})) << "each datagram names its sender";
	EXPECT_TRUE(Call(port, receive).datagrams.empty());
	// otherhost has a valid ticket but was refused entry to this session, so it may not read from
	// its relay.
	receive.ticket = other.ticket;
	EXPECT_EQ(Call(port, receive).result, kResultNotAllowed);

	// A datagram for one peer: that peer must be a member other than the sender, and only it receives it.
	const struct
	{
		uint64_t peer;
		uint16_t result;
	} peers[] = {{other.userId, kResultNotAllowed}, {guest.userId, kResultNotAllowed}, {host.userId, kResultOk}};
	for (const auto& entry : peers)
	{
		send.peer = entry.peer;
		EXPECT_EQ(Call(port, send).result, entry.result) << entry.peer;
	}
	receive.ticket = host.ticket;
	EXPECT_EQ(Call(port, receive).senders, (std::vector<uint64_t>{guest.userId}));
	receive.ticket = guest.ticket;
	EXPECT_TRUE(Call(port, receive).datagrams.empty()) << "nothing comes back to the sender";
}

TEST(OnlineService, OnlyTheHostUpdatesOrEndsItsSession)
{
	SRunningService running(FreshSqlite("owner"));
	const uint16_t port = running.Port();
	const SSignedIn host = SignUp(port, "hostplayer");
	const SSignedIn other = SignUp(port, "otherplayer");
	const SResponse advertised = Call(port, Advertise(host.ticket, 1));
	// Tried before the host's own requests, while the session still exists, so the refusal is
	// about who asks and not about a missing session.
	for (Op op : {Op::UpdateSession, Op::DeleteSession})
	{
		SRequest request = TicketRequest(op, other.ticket);
		request.session = advertised.session;
		EXPECT_EQ(Call(port, request).result, kResultNotAllowed) << static_cast<int>(op);
	}
	SRequest update = TicketRequest(Op::UpdateSession, host.ticket);
	update.session = advertised.session;
	update.record.openSlots = 0;
	EXPECT_EQ(Call(port, update).result, kResultOk);
	SRequest end = TicketRequest(Op::DeleteSession, host.ticket);
	end.session = advertised.session;
	EXPECT_EQ(Call(port, end).result, kResultOk);
	EXPECT_TRUE(Call(port, TicketRequest(Op::FindSessions, other.ticket)).sessions.empty());
	// Ending a session twice reports it as not found, even to the host that ended it.
	EXPECT_EQ(Call(port, end).result, kResultNotFound);
}

TEST(OnlineService, ASessionEndsWithItsMatchItsHostsSignOutOrItsHostsSilence)
{
	// A finished match stayed listed: the next search of its joiner found it again and joined a host that was gone.
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("session_end"));
	// The service's clock. The settings get its address, so time moves only when the test changes
	// this variable, and silence can be simulated without waiting. It is declared before the
	// service and so outlives it, as does the store.
	int64_t now = 5'000'000;
	const Online::SServiceSettings settings = TestSettings(&now);
	Online::COnlineService service(*store, settings);
	// The result of creating the account is ignored, so calling this again for an existing name
	// simply logs in once more. The last part of the test relies on that.
	const auto signIn = [&](const std::string& name)
	{
		service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), kLoopback);
		return service.Handle(AccountRequest(Op::Login, name, "secret1"), kLoopback).ticket;
	};
	// Searches with an open query and looks for one id, so sessions left by other parts of the
	// test do not disturb the answer.
	const auto found = [&](const std::string& ticket, uint64_t session)
	{
		for (const SFoundSession& entry : service.Handle(TicketRequest(Op::FindSessions, ticket), kLoopback).sessions)
			if (entry.session == session)
				return true;
		return false;
	};
	// One request shape serves joining, updating and deleting; the record is filled in for every
	// operation, though it matters to the update.
	const auto request = [&](Op op, const std::string& ticket, uint64_t session)
	{
		SRequest sent = TicketRequest(op, ticket);
		sent.session = session;
		sent.record = {0x7f000001, 47000, 1, 1, "", 2, 3, 1, 0};
		return service.Handle(sent, kLoopback).result;
	};
	// A third account that is neither host nor guest in any case, to see the lobby as an outsider
	// does.
	const std::string searcher = signIn("searcher");
	// Each entry ends the session in its own way and receives host, guest and session id, of which
	// it uses what it needs. The lambdas capture local variables by reference, so they need
	// std::function rather than plain function pointers.
	const struct
	{
		const char* what;
		std::function<void(const std::string& host, const std::string& guest, uint64_t session)> end;
	} cases[] = {
	    {"its match launched (both players in)", [&](const std::string&, const std::string& guest, uint64_t session)
	     { EXPECT_EQ(request(Op::JoinSession, guest, session), kResultOk); }},
	    {"its host ended it", [&](const std::string& host, const std::string&, uint64_t session)
	     { EXPECT_EQ(request(Op::DeleteSession, host, session), kResultOk); }},
	    {"its host signed out", [&](const std::string& host, const std::string&, uint64_t)
	     { EXPECT_EQ(service.Handle(TicketRequest(Op::Logout, host), kLoopback).result, kResultOk); }},
	    {"its host went silent",
	     [&](const std::string&, const std::string&, uint64_t) { now += settings.sessionSilenceMs + 1; }},
	};
	int index = 0;
	for (const auto& entry : cases)
	{
		// Numbered names give each case its own host and guest, so no session or membership
		// carries over from the case before. Counting starts at 1, which creates the "hostplayer1"
		// and "guestplayer1" used again at the end.
		++index;
		const std::string host = signIn("hostplayer" + std::to_string(index));
		const std::string guest = signIn("guestplayer" + std::to_string(index));
		const SResponse advertised = service.Handle(Advertise(host, 2), kLoopback);
		ASSERT_EQ(advertised.result, kResultOk) << entry.what;
		// Seeing the session listed first makes the later absence meaningful: it must be the
		// entry's action that removed it.
		EXPECT_TRUE(found(guest, advertised.session)) << entry.what;
		entry.end(host, guest, advertised.session);
		EXPECT_FALSE(found(searcher, advertised.session)) << entry.what;
		EXPECT_FALSE(found(guest, advertised.session)) << entry.what << ": not even by its own player";
	}

	// A host that refreshes its session (an update at least once in the bound) keeps it found; silent past the bound,
	// its session is neither found nor joined, and its update comes too late.
	const std::string host = signIn("refresher");
	const uint64_t session = service.Handle(Advertise(host, 2), kLoopback).session;
	// Eight steps of a quarter bound add up to two full bounds. Without the updates counting as
	// signs of life, the session would have lapsed halfway through.
	for (int refresh = 0; refresh < 8; ++refresh)
	{
		now += settings.sessionSilenceMs / 4;
		EXPECT_EQ(request(Op::UpdateSession, host, session), kResultOk);
	}
	EXPECT_TRUE(found(searcher, session));
	// Time since the last update is now exactly the bound, which still counts as alive; one
	// millisecond more ends it. The search in between must not count as a sign of life from the
	// host.
	now += settings.sessionSilenceMs;
	EXPECT_TRUE(found(searcher, session)) << "silent for the bound, not past it";
	now += 1;
	EXPECT_FALSE(found(searcher, session));
	EXPECT_EQ(request(Op::JoinSession, searcher, session), kResultNotFound);
	// A late update does not bring the session back; the host has to advertise again.
	EXPECT_EQ(request(Op::UpdateSession, host, session), kResultNotFound);

	// What the host sent last, as it ended its session with its song, still reaches its player; nothing more is sent
	// in the ended session, and a stranger reads nothing of it.
	const std::string lastHost = signIn("hostplayer1");
	const std::string lastGuest = signIn("guestplayer1");
	const SResponse last = service.Handle(Advertise(lastHost, 2), kLoopback);
	// The guest's join fills the session, which takes it out of the search but leaves the relay
	// between its players working.
	ASSERT_EQ(request(Op::JoinSession, lastGuest, last.session), kResultOk);
	SRequest send = TicketRequest(Op::RelaySend, lastHost);
	send.session = last.session;
	send.key = last.key;
	send.data = {4, 2};
	// Must come before the deletion: the test is about a datagram that was already queued when the
	// session ended.
	ASSERT_EQ(service.Handle(send, kLoopback).result, kResultOk);
	ASSERT_EQ(request(Op::DeleteSession, lastHost, last.session), kResultOk);
	SRequest receive = TicketRequest(Op::RelayReceive, lastGuest);
	receive.session = last.session;
	EXPECT_EQ(service.Handle(receive, kLoopback).datagrams, (std::vector<std::vector<uint8_t>>{{4, 2}}));
	// The same request succeeded before the session ended. Ending it closes the sending side at
	// once, while the guest could still collect what was waiting.
	EXPECT_EQ(service.Handle(send, kLoopback).result, kResultNotFound);
	receive.ticket = searcher;
	// A live session answers an outsider with kResultNotAllowed, as the lobby test shows; for an
	// ended one the outsider gets kResultNotFound.
	EXPECT_EQ(service.Handle(receive, kLoopback).result, kResultNotFound);
}

// The first column repeats the score, so a row read back shows which write its columns came from.
// The board number must match the one in ReadBoard.
SRequest WriteStats(const std::string& ticket, uint64_t session, int64_t score)
{
	SRequest request = TicketRequest(Op::WriteStats, ticket);
	request.session = session;
	request.board = 7;
	request.score = score;
	request.rating = 1;
	request.columns = {score, 2, 3};
	return request;
}

// For the Rank filter, first is a rank counted from 1, and the parser refuses 0. The other filters
// choose their page from the asker's own row or from the score in the request.
SRequest ReadBoard(const std::string& ticket, uint32_t first, uint32_t count, BoardFilter filter = BoardFilter::Rank)
{
	SRequest request = TicketRequest(Op::ReadLeaderboard, ticket);
	request.board = 7;
	request.first = first;
	request.count = count;
	request.filter = filter;
	return request;
}

TEST(OnlineService, AMatchsStatsReachTheLeaderboardAndReadBackInPages)
{
	SRunningService running(FreshSqlite("stats"));
	const uint16_t port = running.Port();
	const SSignedIn host = SignUp(port, "hostplayer");
	const SSignedIn guest = SignUp(port, "guestplayer");
	const SSignedIn outsider = SignUp(port, "outsider");
	// Host and guest have to be members before any stats are posted, because membership decides
	// whose posts are accepted.
	const SResponse advertised = Call(port, Advertise(host.ticket, 1));
	SRequest join = TicketRequest(Op::JoinSession, guest.ticket);
	join.session = advertised.session;
	ASSERT_EQ(Call(port, join).result, kResultOk);

	// Only the match's players post its stats; an unknown match is refused as well.
	EXPECT_EQ(Call(port, WriteStats(outsider.ticket, advertised.session, 99999)).result, kResultNotAllowed);
	// No session has this id. The answer is the same as for a match the player was not in, not
	// kResultNotFound.
	EXPECT_EQ(Call(port, WriteStats(outsider.ticket, advertised.session + 100, 99999)).result, kResultNotAllowed);
	EXPECT_EQ(Call(port, WriteStats(host.ticket, advertised.session, 9654)).result, kResultOk);
	// A lower score of the same player keeps the best.
	EXPECT_EQ(Call(port, WriteStats(host.ticket, advertised.session, 100)).result, kResultOk);
	// The match has ended by the time the guest posts: its players still may.
	SRequest end = TicketRequest(Op::DeleteSession, host.ticket);
	end.session = advertised.session;
	ASSERT_EQ(Call(port, end).result, kResultOk);
	// Membership outlives the session here, since the host may end the match before its guest has
	// posted.
	EXPECT_EQ(Call(port, WriteStats(guest.ticket, advertised.session, 5000)).result, kResultOk);

	// The outsider may read the board although it may not post to it.
	const SResponse top = Call(port, ReadBoard(outsider.ticket, 1, 20));
	ASSERT_EQ(top.rows.size(), 2u);
	EXPECT_EQ(top.rows[0].name, "hostplayer");
	EXPECT_EQ(top.rows[0].score, 9654);
	// The columns belong to the best write as well: after the later post of 100, the row still
	// holds {9654, 2, 3} and not {100, 2, 3}.
	EXPECT_EQ(top.rows[0].columns, (std::array<int64_t, 3>{9654, 2, 3}));
	EXPECT_EQ(top.rows[0].userId, host.userId);
	EXPECT_EQ(top.rows[1].rank, 2u);
	EXPECT_EQ(top.rows[1].name, "guestplayer");

	// Pages of one row; the page past the end is empty; "me" is the page around the asker, empty without a row.
	const SResponse second = Call(port, ReadBoard(outsider.ticket, 2, 1));
	ASSERT_EQ(second.rows.size(), 1u);
	EXPECT_EQ(second.rows[0].rank, 2u);
	EXPECT_EQ(second.rows[0].score, 5000);
	// The board has two rows, so a page starting at rank 3 is a success with no rows rather than
	// an error.
	EXPECT_TRUE(Call(port, ReadBoard(outsider.ticket, 3, 1)).rows.empty());
	// The page asked for starts at 1 with one row, yet the guest's row at rank 2 comes back, so
	// this filter goes by the asker and not by that start.
	const SResponse mine = Call(port, ReadBoard(guest.ticket, 1, 1, BoardFilter::Me));
	ASSERT_EQ(mine.rows.size(), 1u);
	EXPECT_EQ(mine.rows[0].name, "guestplayer");
	EXPECT_TRUE(Call(port, ReadBoard(outsider.ticket, 1, 5, BoardFilter::Me)).rows.empty());
	// The Rating filter goes by the score in the request: of the rows with 9654 and 5000, a score
	// of 6000 with room for one row brings back the 5000.
	SRequest around = ReadBoard(outsider.ticket, 1, 1, BoardFilter::Rating);
	around.score = 6000;
	ASSERT_EQ(Call(port, around).rows.size(), 1u);
	EXPECT_EQ(Call(port, around).rows[0].score, 5000);
}

TEST(OnlineService, TextFilesListNewestFirstAndProfilesStayWithTheirAccount)
{
	SRunningService running(FreshSqlite("files"));
	const uint16_t port = running.Port();
	const SSignedIn player = SignUp(port, "player1");
	const SSignedIn other = SignUp(port, "player2");
	// The text has two bytes per character, low byte first. Its zero bytes also check that the
	// data is not treated as a string ending at the first zero.
	running.service.PutFile("motd.txt", {'o', 0, 'l', 0, 'd', 0});
	running.service.PutFile("motd.txt", {'n', 0, 'e', 0, 'w', 0});
	SRequest list = TicketRequest(Op::ListFiles, player.ticket);
	list.fileName = "motd.txt";
	const SResponse listed = Call(port, list);
	ASSERT_EQ(listed.files.size(), 2u);
	// The file stored later has the higher number and is listed first. Storing under the same name
	// adds an entry and keeps the old one.
	EXPECT_GT(listed.files[0].number, listed.files[1].number);
	SRequest get = TicketRequest(Op::GetFile, player.ticket);
	// Contents are fetched by the id from the listing, not by name, which is how two files sharing
	// a name stay distinguishable.
	get.fileId = listed.files[0].id;
	EXPECT_EQ(Call(port, get).data, (std::vector<uint8_t>{'n', 0, 'e', 0, 'w', 0}));
	get.fileId = 999;
	EXPECT_EQ(Call(port, get).result, kResultNotFound);
	list.fileName = "motd_f.txt";
	// A name without files gives an empty list, whereas fetching an unknown id gives
	// kResultNotFound.
	EXPECT_TRUE(Call(port, list).files.empty());

	// Each ticket reaches its own account's profile only.
	SRequest exists = TicketRequest(Op::ProfileExists, player.ticket);
	exists.profile = ProfileKind::Private;
	// The answer is one data byte, 0 or 1. A missing profile is therefore still a successful
	// request.
	EXPECT_EQ(Call(port, exists).data, std::vector<uint8_t>{0});
	SRequest write = TicketRequest(Op::WriteProfile, player.ticket);
	write.profile = ProfileKind::Private;
	write.data.assign(17, 'A');
	EXPECT_EQ(Call(port, write).result, kResultOk);
	EXPECT_EQ(Call(port, exists).data, std::vector<uint8_t>{1});
	SRequest read = TicketRequest(Op::ReadProfile, player.ticket);
	read.profile = ProfileKind::Private;
	EXPECT_EQ(Call(port, read).data, write.data);
	read.ticket = other.ticket;
	// The second account has no private profile, so it must hear that there is none instead of
	// receiving the first account's data.
	EXPECT_EQ(Call(port, read).result, kResultNotFound);
	exists.ticket = other.ticket;
	EXPECT_EQ(Call(port, exists).data, std::vector<uint8_t>{0});
}

TEST(OnlineService, MalformedFramesAreRefusedAndTheServiceGoesOn)
{
	SRunningService running(FreshSqlite("malformed"));
	// A plain socket is used because the test has to put bytes on the wire that the request
	// encoder would not produce.
	const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(running.Port());
	address.sin_addr.s_addr = htonl(kLoopback);
	ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	// A known operation with a bad field is answered as malformed.
	const std::vector<uint8_t> badLogin = {static_cast<uint8_t>(Op::Login), 2, 0, 'a', 'b'};
	// The body is the operation, a two-byte length of 2 with the low byte first, then "ab", which
	// is shorter than a name may be. The service can still read the operation and so is able to
	// answer.
	ASSERT_TRUE(WriteFrame(socket, badLogin, 1000));
	std::string error;
	const std::optional<std::vector<uint8_t>> answer = ReadFrame(socket, 1000, error);
	ASSERT_TRUE(answer.has_value()) << error;
	const std::optional<SResponse> parsed = ParseResponse(*answer, error);
	ASSERT_TRUE(parsed.has_value()) << error;
	EXPECT_EQ(parsed->result, kResultBadRequest);
	// A frame announcing more than a frame may hold ends the connection.
	const uint8_t huge[4] = {0xff, 0xff, 0xff, 0x7f};
	// The four bytes are a length with the low byte first: 0x7fffffff, about two billion. That
	// this goes out on the same socket relies on the bad login not having closed it. MSG_NOSIGNAL
	// turns a write to a closed connection into an error instead of a signal that would kill the
	// test.
	ASSERT_EQ(::send(socket, huge, sizeof(huge), MSG_NOSIGNAL), 4);
	bool closed = false;
	EXPECT_FALSE(ReadFrame(socket, 1000, error, &closed).has_value());
	::close(socket);
	// A new connection is opened for this request, to show that the listener outlived the bad one.
	EXPECT_EQ(Call(running.Port(), AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
}

} // namespace service_test

namespace service_test
{

// A peer that answers the first frame with the bytes it is given, then closes.
class COneAnswer
{
public:
	// The port in the address is left at 0, so the system picks a free one and getsockname reads
	// it back. Listening starts before the constructor returns, which lets a client connect at
	// once, even if the thread has not reached accept.
	explicit COneAnswer(std::vector<uint8_t> answer)
	{
		m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in local = {};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(kLoopback);
		socklen_t size = sizeof(local);
		EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
		EXPECT_EQ(::listen(m_listen, 1), 0);
		::getsockname(m_listen, reinterpret_cast<sockaddr*>(&local), &size);
		port = ntohs(local.sin_port);
		// The answer is captured by copy because the parameter is gone once the constructor
		// returns. Capturing this means the object has to stay where it is until the thread ends.
		m_thread = std::thread(
		    [this, answer]
		    {
			    const int peer = ::accept(m_listen, nullptr, nullptr);
			    std::string error;
			    // The request is read first, so the client gets its answer in the normal order. If
			    // no whole frame arrives in time, the connection is closed without an answer.
			    if (ReadFrame(peer, 2000, error))
				    WriteFrame(peer, answer, 2000);
			    ::close(peer);
		    });
	}
	~COneAnswer()
	{
		// The thread waits in accept without a time limit, so this join returns only after some
		// client has connected. Every COneAnswer that is created needs one connection, or its
		// destructor hangs.
		m_thread.join();
		::close(m_listen);
	}
	uint16_t port = 0;

private:
	int m_listen = -1;
	std::thread m_thread;
};

TEST(OnlineService, PastTheLimitANewcomerTakesThePlaceOfTheOldestNotSignedIn)
{
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("limit"));
	Online::COnlineService service(*store, TestSettings());
	Online::SListenerSettings settings;
	// Two places, so the third connection below is the first one past the limit.
	settings.maxConnections = 2;
	Online::CServiceListener listener(service, settings);
	std::string error;
	ASSERT_TRUE(listener.Start(kLoopback, 0, error)) << error;
	// Opens a connection and leaves it open; the caller closes it. The order of calls decides
	// which connection is the oldest.
	auto open = [&]
	{
		const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_port = htons(listener.Port());
		address.sin_addr.s_addr = htonl(kLoopback);
		EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
		return socket;
	};
	const int first = open();
	const int second = open();
	// Both are served: each answers a request.
	for (int socket : {first, second})
	{
		// The exchange proves that the listener has accepted this connection. A finished connect
		// alone would not, since the system completes it while the connection still waits in the
		// backlog.
		ASSERT_TRUE(WriteFrame(socket, EncodeRequest(AccountRequest(Op::Login, "player1", "secret1")), 1000));
		ASSERT_TRUE(ReadFrame(socket, 2000, error).has_value()) << error;
	}
	// Neither signed in (the account does not exist): the oldest gives its place to a newcomer.
	const int third = open();
	ASSERT_TRUE(WriteFrame(third, EncodeRequest(AccountRequest(Op::Login, "player1", "secret1")), 1000));
	EXPECT_TRUE(ReadFrame(third, 2000, error).has_value()) << error;
	bool closed = false;
	// The flag tells a connection closed by the service from a mere timeout, since the read fails
	// in both cases.
	EXPECT_FALSE(ReadFrame(first, 2000, error, &closed).has_value());
	EXPECT_TRUE(closed) << error;
	for (int socket : {first, second, third})
		::close(socket);
	// Stopped while the service and store still exist, as the listener works on them.
	listener.Stop();
}

TEST(OnlineClient, AnswersThatAreMalformedOrNotTheRequestsOwnAreRefused)
{
	// This answer is well formed and would parse; it is refused because its operation is not the
	// Login that was asked.
	SResponse other;
	other.op = Op::DeleteAccount;
	std::vector<uint8_t> cut = EncodeResponse(SResponse{});
	cut.pop_back();
	// An empty vector still reaches the client as a frame, only one with no body, so it is
	// reported as malformed rather than as a failed connection.
	const struct
	{
		const char* what;
		std::vector<uint8_t> answer;
		const char* fault;
	} cases[] = {
	    {"another operation's answer", EncodeResponse(other), "another request"},
	    {"a cut answer", cut, "malformed"},
	    {"no answer", {}, "malformed"},
	};
	for (const auto& entry : cases)
	{
		// A new peer for each case, because it serves one connection and then closes.
		COneAnswer peer(entry.answer);
		std::string error;
		EXPECT_FALSE(COnlineClient(kLoopback, peer.port).Call(AccountRequest(Op::Login, "player1", "secret1"), error))
		    << entry.what;
		EXPECT_NE(error.find(entry.fault), std::string::npos) << entry.what << ": " << error;
	}
	// Nobody listening.
	uint16_t closedPort = 0;
	{
		COneAnswer gone({});
		closedPort = gone.port;
		std::string ignored;
		// The result does not matter; the call gives the peer the connection its destructor waits
		// for. When the block ends, the listening socket is closed, and the port is one where
		// nobody answers.
		COnlineClient(kLoopback, gone.port).Call(AccountRequest(Op::Login, "player1", "secret1"), ignored);
	}
	std::string error;
	EXPECT_FALSE(COnlineClient(kLoopback, closedPort).Call(AccountRequest(Op::Login, "player1", "secret1"), error));
	EXPECT_NE(error.find("cannot reach"), std::string::npos) << error;
}

} // namespace service_test
