// A shared pointer to an object the test owns (on its stack or in its fixture), for an interface that holds what
// it is given: the pointer keeps nothing alive and frees nothing. The object must outlive its use there.
#pragma once

#include <memory>

namespace TestSupport
{

template <typename T> std::shared_ptr<T> Borrowed(T& object)
{
	return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

} // namespace TestSupport
