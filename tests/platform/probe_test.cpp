// The exports of libwyt.so as a program sees them, through the wyt_probe
// child process: the process-wide state, exit and terminate, and the crash
// report.
#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash.h"
#include "platform_fixture.h"

extern char** environ;

namespace WytTest
{

// Runs the probe to its end and returns how it ended and what it wrote. Both streams go to files
// instead of pipes, so a child with much output can't block on a full pipe while the parent sits
// in waitpid. Each call truncates the same two files, so the texts are copied into the result
// before the next run. If fork fails, the default ChildResult comes back.
ChildResult RunProbe(const EnvFixture& fixture, const std::vector<std::string>& arguments)
{
	const fs::path outPath = fixture.root / "probe.out";
	const fs::path errPath = fixture.root / "probe.err";
	std::vector<std::string> argumentText = {WYT_PROBE};
	argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	// The pointers refer to the strings inside argumentText, so that vector must stay unchanged
	// until execve. The array is built before fork, which leaves the child only system calls to
	// make.
	for (std::string& text : argumentText)
		argv.push_back(text.data());
	argv.push_back(nullptr);

	ChildResult result;
	const pid_t pid = fork();
	if (pid < 0)
		return result;
	if (pid == 0)
	{
		// Several commands end by a signal on purpose. The limit survives execve, so those crashes
		// leave no core file behind.
		const rlimit noCore{0, 0};
		setrlimit(RLIMIT_CORE, &noCore);
		const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(out, STDOUT_FILENO);
		dup2(err, STDERR_FILENO);
		// Passing environ hands over whatever the test or its fixture set with setenv, and this is
		// how a test steers the probe's folders and language.
		execve(argv[0], argv.data(), environ);
		// Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
		// from the test process, and 127 then shows up as the exit code.
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	// A child either exits or is killed. After a SIGSEGV, exited is false, exitCode is -1 and
	// signal is SIGSEGV; after a normal end with 7, exitCode is 7 and signal is 0.
	result.exited = WIFEXITED(status);
	result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
	result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
	result.out = ReadFile(outPath);
	result.err = ReadFile(errPath);
	return result;
}

} // namespace WytTest

namespace ProbeTests
{

using namespace WytTest;

// A probe that keeps running: its standard input and output are pipes, so
// the test reads its report and ends it by closing its input.
struct RunningProbe
{
	// Stays -1 when the pipes can't be made and also when fork fails, so tests assert that it is
	// above 0 before they use the probe.
	pid_t pid = -1;
	int input = -1;
	FILE* output = nullptr;

	static RunningProbe Start(const std::vector<std::string>& arguments)
	{
		RunningProbe probe;
		int toChild[2];
		int fromChild[2];
		// Close-on-exec matters for the end of the probe: if the child kept its own copy of
		// toChild[1], closing the parent's end would never give it end of file. The copies made by
		// dup2 don't carry the flag, so standard input and output stay open across execve.
		if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
			return probe;
		std::vector<std::string> argumentText = {WYT_PROBE};
		argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& text : argumentText)
			argv.push_back(text.data());
		argv.push_back(nullptr);
		probe.pid = fork();
		if (probe.pid == 0)
		{
			const rlimit noCore{0, 0};
			setrlimit(RLIMIT_CORE, &noCore);
			dup2(toChild[0], STDIN_FILENO);
			dup2(fromChild[1], STDOUT_FILENO);
			execve(argv[0], argv.data(), environ);
			_exit(127);
		}
		// The parent gives up the child's two ends. With fromChild[1] still open here, ReadLine
		// would wait for ever on a probe that had died instead of seeing end of file.
		close(toChild[0]);
		close(fromChild[1]);
		probe.input = toChild[1];
		probe.output = fdopen(fromChild[0], "r");
		return probe;
	}

	// The next line of its report (blocks until the probe writes it).
	std::string ReadLine()
	{
		// One call takes at most 255 characters, so a longer line arrives in pieces. End of file
		// gives an empty string, the same as an empty line.
		char line[256] = {};
		if (!output || !std::fgets(line, sizeof line, output))
			return {};
		std::string text = line;
		if (!text.empty() && text.back() == '\n')
			text.pop_back();
		return text;
	}

	// Closes its input and waits for it; the wait status.
	int Finish()
	{
		// The input is closed before the wait because a holding probe ends only when its input
		// does; the other order would deadlock. The output is closed after the wait, so a last
		// write by the probe doesn't meet a closed pipe.
		if (input >= 0)
			close(input);
		input = -1;
		int status = 0;
		waitpid(pid, &status, 0);
		if (output)
			std::fclose(output);
		output = nullptr;
		return status;
	}
};

using namespace WytTest;

// "key=value" lines of the probe's output.
std::map<std::string, std::string> Values(const std::string& text)
{
	std::map<std::string, std::string> values;
	std::istringstream lines(text);
	for (std::string line; std::getline(lines, line);)
	{
		// The split is at the first '=', so a value may itself contain one. Lines without '=' are
		// dropped, and the last of several equal keys wins. Tests read the map with [], which
		// turns a missing key into an empty string and so into a failed comparison.
		const std::size_t equals = line.find('=');
		if (equals != std::string::npos)
			values[line.substr(0, equals)] = line.substr(equals + 1);
	}
	return values;
}

using ProbeFixture = EnvFixture;

TEST_F(ProbeFixture, GameLifecycleThroughTheExports)
{
	const ChildResult child = RunProbe(*this, {"lifecycle", "7"});
	ASSERT_TRUE(child.exited) << child.err;
	EXPECT_EQ(child.exitCode, 7) << "ExitProcess ends with the given code";

	auto values = Values(child.out);
	const std::string pid = values["temp"].substr(values["temp"].rfind("Talvo") + 5);
	EXPECT_EQ(values["init"], "12");
	EXPECT_EQ(values["again"], "12");
	EXPECT_EQ(values["visible"], VisibleFolder().string());
	EXPECT_EQ(values["nonvisible"], NonVisibleFolder().string());
	// rfind with start position 0 can match only at index 0, which makes it a "starts with" test
	// that doesn't search the whole text.
	EXPECT_EQ(values["temp"].rfind((runtime / "Talvo").string(), 0), 0u) << values["temp"];
	EXPECT_EQ(values["file1"], values["temp"] + "/Temp1");
	EXPECT_EQ(values["file2"], values["temp"] + "/Temp2");
	EXPECT_EQ(values["install"], fs::path(WYT_LIBRARY).parent_path().string());
	EXPECT_EQ(values["version"], "1.0.0.0");
	EXPECT_EQ(values["display"], "1.0.0");
	EXPECT_EQ(values["regkey"], "Software\\Talvo\\Tonalux III");
	EXPECT_EQ(values["error8"], "The game is not properly installed.");
	EXPECT_EQ(values["error11"], "");
	EXPECT_EQ(values["error13"], "");
	EXPECT_EQ(values["title"].rfind("Tonalux III: ", 0), 0u) << values["title"];
	// The left side counts wide characters and the right side bytes, so the two agree as long as
	// the title is plain ASCII.
	EXPECT_EQ(std::stoul(values["titlelength"]), values["title"].size()) << "wide text is one element a character";

	// The child has ended by now, so the folders show what its clean-up left behind.
	EXPECT_FALSE(fs::exists(values["temp"])) << "the clean-up removed the temporary folder";
	EXPECT_FALSE(fs::exists(data / "Talvo")) << "and the empty user-visible folders";
	const std::string log = ReadFile(NonVisibleFolder() / "TalvoLog.txt");
	EXPECT_EQ(log.substr(0, 3), "ab\n");
	// The log is 22 bytes in all: the three of "ab\n", then a piece of 19 that opens with '['.
	EXPECT_EQ(log.size(), 3 + 19u) << log;
	EXPECT_EQ(log[3], '[');
}

TEST_F(ProbeFixture, TerminateProcessCleansUpAndEnds)
{
	const ChildResult child = RunProbe(*this, {"terminate", "3"});
	ASSERT_TRUE(child.exited) << child.err;
	EXPECT_EQ(child.exitCode, 3);
	// An empty folder passes too: the loop objects only to entries other than the lock file.
	for (const auto& entry : fs::directory_iterator(runtime))
		EXPECT_EQ(entry.path(), LockFile()) << "only the instance lock file stays";
}

TEST_F(ProbeFixture, CrashWritesItsReportAndEndsByTheSignal)
{
	struct Case
	{
		const char* command;
		int signal;
		const char* reportLine;
	};
	// Two cases are limited to x86-64. Integer division by zero, for one, raises no signal on some
	// other processors, such as 64-bit ARM.
	const Case cases[] = {
		{"crash-read", SIGSEGV, "\nEXCEPTION_ACCESS_VIOLATION (Read of 0x00000000)\n"},
#if defined(__x86_64__)
		{"crash-write", SIGSEGV, "\nEXCEPTION_ACCESS_VIOLATION (Write of 0x00000000)\n"},
		{"crash-divide", SIGFPE, "\nEXCEPTION_INT_DIVIDE_BY_ZERO\n"},
#endif
		{"abort", SIGABRT, "\nUNKNOWN EXCEPTION\n"},
	};
	const fs::path logPath = NonVisibleFolder() / "TalvoLog.txt";
	for (const Case& c : cases)
	{
		// Each case starts without a log, so a report from the case before can't satisfy these
		// checks.
		fs::remove(logPath);
		const ChildResult child = RunProbe(*this, {c.command});
		EXPECT_EQ(child.signal, c.signal) << c.command << ": " << child.out << child.err;
		const std::string log = ReadFile(logPath);
		// This has to be an assertion that stops the test: front() needs a character, and size() -
		// 2 would wrap round on a shorter log and make substr throw.
		ASSERT_GT(log.size(), 2u) << c.command << ": no report\n" << child.out << child.err;
		EXPECT_EQ(log.front(), '[') << c.command << ": starts with the time\n" << log;
		EXPECT_NE(log.find("]\nVersion: 1.0.0.0\n"), std::string::npos) << c.command << "\n" << log;
		EXPECT_NE(log.find(c.reportLine), std::string::npos) << c.command << "\n" << log;
		EXPECT_NE(log.find("libwyt.so"), std::string::npos) << c.command << ": frames are listed\n" << log;
		EXPECT_EQ(log.substr(log.size() - 2), "\n\n") << c.command;
		EXPECT_NE(child.err.find(c.reportLine), std::string::npos) << c.command << ": also on stderr";
	}
}

TEST_F(ProbeFixture, SecondGameProcessIsRefused)
{
	RunningProbe first = RunningProbe::Start({"hold"});
	ASSERT_GT(first.pid, 0);
	// Waiting for this line proves that the first probe has finished its Init and holds the
	// instance before the second one starts. Without it the two would race.
	ASSERT_EQ(first.ReadLine(), "init=12");

	const ChildResult second = RunProbe(*this, {"terminate", "0"});
	EXPECT_EQ(second.out, "init=0\n") << "ErrorOneInstance";
	EXPECT_EQ(second.exitCode, 65);
	setenv("TALVO_INSTALL_PATH", root.c_str(), 1);
	const ChildResult launcher = RunProbe(*this, {"launcher"});
	EXPECT_EQ(launcher.out, "init=0\n") << "the launcher sees the running game";

	// Ending the first probe frees the instance. The run after it must therefore succeed, which
	// shows that the refusal came from the running game and not from a leftover file.
	const int status = first.Finish();
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	const ChildResult after = RunProbe(*this, {"terminate", "0"});
	EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}

TEST_F(ProbeFixture, CrashedGameDoesNotBlockTheNextStart)
{
	RunningProbe crashed = RunningProbe::Start({"hold"});
	ASSERT_GT(crashed.pid, 0);
	ASSERT_EQ(crashed.ReadLine(), "init=12");
	// SIGKILL can't be caught, so none of the probe's own clean-up runs. The next start must
	// succeed although the lock file still exists: the file alone doesn't mean that a game is
	// running.
	kill(crashed.pid, SIGKILL);
	const int status = crashed.Finish();
	EXPECT_TRUE(WIFSIGNALED(status));
	EXPECT_TRUE(fs::exists(LockFile())) << "the lock file is left behind";

	const ChildResult next = RunProbe(*this, {"terminate", "0"});
	EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
}

TEST_F(ProbeFixture, ConfigurationAndHookThroughTheExports)
{
	setenv("LANG", "de_DE.UTF-8", 1);
	const ChildResult child = RunProbe(*this, {"config"});
	ASSERT_TRUE(child.exited) << child.err;
	EXPECT_EQ(child.exitCode, 0);
	auto values = Values(child.out);
	EXPECT_EQ(values["init"], "12");
	EXPECT_EQ(values["skew"], "-0.1") << "the default on a fresh file";
	// -0.25 is exact in binary, so the number and its text form can be compared without rounding.
	EXPECT_EQ(values["skew2"], "-0.25");
	EXPECT_EQ(values["skewtext"], "-0.25");
	// The name is four bytes in UTF-8 but three characters, which is why userlength is 3.
	EXPECT_EQ(values["user"], "Zo\u00eb") << "UTF-8";
	EXPECT_EQ(values["userlength"], "3") << "one wide element a character";
	EXPECT_EQ(values["absent"], "default");
	EXPECT_EQ(values["language"], "de");
	EXPECT_EQ(values["winversion"], "3");
	EXPECT_EQ(values["active"], "0");
	EXPECT_EQ(values["active2"], "1");
	EXPECT_EQ(values["screensave"], "0");
	// The file is compared as a whole, so the order of the entries, the line ends and the XML
	// declaration are fixed as well as the values.
	EXPECT_EQ(ReadFile(ConfigFile()), "<?xml version='1.0' encoding='utf-8'?>\n<r>\n"
	                                  "<s id=\"Sound.SongSkew\">-0.25</s>\n"
	                                  "<s id=\"Username\">Zo\u00eb</s>\n"
	                                  "<s id=\"AutoLogin\">ON</s>\n</r>\n");
	EXPECT_EQ(ModeOf(ConfigFile()), 0600u);
}

TEST_F(ProbeFixture, InstallerActions)
{
	const ChildResult child = RunProbe(*this, {"installer"});
	ASSERT_TRUE(child.exited) << child.err;
	EXPECT_EQ(child.out, "install=0\nuninstall=0\ncommit=0\n");
	// An empty folder rules out both the temporary folder and the instance lock file.
	EXPECT_TRUE(fs::is_empty(runtime)) << "no game state was made";
	EXPECT_FALSE(fs::exists(data / "Talvo"));
}

TEST(CrashNames, SignalsMapToExceptionNames)
{
	struct Case
	{
		int signal;
		int code;
		const char* name;
	};
	// The code has a meaning only together with its signal: on Linux SEGV_MAPERR, BUS_ADRALN,
	// FPE_INTDIV and ILL_ILLOPC are all 1. SI_USER marks a signal sent by a process and not raised
	// by a fault, so SIGFPE with it gets no arithmetic name.
	const Case cases[] = {
	    {SIGSEGV, SEGV_MAPERR, "EXCEPTION_ACCESS_VIOLATION"},
	    {SIGSEGV, SEGV_ACCERR, "EXCEPTION_ACCESS_VIOLATION"},
	    {SIGBUS, BUS_ADRALN, "EXCEPTION_DATATYPE_MISALIGNMENT"},
	    {SIGBUS, BUS_ADRERR, "EXCEPTION_IN_PAGE_ERROR"},
	    {SIGFPE, FPE_INTDIV, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
	    {SIGFPE, FPE_INTOVF, "EXCEPTION_INT_OVERFLOW"},
	    {SIGFPE, FPE_FLTDIV, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
	    {SIGFPE, FPE_FLTOVF, "EXCEPTION_FLT_OVERFLOW"},
	    {SIGFPE, FPE_FLTUND, "EXCEPTION_FLT_UNDERFLOW"},
	    {SIGFPE, FPE_FLTRES, "EXCEPTION_FLT_INEXACT_RESULT"},
	    {SIGFPE, FPE_FLTINV, "EXCEPTION_FLT_INVALID_OPERATION"},
	    {SIGFPE, FPE_FLTSUB, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
	    {SIGFPE, SI_USER, "UNKNOWN EXCEPTION"},
	    {SIGILL, ILL_ILLOPC, "EXCEPTION_ILLEGAL_INSTRUCTION"},
	    {SIGILL, ILL_PRVOPC, "EXCEPTION_PRIV_INSTRUCTION"},
	    {SIGABRT, SI_TKILL, "UNKNOWN EXCEPTION"},
	    {SIGTERM, 0, "UNKNOWN EXCEPTION"},
	};
	for (const Case& c : cases)
		EXPECT_STREQ(Wyt::CrashName(c.signal, c.code), c.name) << c.signal << " " << c.code;
}

TEST(Exports, LibraryExportsOnlyTheTalvoFunctions)
{
	// RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
	// and not at a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
	// afterwards.
	void* library = dlopen(WYT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(library, nullptr) << dlerror();
	// C++ names carry their parameter types, so changing a signature breaks this list just as it
	// breaks programs already linked. The GetErrorMessage overloads, for example, differ only in
	// the final c (char) or w (wchar_t). The WytMsi names are unmangled, as C linkage leaves them.
	const char* exported[] = {
	    "_ZN5Talvo3Win4InitENS0_4ModeE",
	    "_ZN5Talvo3Win6UnInitEv",
	    "_ZN5Talvo3Win11ExitProcessEj",
	    "_ZN5Talvo3Win16TerminateProcessEj",
	    "_ZN5Talvo3Win15GetErrorMessageENS0_5ErrorEPc",
	    "_ZN5Talvo3Win15GetErrorMessageENS0_5ErrorEPw",
	    "_ZN5Talvo3Win16ShowErrorMessageENS0_5ErrorE",
	    "_ZN5Talvo3Win18GetPathUserVisibleEPc",
	    "_ZN5Talvo3Win21GetPathUserNonVisibleEPc",
	    "_ZN5Talvo3Win11GetPathTempEPc",
	    "_ZN5Talvo3Win14CreateTempFileEPw",
	    "_ZN5Talvo3Win14GetPathInstallEPc",
	    "_ZN5Talvo3Win8GetTitleEPw",
	    "_ZN5Talvo3Win14GetFullVersionEPc",
	    "_ZN5Talvo3LogEPKc",
	    "_ZN5Talvo3LogEPKw",
	    "_ZN5Talvo7LogTimeEv",
	    "_ZN5Talvo8UIAssertEbPKcm",
	    "_ZN5Talvo3Win15GetConfigNumberEPKcd",
	    "_ZN5Talvo3Win15GetConfigNumberEPKwd",
	    "_ZN5Talvo3Win15SetConfigNumberEPKcd",
	    "_ZN5Talvo3Win15SetConfigNumberEPKwd",
	    "_ZN5Talvo3Win15GetConfigStringEPKcPcS2_",
	    "_ZN5Talvo3Win15SetConfigStringEPKcS2_",
	    "_ZN5Talvo3Win14DefWindowProcAEPvjml",
	    "_ZN5Talvo3Win14DefWindowProcWEPvjml",
	    "_ZN5Talvo3Win8IsActiveEv",
	    "_ZN5Talvo3Win24GetDirectInputObjectNameEPKNS0_12IInputDeviceEjPw",
	    "_ZN5Talvo3Win11GetLanguageEPc",
	    "_ZN5Talvo3Win20SetVideoLimitsReaderEPFbRNS0_11VideoLimitsEE",
	    "_ZN5Talvo3Win7AutorunEv",
	    "_ZN5Talvo3Win21LaunchMediaCenterGameEv",
	    "WytMsiInstall",
	    "WytMsiInstallRollback",
	    "WytMsiInstallCommit",
	    "WytMsiUninstall",
	    "WytMsiUninstallRollback",
	    "WytMsiUninstallCommit",
	};
	for (const char* name : exported)
		EXPECT_NE(dlsym(library, name), nullptr) << name;
	// A name that matches no function at all also gives null, so these entries must follow the
	// signatures of the internal functions they stand for.
	const char* hidden[] = {
	    "_ZN3Wyt9CPlatform4InitEN5Talvo3Win4ModeE",
	    ("_ZN3Wyt19InstallCrashHandlerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS3_"
	     "E"), // one name, too long for a line
	    "_ZN3Wyt8CopyTextESt17basic_string_viewIcSt11char_traitsIcEEPcm",
	};
	for (const char* name : hidden)
		EXPECT_EQ(dlsym(library, name), nullptr) << name;
	dlclose(library);
}

} // namespace ProbeTests
