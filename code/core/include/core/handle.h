// Counted handles: a CHandle shares one CRefCounter, which holds the object
// and the number of handles; the release that takes the count to zero
// deletes the object through the counter's delete functor, then the
// counter. Counts are not atomic: one thread at a time.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace Mem
{

// Deletes an object through its (virtual) destructor.
template <typename T> struct CDeleteFunctor
{
	void operator()(T* object) const { delete object; }
};

} // namespace Mem

namespace Core
{

template <typename T, typename D = Mem::CDeleteFunctor<T>> class CRefCounter
{
public:
	using Object = T;
	using Deleter = D;

	explicit CRefCounter(T* object) : m_object(object) {}
	virtual ~CRefCounter() = default;
	CRefCounter(const CRefCounter&) = delete;
	CRefCounter& operator=(const CRefCounter&) = delete;

	T* GetObject() const { return m_object; }
	uint32_t GetCount() const { return m_count; }
	void AddRef() { ++m_count; }
	// Drops one reference; the last deletes the object (when set) and then
	// the counter itself. True when it did.
	bool Release()
	{
		if (--m_count != 0)
			return false;
		Destroy();
		return true;
	}

private:
	// Out of line: the release path stays small, and the compiler does not
	// follow the deletion into callers that still hold a reference.
	[[gnu::noinline]] void Destroy()
	{
		if (m_object != nullptr)
			D()(m_object);
		delete this;
	}

	T* m_object;
	uint32_t m_count = 0;
};

template <typename C> class CHandle
{
public:
	using Object = typename C::Object;

	CHandle() = default;
	// Takes ownership of `object` under a new counter. When the counter
	// cannot be allocated the object is deleted through the functor and the
	// handle stays empty.
	explicit CHandle(Object* object)
	{
		if (object == nullptr)
			return;
		m_counter = new (std::nothrow) C(object);
		if (m_counter == nullptr)
		{
			typename C::Deleter()(object);
			return;
		}
		m_counter->AddRef();
	}
	// Shares an existing counter (null gives an empty handle).
	static CHandle FromCounter(C* counter)
	{
		CHandle handle;
		handle.m_counter = counter;
		if (counter != nullptr)
			counter->AddRef();
		return handle;
	}
	CHandle(const CHandle& other) : m_counter(other.m_counter)
	{
		if (m_counter != nullptr)
			m_counter->AddRef();
	}
	CHandle(CHandle&& other) noexcept : m_counter(std::exchange(other.m_counter, nullptr)) {}
	CHandle& operator=(CHandle other) noexcept
	{
		std::swap(m_counter, other.m_counter);
		return *this;
	}
	virtual ~CHandle() { Release(); }

	// Drops this handle's reference; the handle is empty afterwards.
	void Release()
	{
		C* counter = std::exchange(m_counter, nullptr);
		if (counter != nullptr)
			counter->Release();
	}

	Object* Get() const { return m_counter != nullptr ? m_counter->GetObject() : nullptr; }
	Object* operator->() const { return Get(); }
	Object& operator*() const { return *Get(); }
	bool IsNull() const { return Get() == nullptr; }
	explicit operator bool() const { return Get() != nullptr; }
	C* GetCounter() const { return m_counter; }
	uint32_t GetRefCount() const { return m_counter != nullptr ? m_counter->GetCount() : 0; }

	friend bool operator==(const CHandle& a, const CHandle& b) { return a.m_counter == b.m_counter; }

private:
	C* m_counter = nullptr;
};

// The read-only counterpart of CHandle: the same sharing, const access.
template <typename C> class CConstHandle
{
public:
	using Object = typename C::Object;

	CConstHandle() = default;
	CConstHandle(const CHandle<C>& handle) : m_handle(handle) {}
	virtual ~CConstHandle() = default;

	void Release() { m_handle.Release(); }
	const Object* Get() const { return m_handle.Get(); }
	const Object* operator->() const { return Get(); }
	const Object& operator*() const { return *Get(); }
	bool IsNull() const { return m_handle.IsNull(); }
	explicit operator bool() const { return !IsNull(); }
	uint32_t GetRefCount() const { return m_handle.GetRefCount(); }

	friend bool operator==(const CConstHandle& a, const CConstHandle& b) { return a.m_handle == b.m_handle; }

private:
	CHandle<C> m_handle;
};

} // namespace Core
