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

void CLocalAdProvider::Subscribe(CLevelObjectAdSubscriber& subscriber)
{
	m_subscribers.push_back({&subscriber, false});
}

void CLocalAdProvider::Unsubscribe(CLevelObjectAdSubscriber& subscriber)
{
	std::erase_if(m_subscribers, [&](const SEntry& entry) { return entry.subscriber == &subscriber; });
}

void CLocalAdProvider::Tick(int)
{
	if (!m_running)
		return;
	for (SEntry& entry : m_subscribers)
		if (!entry.offered)
		{
			entry.offered = true;
			Offer(*entry.subscriber);
		}
}

void CLocalAdProvider::Offer(CLevelObjectAdSubscriber& subscriber)
{
	const uint32_t adId = Crc::NameChecksum(subscriber.Name());
	if (!subscriber.Wanted(adId))
		return;
	const std::string path = m_folder + "/" + subscriber.Name() + ".png";
	std::ifstream file(path, std::ios::binary | std::ios::ate);
	const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
	if (size <= 0 || static_cast<size_t>(size) > kMaxPosterBytes)
	{
		Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
		              "advertising: no poster \"%s\" (%s); the billboard keeps its own texture", path.c_str(),
		              size < 0 ? "not found" : "empty or too large");
		return;
	}
	std::vector<uint8_t> bytes(static_cast<size_t>(size));
	file.seekg(0);
	if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
	{
		Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
		              "advertising: poster \"%s\" cannot be read; the billboard keeps its own texture", path.c_str());
		return;
	}
	if (!subscriber.Deliver(bytes.data(), bytes.size(), 0, adId))
		Core::LogOnce(Core::LogChannel::Object, "ad poster " + path, Core::LogLevel::Warning,
		              "advertising: poster \"%s\" was refused for \"%s\"; the billboard keeps its own texture",
		              path.c_str(), subscriber.TextureName().c_str());
}

} // namespace Obj
