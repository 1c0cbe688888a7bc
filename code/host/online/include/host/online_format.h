// Texts of the online service's messages: each "{}" of the pattern takes the next value, as an output stream writes
// it (so small integer types are widened first by the callers that mean numbers).
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace Host::Online
{

template <typename... Values> std::string Format(std::string_view pattern, const Values&... values)
{
	std::ostringstream out;
	auto one = [&](const auto& value)
	{
		const size_t hole = pattern.find("{}");
		out << pattern.substr(0, hole);
		if (hole == std::string_view::npos)
		{
			pattern = {};
			return;
		}
		out << value;
		pattern.remove_prefix(hole + 2);
	};
	(one(values), ...);
	out << pattern;
	return out.str();
}

} // namespace Host::Online
