// Checked internal invariants.
//
// ZUB_ASSERT(condition) and ZUB_ASSERT_MSG(condition, "text") state what the
// engine's own code guarantees: a heap block's header matches its footer, a
// list node's neighbours point back at it, a stack index stays inside its
// array. They are on in Debug builds and in sanitizer builds (ZUB_SANITIZE),
// off in release builds (NDEBUG without ZUB_SANITIZE). Off, the condition is
// not evaluated and costs nothing; it is still compiled, so it stays valid.
//
// A failed assertion writes "file:line: assertion failed: condition" (and the
// text) to stderr with one raw write, without allocating or taking a lock, and
// aborts. It cannot recover: the state it found is already broken.
//
// Contract: only invariants. Bad input (file bytes, script data, network
// messages) is never asserted: it is a returned error with context. Misuse of
// an interface by a caller (a foreign pointer handed to a release, a push on
// a full stack) is never asserted either: it is a check with a message that
// stays on in every build and a refused call.
#pragma once

#if !defined(NDEBUG) || defined(ZUB_SANITIZE)
#define ZUB_ASSERTS_ENABLED 1
#else
#define ZUB_ASSERTS_ENABLED 0
#endif

namespace Dbg
{

// True when this translation unit checks its assertions.
inline constexpr bool kAssertsEnabled = ZUB_ASSERTS_ENABLED != 0;

// Reports a failed assertion on stderr and aborts. `message` may be null.
// Async-signal-safe: usable from any thread and with a broken heap.
[[noreturn]] void AssertFailed(const char* file, int line, const char* condition, const char* message) noexcept;

} // namespace Dbg

#if ZUB_ASSERTS_ENABLED
#define ZUB_ASSERT(condition)                                                                                          \
	(static_cast<bool>(condition) ? static_cast<void>(0) : ::Dbg::AssertFailed(__FILE__, __LINE__, #condition, nullptr))
#define ZUB_ASSERT_MSG(condition, message)                                                                             \
	(static_cast<bool>(condition) ? static_cast<void>(0) : ::Dbg::AssertFailed(__FILE__, __LINE__, #condition, message))
#else
// Behind `false &&` the condition is checked by the compiler and never run; it still counts as a use, so a helper
// that only assertions call is not reported as unneeded.
#define ZUB_ASSERT(condition) static_cast<void>(false && static_cast<bool>(condition))
#define ZUB_ASSERT_MSG(condition, message) static_cast<void>(false && static_cast<bool>(condition))
#endif
