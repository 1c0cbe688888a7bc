// The program's own advertising client: no network, it serves the posters in a folder of the data. Each subscriber
// is offered the poster "<folder>/<subscriber name>.png" (its ad id is the checksum of the subscriber name) on the
// first tick after it joined while it still wants it. A missing, unreadable or refused poster is said once and the
// billboard keeps its own texture.
//
// Each later tick asks every subscriber showing our poster for an impression; an impression in view counts as one
// view of the poster (the count and the last impression are kept per subscriber).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects/components/ad_component.h"

namespace Obj
{

class CLocalAdProvider final : public IAdClient
{
public:
	// The largest poster read.
	static constexpr size_t kMaxPosterBytes = 4u << 20;

	explicit CLocalAdProvider(std::string folder) : m_folder(std::move(folder)) {}

	bool Initialize(const SAdInitRecord& record) override;
	void EnterZone(const char* zone) override { m_zone = zone != nullptr ? zone : ""; }
	void Tick(int value) override;
	void Shutdown(int mode, int timeoutMs) override;
	void Subscribe(CLevelObjectAdSubscriber& subscriber) override;
	void Unsubscribe(CLevelObjectAdSubscriber& subscriber) override;
	void SetImpression(CLevelObjectAdSubscriber& subscriber, const SAdImpression& impression) override;

	// The impressions in view counted for the subscriber, and its last impression (all 0 before any).
	uint32_t ViewCount(const CLevelObjectAdSubscriber& subscriber) const;
	SAdImpression LastImpression(const CLevelObjectAdSubscriber& subscriber) const;

	const std::string& Zone() const { return m_zone; }
	bool Running() const { return m_running; }

private:
	struct SEntry
	{
		CLevelObjectAdSubscriber* subscriber = nullptr;
		bool offered = false;
		bool showing = false;
		uint32_t views = 0;
		SAdImpression last{};
	};

	// True when the subscriber took the poster.
	bool Offer(CLevelObjectAdSubscriber& subscriber);
	const SEntry* Find(const CLevelObjectAdSubscriber& subscriber) const;

	std::string m_folder;
	std::string m_zone;
	std::vector<SEntry> m_subscribers;
	bool m_running = false;
};

} // namespace Obj
