// The one object of a class without state, made on first use: the null objects that stand in for services a
// program did not build share it this way.
#pragma once

namespace Core
{

template <typename TNull> TNull& NullObject()
{
	static TNull object;
	return object;
}

} // namespace Core
