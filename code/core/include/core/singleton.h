// Counted process-wide singletons.
//
// A manager class T derives from Singleton<T> to follow the convention every
// manager keeps: T::Create(create, args...) returns the instance, constructing
// it from `args` when it is absent and `create` is set (the arguments of a
// later call are not used), and takes one reference; T::Release()
// drops one and destroys the instance with the last. T stays constructible
// on its own (tests make their own objects); only the object made by Create
// is the process-wide one. Main thread only.
#pragma once

#include <new>
#include <utility>

#include "core/spt.h"

namespace Spt
{

template <typename T> class Singleton
{
public:
	// Null when the instance is absent and `create` is clear, or when it
	// cannot be allocated; no reference is taken then. `args` go to the
	// constructor when the call makes the instance and are unused otherwise.
	template <typename... Args> static T* Create(bool create = true, Args&&... args)
	{
		if (sInstance == nullptr)
		{
			if (!create)
				return nullptr;
			sInstance = new (std::nothrow) T(std::forward<Args>(args)...);
			if (sInstance == nullptr)
				return nullptr;
			sRefCount = 0;
		}
		++sRefCount;
		return sInstance;
	}

	// False when there is no instance (nothing to release).
	static bool Release()
	{
		if (sInstance == nullptr)
			return false;
		if (--sRefCount > 0)
			return true;
		// Cleared first, so the destructor already sees no instance.
		T* instance = sInstance;
		sInstance = nullptr;
		sRefCount = 0;
		delete instance;
		return true;
	}

	static T* Instance() { return sInstance; }
	static int GetRefCount() { return sRefCount; }

private:
	static inline T* sInstance = nullptr;
	static inline int sRefCount = 0;
};

// One reference to T's singleton for the life of the pointer. It takes the
// reference with T::Acquire(create) when T names it so, else with
// T::Create(create), and gives it back with T::Release() only when it got
// an instance.
template <typename T> class SingletonPtr : public Class
{
public:
	explicit SingletonPtr(bool create = false) : m_instance(Take(create)) {}
	~SingletonPtr()
	{
		if (m_instance != nullptr)
			T::Release();
	}
	SingletonPtr(const SingletonPtr&) = delete;
	SingletonPtr& operator=(const SingletonPtr&) = delete;

	T* Get() const { return m_instance; }
	T* operator->() const { return m_instance; }
	T& operator*() const { return *m_instance; }
	explicit operator bool() const { return m_instance != nullptr; }

private:
	static T* Take(bool create)
	{
		if constexpr (requires { T::Acquire(create); })
			return T::Acquire(create);
		else
			return T::Create(create);
	}

	T* m_instance;
};

} // namespace Spt
