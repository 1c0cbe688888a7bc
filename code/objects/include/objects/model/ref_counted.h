// Weak references to things that other code may outlive.
//
// A CRefCounted target keeps an intrusive list of the CObjectPtr records aimed at it and nulls every one of them
// when it dies, so a holder notices a destroyed target by reading null. Nothing is counted: the target's owner
// decides its lifetime. A CObjectPtr lives inside its holder (no allocation) and releases itself when destroyed.
// Adding and removing are constant time; a target's death costs one pass over its references.
//
// Main thread only, no locks.
#pragma once

namespace Obj
{

class CObjectPtr;

class CRefCounted
{
public:
	CRefCounted() = default;
	CRefCounted(const CRefCounted&) = delete;
	CRefCounted& operator=(const CRefCounted&) = delete;
	// Nulls every reference still aimed at the target.
	virtual ~CRefCounted();

	// Links `ptr` at the front of the list; the caller has set its target.
	void AddObjectPtr(CObjectPtr* ptr);
	// Unlinks `ptr`; the caller nulls its target.
	void RemoveObjectPtr(CObjectPtr* ptr);
	bool HasReferences() const { return m_firstReference != nullptr; }

protected:
	// Nulls every reference aimed at the target and empties the list.
	void ClearReferences();

private:
	CObjectPtr* m_firstReference = nullptr;
};

class CObjectPtr
{
public:
	CObjectPtr() = default;
	explicit CObjectPtr(CRefCounted* target) { Assign(target); }
	CObjectPtr(const CObjectPtr& other) { Assign(other.m_target); }
	CObjectPtr& operator=(const CObjectPtr& other) { return Assign(other.m_target); }
	~CObjectPtr() { Release(); }

	// Leaves the old target (if any), then links to `target` (null leaves the reference empty).
	CObjectPtr& Assign(CRefCounted* target);
	void Release();

	// Null when empty or when the target has died.
	CRefCounted* Get() const { return m_target; }
	template <typename T> T* GetAs() const { return static_cast<T*>(m_target); }
	explicit operator bool() const { return m_target != nullptr; }

private:
	friend class CRefCounted;
	CRefCounted* m_target = nullptr;
	CObjectPtr* m_prev = nullptr;
	CObjectPtr* m_next = nullptr;
};

} // namespace Obj
