// Wait handlers: small objects that decide when a script's handler wait ends.
//
// A script takes its handler over (CScript::SetWaitHandler) and deletes it when the wait ends. A handler's Update
// runs once per update of the wait after the first and ends the wait with CScript::ClearWait, which deletes the
// handler: Update must return at once after that call.
//
// Transient handlers watch an object that may die first. The object keeps a CWaitHandlerList; each transient
// handler links itself into it and unlinks in its destructor. When the list (the object) goes, every handler in it
// learns that its object is gone and ends its wait on its next update.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/vm/script.h"

namespace Script
{

class CTransientWaitHandlerBase;

class CBaseWaitHandler
{
public:
	virtual ~CBaseWaitHandler() = default;
	virtual void Update(CScript* script, CWait& wait) = 0;
};

// Calls a function with a fixed argument; true ends the wait.
template <typename T> class CStaticFuncWaitHandler final : public CBaseWaitHandler
{
public:
	using Function = bool (*)(T);
	CStaticFuncWaitHandler(Function function, T argument) : m_function(function), m_argument(argument) {}
	void Update(CScript* script, CWait& wait) override;

private:
	Function m_function;
	T m_argument;
};

// Without an argument the function is handed the handler.
template <> class CStaticFuncWaitHandler<void> final : public CBaseWaitHandler
{
public:
	using Function = bool (*)(CStaticFuncWaitHandler<void>* handler);
	explicit CStaticFuncWaitHandler(Function function) : m_function(function) {}
	void Update(CScript* script, CWait& wait) override;

private:
	Function m_function;
};

// An object's list of the transient handlers that watch it: a ring through the links the handlers carry, so that a
// wait on an object allocates nothing for its place in the list. A handler is in one list at most.
class CWaitHandlerList
{
public:
	CWaitHandlerList();
	// Tells every handler still linked that the object is gone.
	~CWaitHandlerList();
	CWaitHandlerList(const CWaitHandlerList&) = delete;
	CWaitHandlerList& operator=(const CWaitHandlerList&) = delete;

	// Links the handler at the tail (a handler already in this list moves there); the handler watches this list from
	// now on.
	void Add(CTransientWaitHandlerBase* handler);
	// Tells every linked handler, oldest first, that the object is gone and empties the list; the handlers stay
	// alive (their scripts own them) and end their waits on their next update.
	void DetachAll();
	// Unlinks the handler when it is in this list.
	void Remove(CTransientWaitHandlerBase* handler);
	int Count() const;

	struct SLink
	{
		SLink* previous = nullptr;
		SLink* next = nullptr;
		CTransientWaitHandlerBase* handler = nullptr;
	};

private:
	static void Unlink(SLink& link);

	SLink m_ring;
};

class CTransientWaitHandlerBase : public CBaseWaitHandler
{
public:
	explicit CTransientWaitHandlerBase(CWaitHandlerList* list);
	~CTransientWaitHandlerBase() override;
	CTransientWaitHandlerBase(const CTransientWaitHandlerBase&) = delete;
	CTransientWaitHandlerBase& operator=(const CTransientWaitHandlerBase&) = delete;

	// Ends the wait when the object is gone, else when Check says so.
	void Update(CScript* script, CWait& wait) final;
	virtual bool Check() = 0;
	bool ObjectAlive() const { return m_list != nullptr; }

private:
	friend class CWaitHandlerList;
	CWaitHandlerList* m_list;
	// The handler's place in m_list's ring (unlinked: null neighbours).
	CWaitHandlerList::SLink m_link;
};

// A transient handler over an object of class T (which keeps `list`).
template <typename T> class CTransientWaitHandler : public CTransientWaitHandlerBase
{
public:
	CTransientWaitHandler(T* object, CWaitHandlerList* list) : CTransientWaitHandlerBase(list), m_object(object) {}
	// Null once the object is gone.
	T* GetObject() const { return ObjectAlive() ? m_object : nullptr; }

private:
	T* m_object;
};

// Calls a member function of the object with a fixed argument; true ends the wait.
template <typename T, typename R> class CMembFuncTransientWaitHandler final : public CTransientWaitHandler<T>
{
public:
	using Member = bool (T::*)(R);
	CMembFuncTransientWaitHandler(T* object, CWaitHandlerList* list, Member member, R argument)
	    : CTransientWaitHandler<T>(object, list), m_member(member), m_argument(argument)
	{
	}
	bool Check() override { return (this->GetObject()->*m_member)(m_argument); }

private:
	Member m_member;
	R m_argument;
};

template <typename T> class CMembFuncTransientWaitHandler<T, void> final : public CTransientWaitHandler<T>
{
public:
	using Member = bool (T::*)();
	CMembFuncTransientWaitHandler(T* object, CWaitHandlerList* list, Member member)
	    : CTransientWaitHandler<T>(object, list), m_member(member)
	{
	}
	bool Check() override { return (this->GetObject()->*m_member)(); }

private:
	Member m_member;
};

template <typename T> void CStaticFuncWaitHandler<T>::Update(CScript* script, CWait&)
{
	if (m_function(m_argument) && script != nullptr)
		script->ClearWait();
}

} // namespace Script
