// The crash handler over POSIX signals. Everything it does once a signal has
// arrived is async-signal-safe: no allocation, no locks, no stdio; it writes
// with write(2) to descriptors opened before the crash. It neither takes the
// library's lock nor runs the clean-up: the faulting thread may hold either.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "crash.h"
#include "log.h"

namespace Wyt
{

const char* CrashName(int signal, int code)
{
	// Indices into kExceptionNames.
	enum Name
	{
		AccessViolation = 0,
		ArrayBoundsExceeded = 1,
		DatatypeMisalignment = 3,
		FltDivideByZero = 5,
		FltInexactResult = 6,
		FltInvalidOperation = 7,
		FltOverflow = 8,
		FltUnderflow = 10,
		IllegalInstruction = 11,
		InPageError = 12,
		IntDivideByZero = 13,
		IntOverflow = 14,
		PrivInstruction = 17,
	};
	int name = -1;
	switch (signal)
	{
	case SIGSEGV:
		name = AccessViolation;
		break;
	case SIGBUS:
		name = code == BUS_ADRALN ? DatatypeMisalignment : InPageError;
		break;
	case SIGILL:
		name = (code == ILL_PRVOPC || code == ILL_PRVREG) ? PrivInstruction : IllegalInstruction;
		break;
	case SIGFPE:
		switch (code)
		{
		case FPE_INTDIV:
			name = IntDivideByZero;
			break;
		case FPE_INTOVF:
			name = IntOverflow;
			break;
		case FPE_FLTDIV:
			name = FltDivideByZero;
			break;
		case FPE_FLTOVF:
			name = FltOverflow;
			break;
		case FPE_FLTUND:
			name = FltUnderflow;
			break;
		case FPE_FLTRES:
			name = FltInexactResult;
			break;
		case FPE_FLTINV:
			name = FltInvalidOperation;
			break;
		case FPE_FLTSUB:
			name = ArrayBoundsExceeded;
			break;
		default:
			break;
		}
		break;
	default:
		break;
	}
	return name < 0 ? "UNKNOWN EXCEPTION" : kExceptionNames[name];
}

namespace
{

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr std::size_t kReportSize = 8192;
constexpr std::size_t kVersionSize = 128;

std::atomic<int> gLogFd{-1};
std::atomic<bool> gInHandler{false};
std::atomic<long> gUtcOffset{0};
char gVersion[kVersionSize];

// A fixed buffer filled without allocation.
struct Report
{
	char text[kReportSize];
	std::size_t length = 0;

	void Append(const char* s, std::size_t n)
	{
		for (std::size_t i = 0; i < n && length + 1 < kReportSize; ++i)
			text[length++] = s[i];
	}
	void Append(const char* s) { Append(s, std::strlen(s)); }
	// At least eight hexadecimal digits, more when the value needs them.
	void AppendHex(uintptr_t value)
	{
		char digits[2 * sizeof(uintptr_t)];
		int count = 0;
		do
		{
			digits[count++] = "0123456789ABCDEF"[value & 0xF];
			value >>= 4;
		} while (value != 0);
		while (count < 8)
			digits[count++] = '0';
		while (count > 0)
			Append(&digits[--count], 1);
	}
};

void WriteAll(int fd, const char* data, std::size_t length)
{
	while (fd >= 0 && length > 0)
	{
		const ssize_t written = write(fd, data, length);
		if (written < 0)
		{
			if (errno == EINTR)
				continue;
			return;
		}
		data += written;
		length -= static_cast<std::size_t>(written);
	}
}

bool IsWriteFault(void* context)
{
#if defined(__x86_64__)
	// Bit 1 of the page-fault error code is set for a write.
	const auto* machine = static_cast<const ucontext_t*>(context);
	return (machine->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
	(void)context;
	return false;
#endif
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
	const int savedErrno = errno;
	if (!gInHandler.exchange(true))
	{
		Report report;
		timespec now{};
		clock_gettime(CLOCK_REALTIME, &now);
		char stamp[kLogTimeLength + 1];
		report.Append(stamp, FormatLogTime(LocalTimeFromEpoch(now.tv_sec, gUtcOffset.load()), stamp));
		report.Append("\nVersion: ");
		report.Append(gVersion);
		report.Append("\n");
		const char* name = CrashName(signal, info ? info->si_code : 0);
		report.Append(name);
		if (signal == SIGSEGV && info)
		{
			report.Append(" (");
			report.Append(IsWriteFault(context) ? "Write" : "Read");
			report.Append(" of 0x");
			report.AppendHex(reinterpret_cast<uintptr_t>(info->si_addr));
			report.Append(")");
		}
		report.Append("\n");

		void* frames[kMaxFrames];
		const int frameCount = backtrace(frames, kMaxFrames);
		for (int fd : {gLogFd.load(), STDERR_FILENO})
		{
			if (fd < 0)
				continue;
			WriteAll(fd, report.text, report.length);
			backtrace_symbols_fd(frames, frameCount, fd);
			WriteAll(fd, "\n", 1);
		}
	}
	// SA_RESETHAND restored the default action; the signal stays blocked
	// until this handler returns, so the raised one then ends the process
	// the way the signal itself would have (with a core where enabled).
	errno = savedErrno;
	std::signal(signal, SIG_DFL);
	raise(signal);
}

bool EnsureAltStack()
{
	const std::size_t wanted = 64 * 1024 > static_cast<std::size_t>(SIGSTKSZ) ? 64 * 1024 : SIGSTKSZ;
	stack_t current{};
	if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= wanted)
		return true;
	void* memory = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (memory == MAP_FAILED)
		return false;
	stack_t stack{};
	stack.ss_sp = memory;
	stack.ss_size = wanted;
	if (sigaltstack(&stack, nullptr) != 0)
	{
		munmap(memory, wanted);
		return false;
	}
	// The stack stays mapped for the life of the thread: the handler may
	// need it at any moment.
	return true;
}

} // namespace

bool InstallCrashHandler(const std::string& logPath, std::string_view version)
{
	const std::size_t length = version.size() < kVersionSize - 1 ? version.size() : kVersionSize - 1;
	std::memcpy(gVersion, version.data(), length);
	gVersion[length] = '\0';

	const std::time_t now = std::time(nullptr);
	std::tm parts{};
	if (localtime_r(&now, &parts))
		gUtcOffset.store(parts.tm_gmtoff);

	const int fd = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	const int old = gLogFd.exchange(fd);
	if (old >= 0)
		close(old);

	// backtrace loads its unwinder on first use, which allocates: do that now.
	void* frames[4];
	backtrace(frames, 4);

	const bool haveStack = EnsureAltStack();
	struct sigaction action
	{
	};
	action.sa_sigaction = &OnFatalSignal;
	action.sa_flags = SA_SIGINFO | SA_RESETHAND | (haveStack ? SA_ONSTACK : 0);
	sigemptyset(&action.sa_mask);
	bool installed = true;
	for (int signal : kSignals)
		installed = sigaction(signal, &action, nullptr) == 0 && installed;
	return installed;
}

} // namespace Wyt
