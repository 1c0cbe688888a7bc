/*
 * Serves billboard ads from PNG files in a local folder. Subscribers are held in a list, and Tick
 * offers a poster to one that has had no offer yet, or asks for an impression from one that is
 * showing its poster. SetImpression stores the reports, which ViewCount and LastImpression read
 * back. Ticks do nothing before Initialize or after Shutdown.
 */
#include "objects/components/local_ad_provider.h"

#include <algorithm>
#include <fstream>

#include "core/log_once.h"

namespace Obj
{

bool CLocalAdProvider::Initialize(const SAdInitRecord&)
{
	m_running = true;
	return true;
}

void CLocalAdProvider::Shutdown(int, int) { m_running = false; }

// Stores the bare address, so a subscriber must unsubscribe before it is destroyed.
void CLocalAdProvider::Subscribe(CLevelObjectAdSubscriber& subscriber)
{
	m_subscribers.push_back({.subscriber = &subscriber});
}

void CLocalAdProvider::Unsubscribe(CLevelObjectAdSubscriber& subscriber)
{
	std::erase_if(m_subscribers, [&](const SEntry& entry) { return entry.subscriber == &subscriber; });
}

void CLocalAdProvider::SetImpression(CLevelObjectAdSubscriber& subscriber, const SAdImpression& impression)
{
	for (SEntry& entry : m_subscribers)
		if (entry.subscriber == &subscriber)
		{
			entry.last = impression;
			// Counts reports with the ad in view, not separate viewings: three such reports in a
			// row add 3.
			entry.views += impression.inView != 0 ? 1 : 0;
		}
}

const CLocalAdProvider::SEntry* CLocalAdProvider::Find(const CLevelObjectAdSubscriber& subscriber) const
{
	for (const SEntry& entry : m_subscribers)
		if (entry.subscriber == &subscriber)
			return &entry;
	return nullptr;
}

uint32_t CLocalAdProvider::ViewCount(const CLevelObjectAdSubscriber& subscriber) const
{
	const SEntry* entry = Find(subscriber);
	return entry != nullptr ? entry->views : 0;
}

SAdImpression CLocalAdProvider::LastImpression(const CLevelObjectAdSubscriber& subscriber) const
{
	const SEntry* entry = Find(subscriber);
	return entry != nullptr ? entry->last : SAdImpression{};
}

void CLocalAdProvider::Tick(int)
{
	if (!m_running)
		return;
	// The calls below run while the list is being walked, so a subscriber must not subscribe or
	// unsubscribe from inside them.
	for (SEntry& entry : m_subscribers)
	{
		if (entry.showing)
		{
			entry.subscriber->RequestImpression();
		}
		else if (!entry.offered)
		{
			// Set whatever the outcome, so a missing or refused poster is tried once and the disk
			// is not read again on later ticks.
			entry.offered = true;
			entry.showing = Offer(*entry.subscriber);
		}
	}
}

bool CLocalAdProvider::Offer(CLevelObjectAdSubscriber& subscriber)
{
	const uint32_t adId = Crc::NameChecksum(subscriber.Name());
	if (!subscriber.Wanted(adId))
		return false;
	const std::string path = m_folder + "/" + subscriber.Name() + ".png";
	// Opening at the end makes tellg give the file size; -1 stands for a file that did not open.
	// The size is checked before the buffer is allocated, and seekg(0) then goes back to read from
	// the start.
	std::ifstream file(path, std::ios::binary | std::ios::ate);
	const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
	if (size <= 0 || static_cast<size_t>(size) > kMaxPosterBytes)
	{
		Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
		              "advertising: no poster \"%s\" (%s); the billboard keeps its own texture", path.c_str(),
		              size < 0 ? "not found" : "empty or too large");
		return false;
	}
	std::vector<uint8_t> bytes(static_cast<size_t>(size));
	file.seekg(0);
	if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
	{
		Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
		              "advertising: poster \"%s\" cannot be read; the billboard keeps its own texture", path.c_str());
		return false;
	}
	if (subscriber.Deliver(bytes.data(), bytes.size(), 0, adId))
		return true;
	Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
	              "advertising: poster \"%s\" was refused for \"%s\"; the billboard keeps its own texture",
	              path.c_str(), subscriber.TextureName().c_str());
	return false;
}

} // namespace Obj
