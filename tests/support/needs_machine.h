// Tests that need something of the machine they run on (an OpenGL context, Xvfb) and have nothing to check
// without it.
//
// On a developer's machine such a test skips, saying why. With CI=true in the environment the machine is set up
// for every test, so a missing piece is a fault of that set-up (a driver or package gone) and the test fails
// instead of being skipped unseen.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace TestSupport
{

inline bool UnderCi()
{
	const char* ci = std::getenv("CI");
	return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace TestSupport

// Ends the running test: skipped with `reason`, or failed with it under CI=true. Only in a test body (it returns).
#define ZUB_SKIP_OR_FAIL_UNDER_CI(reason)                                                                              \
	do                                                                                                                 \
	{                                                                                                                  \
		if (::TestSupport::UnderCi())                                                                                  \
			GTEST_FAIL() << (reason) << " (CI=true: every test must run)";                                             \
		GTEST_SKIP() << (reason);                                                                                      \
	} while (false)
