// A simulated datagram network for the transport's tests: sockets bound to addresses of a process-local table, a
// clock the test moves, and datagrams that are lost, duplicated and reordered with a fixed seed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "gel/net/net_services.h"
#include "host/net_sockets.h"

namespace NetTestSupport
{

class CTestClock final : public Net::IClock
{
public:
	explicit CTestClock(uint32_t start = 1000) : m_now(start) {}
	uint32_t GetTimeMs() const override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_now;
	}
	void Advance(uint32_t ms)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_now += ms;
	}

private:
	mutable std::mutex m_mutex;
	uint32_t m_now;
};

struct SFaults
{
	double loss = 0.0;
	double duplicate = 0.0;
	double reorder = 0.0;
};

class CSimNetwork final : public Host::ISocketLayer
{
public:
	explicit CSimNetwork(uint32_t seed = 1, SFaults faults = {}) : m_random(seed), m_faults(faults) {}

	bool StartUp() override { return true; }
	bool ShutDown() override { return true; }
	std::unique_ptr<Host::IDatagramSocket> Open(const Host::SNetAddress& local) override;

	// Puts a datagram into the queue of the socket bound at `to`, as if `from` had sent it (no faults).
	void Inject(const Host::SNetAddress& from, const Host::SNetAddress& to, std::vector<uint8_t> data)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto found = m_queues.find(to);
		if (found != m_queues.end())
			found->second.push_back({from, std::move(data)});
	}
	// Takes what was sent to `at` (an address no socket is bound to can still collect, once Listen was called).
	void Listen(const Host::SNetAddress& at)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queues[at];
	}
	bool Take(const Host::SNetAddress& at, std::vector<uint8_t>& data)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto& queue = m_queues[at];
		if (queue.empty())
			return false;
		data = std::move(queue.front().data);
		queue.pop_front();
		return true;
	}
	void SetFaults(SFaults faults)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_faults = faults;
	}
	// The socket bound at `at` stops taking datagrams, as if its process had ended without a word.
	void Vanish(const Host::SNetAddress& at) { Close(at); }
	// With refusals on, a datagram to an address no socket is bound to is answered as a host answers it: the
	// sender's next Receive reports that address refused.
	void SetRefusals(bool on)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_refusing = on;
	}
	uint32_t GetSentCount() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_sent;
	}

private:
	friend class CSimSocket;
	struct SDatagram
	{
		Host::SNetAddress from;
		std::vector<uint8_t> data;
	};

	bool Deliver(const Host::SNetAddress& from, const Host::SNetAddress& to, const uint8_t* data, int length)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		++m_sent;
		auto found = m_queues.find(to);
		if (found == m_queues.end())
		{
			if (m_refusing)
				m_refused[from].push_back(to);
			return true; // sent into the void, as UDP would
		}
		std::uniform_real_distribution<double> chance(0.0, 1.0);
		if (chance(m_random) < m_faults.loss)
			return true;
		const int copies = chance(m_random) < m_faults.duplicate ? 2 : 1;
		for (int i = 0; i < copies; ++i)
		{
			auto& queue = found->second;
			SDatagram datagram{from, std::vector<uint8_t>(data, data + length)};
			if (!queue.empty() && chance(m_random) < m_faults.reorder)
			{
				std::uniform_int_distribution<size_t> where(0, queue.size() - 1);
				queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(where(m_random)), std::move(datagram));
			}
			else if (chance(m_random) < m_faults.reorder)
				m_held[to].push_back(std::move(datagram));
			else
			{
				queue.push_back(std::move(datagram));
				// Held datagrams come after a later one: they arrive out of order.
				for (SDatagram& held : m_held[to])
					queue.push_back(std::move(held));
				m_held[to].clear();
			}
		}
		return true;
	}

	int Receive(const Host::SNetAddress& at, uint8_t* buffer, int capacity, Host::SNetAddress& sender)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if (auto refused = m_refused.find(at); refused != m_refused.end() && !refused->second.empty())
		{
			sender = refused->second.front();
			refused->second.pop_front();
			return Host::kPeerRefused;
		}
		auto found = m_queues.find(at);
		if (found == m_queues.end() || found->second.empty())
			return Host::kNothingWaiting;
		auto& queue = found->second;
		SDatagram datagram = std::move(queue.front());
		queue.pop_front();
		sender = datagram.from;
		const int length =
		    static_cast<int>(datagram.data.size()) < capacity ? static_cast<int>(datagram.data.size()) : capacity;
		std::copy(datagram.data.begin(), datagram.data.begin() + length, buffer);
		return length;
	}

	void Close(const Host::SNetAddress& at)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_queues.erase(at);
		m_held.erase(at);
	}

	mutable std::mutex m_mutex;
	std::mt19937 m_random;
	SFaults m_faults;
	std::map<Host::SNetAddress, std::deque<SDatagram>> m_queues;
	std::map<Host::SNetAddress, std::vector<SDatagram>> m_held;
	std::map<Host::SNetAddress, std::deque<Host::SNetAddress>> m_refused;
	bool m_refusing = false;
	uint16_t m_nextPort = 40000;
	uint32_t m_sent = 0;
};

class CSimSocket final : public Host::IDatagramSocket
{
public:
	CSimSocket(CSimNetwork& network, const Host::SNetAddress& bound) : m_network(network), m_bound(bound) {}
	~CSimSocket() override { m_network.Close(m_bound); }
	CSimSocket(const CSimSocket&) = delete;
	CSimSocket& operator=(const CSimSocket&) = delete;

	int Receive(uint8_t* buffer, int capacity, Host::SNetAddress& sender) override
	{
		return m_network.Receive(m_bound, buffer, capacity, sender);
	}
	bool Send(const uint8_t* data, int length, const Host::SNetAddress& to) override
	{
		return m_network.Deliver(m_bound, to, data, length);
	}
	bool Reopen() override { return true; }
	Host::SNetAddress LocalAddress() const override { return m_bound; }

private:
	CSimNetwork& m_network;
	Host::SNetAddress m_bound;
};

inline std::unique_ptr<Host::IDatagramSocket> CSimNetwork::Open(const Host::SNetAddress& local)
{
	Host::SNetAddress bound = local;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if (bound.port == 0)
			bound.port = m_nextPort++;
		if (m_queues.count(bound) != 0)
			return nullptr;
		m_queues[bound];
	}
	return std::make_unique<CSimSocket>(*this, bound);
}

} // namespace NetTestSupport
