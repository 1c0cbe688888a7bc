// The service killed with SIGKILL while a client writes leaderboard rows loses none that it acknowledged: the
// program runs on the loopback over a SQLite file, is killed in the middle of the writes, and started again on the
// same file.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "online_rig.h"

namespace crash_test
{

using namespace OnlineRig;

// The program zub-online on a store, on a free loopback port, until it is killed or ends.
class CServiceProcess
{
public:
	explicit CServiceProcess(const std::string& location)
	{
		int out[2];
		if (::pipe(out) != 0)
			return;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, out[1], 1);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		const std::string program = ZUB_ONLINE_PROGRAM;
		std::vector<std::string> args = {program, "--store", location, "--port", "0", "--hash-rounds", "1000"};
		std::vector<char*> argv;
		for (std::string& arg : args)
			argv.push_back(arg.data());
		argv.push_back(nullptr);
		if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
			m_pid = -1;
		posix_spawn_file_actions_destroy(&actions);
		::close(out[1]);
		// Its first line names the port ("zub-online: listening on 127.0.0.1:PORT").
		std::string line;
		pollfd entry = {out[0], POLLIN, 0};
		char c = 0;
		while (m_pid > 0 && line.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0 &&
		       ::read(out[0], &c, 1) == 1)
			line.push_back(c);
		::close(out[0]);
		const size_t colon = line.rfind(':');
		if (colon != std::string::npos && line.starts_with("zub-online: listening on"))
			m_port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
	}
	~CServiceProcess() { Kill(SIGTERM); }
	uint16_t Port() const { return m_port; }
	void Kill(int signal)
	{
		if (m_pid <= 0)
			return;
		::kill(m_pid, signal);
		int status = 0;
		::waitpid(m_pid, &status, 0);
		m_pid = -1;
	}

private:
	pid_t m_pid = -1;
	uint16_t m_port = 0;
};

TEST(OnlineCrash, AKillDuringLeaderboardWritesLosesNothingAcknowledged)
{
	const std::string location = FreshSqlite("crash");
	std::vector<uint32_t> acknowledged;
	{
		CServiceProcess service(location);
		ASSERT_NE(service.Port(), 0) << "the service did not start";
		const uint16_t port = service.Port();
		const SSignedIn player = SignUp(port, "player1");
		SRequest advertise = TicketRequest(Op::Advertise, player.ticket);
		const SResponse advertised = Call(port, advertise);
		ASSERT_EQ(advertised.result, kResultOk);

		// One board per write, so that every acknowledged write leaves its own row to look for.
		std::mutex lock;
		std::condition_variable enough;
		std::thread writer(
		    [&]
		    {
			    std::string error;
			    for (uint32_t board = 1; board < 100000; ++board)
			    {
				    SRequest write = TicketRequest(Op::WriteStats, player.ticket);
				    write.session = advertised.session;
				    write.board = board;
				    write.score = 1000 + board;
				    const std::optional<SResponse> answer = COnlineClient(kLoopback, port, 2000).Call(write, error);
				    if (!answer || answer->result != kResultOk)
					    return;
				    std::lock_guard guard(lock);
				    acknowledged.push_back(board);
				    enough.notify_one();
			    }
		    });
		{
			std::unique_lock guard(lock);
			enough.wait_for(guard, std::chrono::seconds(20), [&] { return acknowledged.size() >= 20; });
		}
		service.Kill(SIGKILL);
		writer.join();
	}
	ASSERT_GE(acknowledged.size(), 20u);

	CServiceProcess again(location);
	ASSERT_NE(again.Port(), 0) << "the service did not start again on its file";
	const SResponse login = Call(again.Port(), AccountRequest(Op::Login, "player1", "secret1"));
	ASSERT_EQ(login.result, kResultOk);
	for (uint32_t board : acknowledged)
	{
		SRequest read = TicketRequest(Op::ReadLeaderboard, login.ticket);
		read.board = board;
		read.count = 1;
		const SResponse page = Call(again.Port(), read);
		ASSERT_EQ(page.rows.size(), 1u) << "board " << board << " lost its acknowledged row";
		EXPECT_EQ(page.rows[0].score, 1000 + board);
	}
}

} // namespace crash_test
