// Connection quality to the hosts matchmaking found.
#include "sk/gamenet/online_quality.h"

#include <algorithm>
#include <string>

#include "core/log.h"
#include "sk/gamenet/online_services.h"

namespace Net
{

// Measures how long found hosts take to answer and writes each one's average latency where the
// caller asked for it. AddProbe records the hosts, StartProbes sends one probe to each, and
// OnProbeAnswer matches an answer to its record and sends the next probe until enough have been
// counted. ProbesRunning reports on the records until StopProbes drops them. The other direction,
// answering the probes of others, is set on the network manager and cleared again on destruction.
QOSListener::QOSListener(ZenthraUtil& signIn, GameNet::CCommonGameNetManager* gameNet)
    : m_signIn(signIn), m_gameNet(gameNet)
{
}

QOSListener::~QOSListener()
{
	if (m_gameNet != nullptr)
		m_gameNet->SetProbeAnswer(std::nullopt);
}

bool QOSListener::Online() const { return m_signIn.IsOnlineReady(); }

uint32_t QOSListener::Now() const { return m_gameNet != nullptr ? m_gameNet->Now() : 0; }

// Only records the host; nothing is sent before StartProbes. The latency pointer is kept and
// written on later answers, so its target must outlive the record or StopProbes must come first.
void QOSListener::AddProbe(uint32_t hostAddress, uint16_t hostPort, uint64_t session,
                           const std::array<uint8_t, Host::Online::kSecurityKeyBytes>& key, float* latency)
{
	SRecord& record = m_records.emplace_back();
	record.host = Host::Ipv4Address(hostAddress, hostPort);
	record.session = session;
	record.key = key;
	record.latency = latency;
	record.startTime = Now();
}

void QOSListener::Probe(SRecord& record)
{
	// A new token for each send ties an answer to the latest probe, so the time since sentAt is
	// measured against the right one.
	record.token = m_nextToken++;
	record.sentAt = Now();
	if (m_gameNet == nullptr || !m_gameNet->SendQualityProbe(record.host, record.token))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "connection quality: a probe could not be sent");
}

void QOSListener::StartProbes()
{
	if (!Online())
		return;
	for (SRecord& record : m_records)
		Probe(record);
}

bool QOSListener::ProbesRunning(float* seconds)
{
	if (!Online())
	{
		m_records.clear();
		if (seconds != nullptr)
			*seconds = 0.0f;
		return false;
	}
	if (seconds != nullptr)
	{
		uint32_t newest = 1000000;
		// The smallest age belongs to the record added last. Records 5000 and 2000 ms old give 2.0
		// seconds; ages above 1000000 ms report as 1000 seconds.
		for (const SRecord& record : m_records)
			newest = std::min(newest, Now() - record.startTime);
		*seconds = m_records.empty() ? 0.0f : static_cast<float>(newest) / 1000.0f;
	}
	return !m_records.empty();
}

void QOSListener::StopProbes()
{
	// Answers still on their way find no record and change nothing.
	m_records.clear();
}

void QOSListener::AnswerProbesWith(uint64_t session)
{
	ClearAnswer();
	if (Online() && m_gameNet != nullptr)
		m_gameNet->SetProbeAnswer(session);
}

void QOSListener::ClearAnswer()
{
	if (m_gameNet != nullptr)
		m_gameNet->SetProbeAnswer(std::nullopt);
}

void QOSListener::OnProbeAnswer(const Host::SNetAddress& from, uint32_t token, bool disabled, uint64_t session)
{
	const auto record =
	    std::find_if(m_records.begin(), m_records.end(), [&](const SRecord& entry) { return entry.host == from; });
	// An answer to no probe of ours (a stale or a foreign one) changes nothing.
	if (record == m_records.end() || token != record->token)
		return;
	// Marks the probe as answered, so a repeat of the same answer no longer matches and is not
	// counted twice.
	record->token = 0;
	if (disabled || session != record->session)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
		          disabled ? "connection quality: a host is in the disabled state"
		                   : "connection quality: a host answered for another session");
		return;
	}
	const float latency = static_cast<float>(Now() - record->sentAt) / 1000.0f;
	if (record->latency == nullptr)
		return;
	// The caller sees a running mean: answers after 0.04 and 0.08 seconds leave 0.06.
	record->total += latency;
	++record->count;
	*record->latency = record->total / static_cast<float>(record->count);
	if (record->count < kMaxAnswers && Online())
		Probe(*record);
}

} // namespace Net
