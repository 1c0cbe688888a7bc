// The crash report: a handler for the fatal signals that writes the report
// into the log file through a descriptor opened in advance, then lets the
// signal's default action end the process.
#pragma once

#include <string>
#include <string_view>

namespace Wyt
{

// The exception name the report gives a signal with its si_code:
// "EXCEPTION_ACCESS_VIOLATION" and the other names of the exception table,
// or "UNKNOWN EXCEPTION".
const char* CrashName(int signal, int code);

// The exception-name table in search order.
inline constexpr const char* kExceptionNames[] = {
    "EXCEPTION_ACCESS_VIOLATION",
    "EXCEPTION_ARRAY_BOUNDS_EXCEEDED",
    "EXCEPTION_BREAKPOINT",
    "EXCEPTION_DATATYPE_MISALIGNMENT",
    "EXCEPTION_FLT_DENORMAL_OPERAND",
    "EXCEPTION_FLT_DIVIDE_BY_ZERO",
    "EXCEPTION_FLT_INEXACT_RESULT",
    "EXCEPTION_FLT_INVALID_OPERATION",
    "EXCEPTION_FLT_OVERFLOW",
    "EXCEPTION_FLT_STACK_CHECK",
    "EXCEPTION_FLT_UNDERFLOW",
    "EXCEPTION_ILLEGAL_INSTRUCTION",
    "EXCEPTION_IN_PAGE_ERROR",
    "EXCEPTION_INT_DIVIDE_BY_ZERO",
    "EXCEPTION_INT_OVERFLOW",
    "EXCEPTION_INVALID_DISPOSITION",
    "EXCEPTION_NONCONTINUABLE_EXCEPTION",
    "EXCEPTION_PRIV_INSTRUCTION",
    "EXCEPTION_SINGLE_STEP",
    "EXCEPTION_STACK_OVERFLOW",
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, with
// an alternate signal stack for the calling thread, and (re)opens the log
// file at logPath for appending; when it cannot be opened the report goes to
// stderr only. version is copied for the report's first line. Call from one
// thread at a time (the library's lock serialises it).
bool InstallCrashHandler(const std::string& logPath, std::string_view version);

} // namespace Wyt
