// The movie player's slots and requests.
#include <gtest/gtest.h>

#include "audio/movie_player.h"

namespace
{

TEST(MoviePlayerTest, RequestsAreSignalledPerTypeAndSlotAndFreedWhenReported)
{
	Movie::CMoviePlayer player({});
	EXPECT_TRUE(player.AreAllMoviesIdle());
	const int started = player.QueueMovieRequest(Movie::RequestType::Started, 1);
	const int stopped = player.QueueMovieRequest(Movie::RequestType::Stopped, 1);
	ASSERT_GE(started, 0);
	ASSERT_GE(stopped, 0);
	player.SignalMovieRequests(Movie::RequestType::Started, 2);
	player.SignalMovieRequests(Movie::RequestType::Stopped, 1);
	EXPECT_FALSE(player.CheckMovieRequest(started));
	EXPECT_TRUE(player.CheckMovieRequest(stopped));
	EXPECT_FALSE(player.CheckMovieRequest(stopped)); // freed when reported
	for (int more = 0; more < Movie::kRequestCount - 1; ++more)
		EXPECT_GE(player.QueueMovieRequest(Movie::RequestType::SeekDone, 0), 0);
	EXPECT_EQ(player.QueueMovieRequest(Movie::RequestType::SeekDone, 0), -1); // all taken
}

} // namespace
