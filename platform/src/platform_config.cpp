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

std::string CPlatform::GetConfigString(std::string_view key, std::string_view defaultText)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	const std::string path = GetConfigPath();
	std::string value;
	if (path.empty() || !CConfigFile(path).Get(key, value))
		return std::string(defaultText);
	return value;
}

bool CPlatform::SetConfigString(std::string_view key, std::string_view value)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	const std::string path = GetConfigPath();
	return !path.empty() && CConfigFile(path).Set(key, value);
}

double CPlatform::GetConfigNumber(std::string_view key, double defaultValue)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	const std::string path = GetConfigPath();
	std::string text;
	double value = defaultValue;
	if (path.empty() || !CConfigFile(path).Get(key, text) || !ParseConfigNumber(text, value))
		return defaultValue;
	return value;
}

bool CPlatform::SetConfigNumber(std::string_view key, double value)
{
	return SetConfigString(key, FormatConfigNumber(value));
}

} // namespace Wyt
