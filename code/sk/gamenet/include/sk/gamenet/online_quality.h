// Connection quality to the hosts matchmaking found: `Net::QOSListener` keeps one probe record per host, sends the
// game's probe message (`kMsgQualityProbe`) to each host's game server and averages up to ten answers' round trips
// into the session's latency slot; a host's server answers probes with the session it hosts (`AnswerProbesWith`).
//
// "Online" is the sign-in object's network start. The round trip is timed on the game-network manager's clock (the
// transport's, in milliseconds). A host that never answers keeps the value its slot was given. Main thread only
// (the answers arrive through the manager's message handlers, which run in the frame's tasks).
#pragma once

#include <array>
#include <cstdint>
#include <list>

#include "host/net_sockets.h"
#include "host/online_protocol.h"
#include "sk/gamenet/common_manager.h"

namespace Net
{

class ZenthraUtil;

class QOSListener final : public GameNet::IProbeAnswers
{
public:
	// Answers a host gives before a re-probe stops.
	static constexpr uint32_t kMaxAnswers = 10;

	// `gameNet`: the manager whose messages carry the probes (none: nothing is sent).
	QOSListener(ZenthraUtil& signIn, GameNet::CCommonGameNetManager* gameNet);
	~QOSListener() override;
	QOSListener(const QOSListener&) = delete;
	QOSListener& operator=(const QOSListener&) = delete;

	// A probe record for a host's game server (IPv4 address in host order and port), its session and key, and the
	// slot the running average goes to.
	void AddProbe(uint32_t hostAddress, uint16_t hostPort, uint64_t session,
	              const std::array<uint8_t, Host::Online::kSecurityKeyBytes>& key, float* latency);
	// Sends one probe to every record's host (online only).
	void StartProbes();
	// True when online with records; `seconds` (when given) is the time since the newest record was made, at most
	// 1,000 s (0 when not online, which also empties the records).
	bool ProbesRunning(float* seconds = nullptr);
	void StopProbes();
	// This machine's server answers probes with `session` (online only; the answer before is cleared first).
	void AnswerProbesWith(uint64_t session);
	void ClearAnswer();

	void OnProbeAnswer(const Host::SNetAddress& from, uint32_t token, bool disabled, uint64_t session) override;

	size_t RecordCount() const { return m_records.size(); }

private:
	struct SRecord
	{
		Host::SNetAddress host;
		uint64_t session = 0;
		std::array<uint8_t, Host::Online::kSecurityKeyBytes> key = {};
		float* latency = nullptr;
		uint32_t startTime = 0;
		float total = 0.0f;
		uint32_t count = 0;
		// The probe in flight: its token and when it left.
		uint32_t token = 0;
		uint32_t sentAt = 0;
	};

	bool Online() const;
	uint32_t Now() const;
	void Probe(SRecord& record);

	ZenthraUtil& m_signIn;
	GameNet::CCommonGameNetManager* m_gameNet;
	std::list<SRecord> m_records;
	uint32_t m_nextToken = 1;
};

} // namespace Net
