// The store's statements on both databases: SQLite always, PostgreSQL when a throw-away server can be started.
// Accounts and what deleting one takes with it, the best score kept per player and board, ranks and pages with
// ties, file versions and profiles, and searches that no set of sessions hides the others from.
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "online_rig.h"

namespace store_test
{

using namespace OnlineRig;

// Runs every parameterised test here twice, once per database, with the database's name as the
// parameter. A test opens a store of its own, or is skipped when no PostgreSQL server runs, writes
// through the store interface and judges the result by what later reads return. Moments are passed
// in as plain numbers, so expiry and silence are tested without waiting. The last test stands
// outside the fixture and checks how opening fails.
class StoreOn : public ::testing::TestWithParam<const char*>
{
protected:
	// A fresh store's location; empty without a PostgreSQL server.
	std::string FreshLocation()
	{
		if (std::string(GetParam()) == "SQLite")
			return FreshSqlite("store");
		// Asked for only past the SQLite return, so a SQLite run gets its location without a
		// server.
		CThrowawayPostgres& server = Postgres();
		return server.Running() ? server.FreshDatabase() : std::string();
	}
	std::unique_ptr<Online::IStore> Open()
	{
		const std::string location = FreshLocation();
		return location.empty() ? nullptr : Online::OpenStore(location);
	}
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on with a null store.
#define OPEN_OR_SKIP(store)                                                                                            \
	std::unique_ptr<Online::IStore> store = Open();                                                                    \
	if (!store)                                                                                                        \
		GTEST_SKIP() << "no PostgreSQL: " << Postgres().Why();

// The first column repeats the score, so a board row whose columns come from another post than its
// score is noticed. Name and rank stay unset, as the reads fill them in.
Online::SScore Score(uint32_t board, int64_t account, int64_t score, int32_t rating = 0)
{
	Online::SScore row;
	row.board = board;
	row.accountId = account;
	row.score = score;
	row.rating = rating;
	row.columns = {score, -1, 2};
	return row;
}

TEST_P(StoreOn, AccountsAndWhatDeletingOneTakesWithIt)
{
	OPEN_OR_SKIP(store);
	const std::optional<int64_t> first = store->CreateAccount("player1", "hash1");
	const std::optional<int64_t> second = store->CreateAccount("player2", "hash2");
	ASSERT_TRUE(first && second);
	EXPECT_NE(*first, *second);
	// A taken name is an ordinary answer, an empty optional, and not an exception.
	EXPECT_FALSE(store->CreateAccount("player1", "other").has_value());
	store->SetResetHash(*first, "reset", 1234);
	EXPECT_EQ(store->FindAccount("player1")->resetHash, "reset");
	EXPECT_EQ(store->FindAccount("player1")->resetExpires, 1234);
	store->SetPasswordHash(*first, "hash3");
	const std::optional<Online::SAccount> changed = store->FindAccount("player1");
	ASSERT_TRUE(changed.has_value());
	EXPECT_EQ(changed->passwordHash, "hash3");
	EXPECT_EQ(changed->resetHash, "") << "a new password ends the reset code";

	// Both accounts are on one board so that the deletion has a survivor: with 10 against 5
	// player2 is second, and must be first once player1's row is gone.
	store->WriteScore(Score(1, *first, 10));
	store->WriteScore(Score(1, *second, 5));
	store->WriteProfile(*first, 1, {1, 2});
	constexpr uint32_t kHome = 0x0a000001;
	store->RememberAddress(*first, kHome, 2000, 1000);
	// The same address for both accounts: after the deletion it must still be known for the
	// second, so entries go by account and not by address.
	store->RememberAddress(*second, kHome, 2000, 1000);
	// The end is exclusive: an entry kept until 2000 is known at 1999 and no longer at 2000.
	EXPECT_TRUE(store->KnownAddress(*first, kHome, 1999));
	EXPECT_FALSE(store->KnownAddress(*first, kHome, 2000)) << "remembered until then";
	EXPECT_FALSE(store->KnownAddress(*first, kHome + 1, 1000));
	store->DeleteAccount(*first);
	EXPECT_FALSE(store->FindAccount("player1").has_value());
	EXPECT_FALSE(store->ReadProfile(*first, 1).has_value());
	EXPECT_FALSE(store->KnownAddress(*first, kHome, 1000));
	EXPECT_TRUE(store->KnownAddress(*second, kHome, 1000));
	const std::vector<Online::SScore> rows = store->ReadBoard(1, 1, 20);
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].name, "player2");
	EXPECT_EQ(rows[0].rank, 1u);
	// A new account of the old name is a new account.
	const std::optional<int64_t> again = store->CreateAccount("player1", "hash4");
	ASSERT_TRUE(again.has_value());
	// The id must be new too, since scores, profiles and addresses are keyed by it and a reused
	// one could hand them to the new player.
	EXPECT_NE(*again, *first);
	EXPECT_FALSE(store->KnownAddress(*again, kHome, 1000));
}

TEST_P(StoreOn, AddressesKeptByNameMoveToTheirAccount)
{
	// A store made before the addresses belonged to accounts kept them by name among the attempt counts.
	const std::string location = FreshLocation();
	// The location is held here, without the macro, because the test opens one store twice and
	// Open would make a fresh one each time.
	if (location.empty())
		GTEST_SKIP() << "no PostgreSQL: " << Postgres().Why();
	// Written into the names in decimal, as 3232235521. That is above the signed 32-bit range, so
	// the number must be read back as unsigned or wider.
	constexpr uint32_t kHome = 0xc0a80001;
	const std::string known = Format("known player1 at {}", kHome);
	const std::string gone = Format("known player9 at {}", kHome);
	int64_t id = 0;
	{
		// The block closes this store before the next opening, since it is the second OpenStore
		// that must find the old entries and move them.
		std::unique_ptr<Online::IStore> store = Online::OpenStore(location, 1);
		id = store->CreateAccount("player1", "hash1").value_or(0);
		store->CountAttempt({known, gone, "accounts from 1"}, 1000, 5000);
	}
	std::unique_ptr<Online::IStore> store = Online::OpenStore(location, 1);
	// The attempt was counted at 1000 for 5000, so it ends at 6000. The moved address keeps that
	// end: known at 5999, forgotten at 6000.
	EXPECT_TRUE(store->KnownAddress(id, kHome, 5999));
	EXPECT_FALSE(store->KnownAddress(id, kHome, 6000));
	// Both address entries are gone from the counts, also that of player9, who has no account to
	// move it to. The ordinary count stays at 1, and the answers come in the order of the names
	// asked.
	EXPECT_EQ(store->CountedAttempts({known, gone, "accounts from 1"}, 1000), (std::vector<int64_t>{0, 0, 1}));
}

TEST_P(StoreOn, BoardsKeepEachPlayersBestAndRankWithTies)
{
	OPEN_OR_SKIP(store);
	std::vector<int64_t> ids;
	for (const char* name : {"player1", "player2", "player3", "player4"})
		ids.push_back(*store->CreateAccount(name, "hash"));
	store->WriteScore(Score(3, ids[0], 100, 1));
	store->WriteScore(Score(3, ids[1], 300, 2));
	store->WriteScore(Score(3, ids[2], 100, 3));
	store->WriteScore(Score(3, ids[3], 50, 4));
	store->WriteScore(Score(3, ids[1], 200, 9)); // lower: kept at 300
	store->WriteScore(Score(3, ids[3], 400, 5)); // higher: replaces 50
	store->WriteScore(Score(4, ids[0], 1, 0));   // another board

	const std::vector<Online::SScore> page = store->ReadBoard(3, 1, 20);
	ASSERT_EQ(page.size(), 4u);
	const struct
	{
		int64_t account;
		int64_t score;
		int32_t rating;
	} expected[] = {{ids[3], 400, 5}, {ids[1], 300, 2}, {ids[0], 100, 1}, {ids[2], 100, 3}};
	for (size_t i = 0; i < page.size(); ++i)
	{
		// Ranks run on without sharing: the two scores of 100 get ranks 3 and 4, and ids[0],
		// earlier in both creation and posting, stands first.
		EXPECT_EQ(page[i].rank, i + 1);
		EXPECT_EQ(page[i].accountId, expected[i].account) << i;
		EXPECT_EQ(page[i].score, expected[i].score) << i;
		// The rating goes with the kept score: the refused 200 carried a 9, yet the 300 keeps its
		// 2, while the accepted 400 brings its 5 in place of the 4.
		EXPECT_EQ(page[i].rating, expected[i].rating) << i;
		EXPECT_EQ(page[i].columns[0], expected[i].score) << i;
	}
	// The arguments after the board are the first rank, counted from 1, and the page size: from 3,
	// two rows give ranks 3 and 4. A page from rank 5 of a board of four is empty.
	const std::vector<Online::SScore> third = store->ReadBoard(3, 3, 2);
	ASSERT_EQ(third.size(), 2u);
	EXPECT_EQ(third[0].rank, 3u);
	EXPECT_EQ(third[1].accountId, ids[2]);
	EXPECT_TRUE(store->ReadBoard(3, 5, 2).empty());
	EXPECT_EQ(store->RankOfAccount(3, ids[2]), 4u);
	// Ranks start at 1, so 0 is free to mean that the account has no score on this board.
	EXPECT_EQ(store->RankOfAccount(3, 12345), 0u);
	// A score is ranked behind its equals: 400, 300, 100 and 100 all come before another 100,
	// which makes it fifth. Only 400 comes before 350, which makes it second.
	EXPECT_EQ(store->RankOfScore(3, 100), 5u);
	EXPECT_EQ(store->RankOfScore(3, 350), 2u);
	EXPECT_EQ(store->ReadBoard(4, 1, 20).size(), 1u);
}

TEST_P(StoreOn, ScoresPostedAtOnceAreEachKept)
{
	OPEN_OR_SKIP(store);
	// Threads post at once (on SQLite their writes share commits): every player's best is on the board after.
	constexpr int kPlayers = 8, kPosts = 20;
	// Filled before the first thread starts and only read afterwards, so it needs no lock. The
	// store is what the threads really share.
	std::vector<int64_t> ids;
	for (int i = 0; i < kPlayers; ++i)
		ids.push_back(*store->CreateAccount(Format("player{}", i), "hash"));
	std::vector<std::thread> posters;
	for (int i = 0; i < kPlayers; ++i)
		posters.emplace_back(
		    [&, i]
		    {
			    // A player's scores rise with each post, so the last one is the best. Adding i
			    // keeps the players apart: player 0 ends on 2000 and player 7 on 2007.
			    for (int post = 1; post <= kPosts; ++post)
				    store->WriteScore(Score(2, ids[i], post * 100 + i));
		    });
	// The board may be read only after all posts are done, and a std::thread destroyed while still
	// joinable ends the program.
	for (std::thread& poster : posters)
		poster.join();
	const std::vector<Online::SScore> board = store->ReadBoard(2, 1, kPlayers);
	ASSERT_EQ(board.size(), size_t{kPlayers});
	// Best first, so the players come in reverse: row 0 holds 2007 of player 7, row 7 holds 2000
	// of player 0.
	for (int i = 0; i < kPlayers; ++i)
		EXPECT_EQ(board[i].score, kPosts * 100 + (kPlayers - 1 - i));
}

TEST_P(StoreOn, FilesNumberTheirVersionsAndProfilesAreReplaced)
{
	OPEN_OR_SKIP(store);
	store->PutFile("motd.txt", {1});
	store->PutFile("splash.txt", {2});
	// Versions are numbered per name: this is number 2 of its file although another file was put
	// in between. The bytes 0 and 255 check that data is stored as binary and not cut or converted
	// as text.
	store->PutFile("motd.txt", {3, 0, 255});
	const std::vector<Online::SStoredFile> files = store->ListFiles("motd.txt", 5);
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files[0].number, 2);
	EXPECT_EQ(files[0].data, (std::vector<uint8_t>{3, 0, 255}));
	EXPECT_EQ(files[1].number, 1);
	EXPECT_EQ(store->ListFiles("motd.txt", 1).size(), 1u);
	// Files are fetched by id, which is separate from the version number, and an older version
	// stays readable after a newer one is put.
	EXPECT_EQ(store->GetFile(files[1].id)->data, std::vector<uint8_t>{1});
	EXPECT_FALSE(store->GetFile(files[0].id + 100).has_value());

	const int64_t id = *store->CreateAccount("player1", "hash");
	EXPECT_FALSE(store->ReadProfile(id, 0).has_value());
	// An empty profile is not a missing one: the read before this write gives no value, the read
	// after it an empty vector.
	store->WriteProfile(id, 0, {});
	store->WriteProfile(id, 1, {9, 9});
	// Shorter than what it replaces, so that leftovers would show: the result must be {8}, not {8,
	// 9}.
	store->WriteProfile(id, 1, {8});
	EXPECT_EQ(store->ReadProfile(id, 0), std::vector<uint8_t>{});
	EXPECT_EQ(store->ReadProfile(id, 1), std::vector<uint8_t>{8});
}

// The service's clock in the session tests, and the time since which a session counts as live.
constexpr int64_t kNow = 100'000;
// Comes to 40,000, so sessions advertised at kNow are live in every search of the test below.
constexpr int64_t kLiveSince = kNow - 60'000;

TEST_P(StoreOn, NoSessionsHideTheOthersFromSearches)
{
	// The oldest 25 live sessions filled every answer and hid every newer one.
	OPEN_OR_SKIP(store);
	// Must stay above kMaxSearchResults, or a single answer could hold all the sessions and the
	// test would show nothing.
	constexpr int64_t kWithRoom = 30;
	std::set<uint64_t> withRoom;
	Host::Online::SMatchRecord record;
	record.players = 1;
	record.openSlots = 1;
	record.hostName = "host";
	for (int64_t host = 1; host <= kWithRoom; ++host)
		withRoom.insert(store->Advertise(host, {}, record, kNow, kLiveSince));
	// Full sessions are not found; private ones only by their key.
	record.openSlots = 0;
	store->Advertise(kWithRoom + 1, {}, record, kNow, kLiveSince);
	// The record is reused, so the slot is put back: otherwise the private session would be left
	// out for being full and not for being private.
	record.openSlots = 1;
	record.privateKey = 77;
	const uint64_t hidden = store->Advertise(kWithRoom + 2, {}, record, kNow, kLiveSince);

	std::set<uint64_t> seen;
	// Answers must differ between searches for the set to fill up. The limit of 200 ends the loop
	// for a store that keeps giving the same answer, which then fails the comparison below.
	for (int search = 0; search < 200 && seen.size() < withRoom.size(); ++search)
	{
		const std::vector<Online::SStoredSession> found =
		    store->FindSessions({}, Host::Online::kMaxSearchResults, kLiveSince);
		ASSERT_EQ(found.size(), Host::Online::kMaxSearchResults);
		for (const Online::SStoredSession& session : found)
		{
			EXPECT_TRUE(withRoom.contains(session.id)) << session.id;
			seen.insert(session.id);
		}
	}
	EXPECT_EQ(seen, withRoom) << "every session with room is found by some search";
	// A limit of 100 is more than the 32 sessions made, so the size counts all matches: 30,
	// without the full and the private one.
	EXPECT_EQ(store->FindSessions({}, 100, kLiveSince).size(), withRoom.size()) << "the full one is not found";
	Host::Online::SQuery query;
	query.kind = Host::Online::QueryKind::Private;
	query.privateKey = 77;
	const std::vector<Online::SStoredSession> found = store->FindSessions(query, 5, kLiveSince);
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].id, hidden);
}

TEST_P(StoreOn, ASessionItsHostLeftSilentIsNeitherFoundNorJoinedAndEndsWithTheNextAdvertisement)
{
	OPEN_OR_SKIP(store);
	Host::Online::SMatchRecord record;
	record.players = 1;
	record.openSlots = 1;
	record.hostName = "host";
	const uint64_t silent = store->Advertise(1, {}, record, 1000, 0);
	const uint64_t refreshed = store->Advertise(2, {}, record, 1000, 0);
	EXPECT_EQ(store->UpdateSession(refreshed, 2, record, 3500, 0), Online::ESessionResult::Done);
	// Live since 3000: the first host's session (refreshed at 1000) has a silent host.
	const std::vector<Online::SStoredSession> found = store->FindSessions({}, 10, 3000);
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0].id, refreshed);
	// Starts as Done so that the NotFound below can only have been written by JoinSession.
	Online::ESessionResult result = Online::ESessionResult::Done;
	EXPECT_FALSE(store->JoinSession(silent, 3, 0, result, 3000));
	EXPECT_EQ(result, Online::ESessionResult::NotFound);
	bool member = false;
	EXPECT_FALSE(store->FindMembership(silent, 1, member, 3000));
	EXPECT_EQ(store->UpdateSession(silent, 1, record, 5000, 3000), Online::ESessionResult::NotFound)
	    << "a session found silent is not brought back";
	// The next advertisement ends it for good: it is gone whatever the time asked about, and its host still played in
	// it.
	store->Advertise(4, {}, record, 6000, 3000);
	// Asked with live since 0, which a refresh at 1000 would pass, so the session has really ended
	// and is not merely filtered out as silent.
	EXPECT_FALSE(store->FindMembership(silent, 1, member, 0));
	EXPECT_TRUE(store->Played(silent, 1));
	// The two are host 2's refreshed session and the one host 4 has just advertised.
	EXPECT_EQ(store->FindSessions({}, 10, 0).size(), 2u);
	// A host's sign-out ends what it hosts.
	store->EndHostedSessions(2);
	EXPECT_FALSE(store->FindMembership(refreshed, 2, member, 0));
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreOn, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(OnlineStore, AStoreThatCannotOpenSaysWhy)
{
	const std::string folder = FreshFolder("unopenable").string();
	// SQLite creates a missing file but not the folders above it, so the first location fails. The
	// second names a port where no server is expected, with a timeout to keep the wait short.
	for (const std::string& location : {"sqlite:" + folder + "/missing/folder/online.db",
	                                    std::string("postgres:host=127.0.0.1 port=1 connect_timeout=1")})
	{
		try
		{
			Online::OpenStore(location);
			// Reached only when nothing was thrown. It records the failure without leaving the
			// loop, so the other location is still tried.
			ADD_FAILURE() << location << " opened";
		}
		catch (const Online::CStoreError& failure)
		{
			EXPECT_NE(std::string(failure.what()).find("cannot"), std::string::npos) << failure.what();
		}
	}
}

} // namespace store_test
