// The configuration store's entry points on the platform state.
#include "config_store.h"
#include "platform.h"

namespace Wyt
{

std::string CPlatform::GetConfigPath()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	// Before Init has read the title there is no game folder to hold it.
	if (m_title.empty())
		return {};
	const std::string folder = GetPathUserNonVisible();
	if (folder.empty())
		return {};
	return folder + "/" + std::string(kConfigFileName);
}

CConfigFile* CPlatform::ConfigFile()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	const std::string path = GetConfigPath();
	if (path.empty())
		return nullptr;
	// The folders come from the environment at each call; a store of another
	// path starts afresh.
	if (!m_configFile || m_configFile->Path() != path)
		m_configFile =
		    std::make_unique<CConfigFile>(path, [this](std::string_view line) { m_configReports.emplace_back(line); });
	return m_configFile.get();
}

template <typename Call> auto CPlatform::WithConfigFile(Call call)
{
	// The store's reports are written once the lock is released: the log
	// asks for its path (which takes the lock) while it holds its own lock,
	// so writing to it with the lock held could deadlock against another
	// thread's log write.
	std::vector<std::string> reports;
	auto result = [&]
	{
		std::lock_guard<std::recursive_mutex> guard(m_lock);
		auto answer = call(ConfigFile());
		reports.swap(m_configReports);
		return answer;
	}();
	for (const std::string& line : reports)
		ReportLine(line);
	return result;
}

std::string CPlatform::GetConfigString(std::string_view key, std::string_view defaultText)
{
	return WithConfigFile(
	    [&](CConfigFile* file)
	    {
		    std::string value;
		    if (!file || !file->Get(key, value))
			    return std::string(defaultText);
		    return value;
	    });
}

bool CPlatform::SetConfigString(std::string_view key, std::string_view value)
{
	return WithConfigFile([&](CConfigFile* file) { return file && file->Set(key, value); });
}

double CPlatform::GetConfigNumber(std::string_view key, double defaultValue)
{
	return WithConfigFile(
	    [&](CConfigFile* file)
	    {
		    std::string text;
		    double value = defaultValue;
		    if (!file || !file->Get(key, text) || !ParseConfigNumber(text, value))
			    return defaultValue;
		    return value;
	    });
}

bool CPlatform::SetConfigNumber(std::string_view key, double value)
{
	return SetConfigString(key, FormatConfigNumber(value));
}

} // namespace Wyt
