// Every suite's main: runs the tests with a listener that resets, before each test, what the core keeps for the
// whole process on a test's behalf, so that no test sees what an earlier one left.
#include <gtest/gtest.h>

#include "core/log_once.h"

namespace
{

class CCleanStart final : public testing::EmptyTestEventListener
{
public:
	void OnTestStart(const testing::TestInfo&) override { Core::ResetLogOnce(); }
};

} // namespace

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	testing::UnitTest::GetInstance()->listeners().Append(new CCleanStart);
	return RUN_ALL_TESTS();
}
