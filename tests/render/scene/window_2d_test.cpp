// The 2D window pool: windows come off the front of the free list placed and sized as asked, given-back windows
// join at the end, an empty pool answers null once said, and a window the pool does not hold out is refused.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "render/scene/window_2d.h"

namespace Window2DTests
{

using Vyn::CWindow2D;
using Vyn::CWindow2DPool;

// Counts the calls of Update, to show that every change reaches it.
class CCountingWindow final : public CWindow2D
{
public:
	void Update() override { ++updates; }
	int updates = 0;
};

TEST(Window2D, SetPosAndSetSizeStoreThenUpdate)
{
	CCountingWindow window;
	window.SetPos(10, -20);
	window.SetSize(300, 40);
	EXPECT_EQ(window.GetX(), 10);
	EXPECT_EQ(window.GetY(), -20);
	EXPECT_EQ(window.GetWidth(), 300);
	EXPECT_EQ(window.GetHeight(), 40);
	EXPECT_EQ(window.updates, 2);
}

// Made windows cover the whole screen; a taken one carries what Take was given.
TEST(Window2DPool, TakePlacesAWindowThatCoversTheScreenUntilThen)
{
	CWindow2DPool pool;
	ASSERT_TRUE(pool.CreatePool(1280, 720));
	EXPECT_EQ(pool.FreeCount(), CWindow2DPool::kWindowCount);
	CWindow2D* window = pool.Take(5, 6, 70, 80);
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->GetX(), 5);
	EXPECT_EQ(window->GetY(), 6);
	EXPECT_EQ(window->GetWidth(), 70);
	EXPECT_EQ(window->GetHeight(), 80);
	EXPECT_EQ(pool.FreeCount(), CWindow2DPool::kWindowCount - 1);
}

// A window given back goes to the end of the free list: it comes out again only after every other window was
// taken. Then the pool is empty: null, said once, and a give-back makes the window available again.
TEST(Window2DPool, GivenBackWindowIsTakenLastAndAnEmptyPoolAnswersNull)
{
	LogTest::CLogCapture log;
	CWindow2DPool pool;
	ASSERT_TRUE(pool.CreatePool(640, 480));
	CWindow2D* first = pool.Take(0, 0, 10, 10);
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(pool.Give(first));

	std::set<CWindow2D*> others;
	for (std::size_t i = 1; i < CWindow2DPool::kWindowCount; ++i)
	{
		CWindow2D* window = pool.Take(0, 0, 1, 1);
		ASSERT_NE(window, nullptr);
		EXPECT_NE(window, first);
		others.insert(window);
	}
	EXPECT_EQ(others.size(), CWindow2DPool::kWindowCount - 1);
	EXPECT_EQ(pool.Take(0, 0, 1, 1), first);

	EXPECT_EQ(pool.Take(0, 0, 1, 1), nullptr);
	EXPECT_EQ(pool.Take(0, 0, 1, 1), nullptr);
	EXPECT_EQ(log.Lines().size(), 1u);
	EXPECT_TRUE(log.Contains("all 96 windows are in use"));

	EXPECT_TRUE(pool.Give(first));
	EXPECT_EQ(pool.Take(1, 2, 3, 4), first);
}

// What the pool refuses: taking before it is made, giving back a window twice or one it does not hold (either
// would link the free list into a loop or hand out a window someone else owns), making it twice.
TEST(Window2DPool, RefusesWhatWouldBreakTheFreeList)
{
	LogTest::CLogCapture log;
	CWindow2DPool pool;
	EXPECT_EQ(pool.Take(0, 0, 1, 1), nullptr);
	EXPECT_TRUE(log.Contains("the pool is not made"));

	ASSERT_TRUE(pool.CreatePool(640, 480));
	CWindow2D* window = pool.Take(0, 0, 1, 1);
	ASSERT_NE(window, nullptr);
	EXPECT_TRUE(pool.Give(window));
	EXPECT_FALSE(pool.Give(window));
	CWindow2D stranger(0, 0, 1, 1);
	EXPECT_FALSE(pool.Give(&stranger));
	EXPECT_TRUE(pool.Give(nullptr));
	EXPECT_EQ(pool.FreeCount(), CWindow2DPool::kWindowCount);
	EXPECT_TRUE(log.Contains("refused"));

	EXPECT_FALSE(pool.CreatePool(320, 240));
	EXPECT_EQ(pool.FreeCount(), CWindow2DPool::kWindowCount);
	std::vector<CWindow2D*> all;
	for (CWindow2D* taken = pool.Take(0, 0, 1, 1); taken != nullptr; taken = pool.Take(0, 0, 1, 1))
		all.push_back(taken);
	EXPECT_EQ(all.size(), CWindow2DPool::kWindowCount);
	EXPECT_EQ(std::set<CWindow2D*>(all.begin(), all.end()).size(), CWindow2DPool::kWindowCount);
}

} // namespace Window2DTests
