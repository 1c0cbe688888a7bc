// The pool of DEFLATE decoder contexts: four blocks, handed out under a lock
// so that the file thread and synchronous readers can inflate at once.
#include <functional>
#include <memory>
#include <new>

#include "core/thread.h"
#include "inflate_context.h"

namespace File
{

namespace
{

class CInflateContextPool
{
public:
	static constexpr int kCapacity = 4;

	CInflateContextPool() : m_blocks(new CInflateContext[kCapacity])
	{
		for (int i = 0; i < kCapacity; ++i)
			m_slots[i] = &m_blocks[i];
	}

	// Null when all four blocks are in use.
	CInflateContext* Take()
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
		if (m_inUse == kCapacity)
			return nullptr;
		return m_slots[m_inUse++];
	}

	bool Owns(const CInflateContext* context) const
	{
		std::less<const CInflateContext*> before;
		return !before(context, m_blocks.get()) && before(context, m_blocks.get() + kCapacity);
	}

	void Give(CInflateContext* context)
	{
		Sys::CScopedLock<Sys::CCriticalSection> hold(m_lock);
		m_slots[--m_inUse] = context;
	}

private:
	Sys::CCriticalSection m_lock;
	std::unique_ptr<CInflateContext[]> m_blocks;
	CInflateContext* m_slots[kCapacity] = {};
	int m_inUse = 0;
};

CInflateContextPool& GetPool()
{
	static CInflateContextPool pool;
	return pool;
}

} // namespace

CInflateContext* TakeInflateContext()
{
	if (CInflateContext* context = GetPool().Take())
		return context;
	return new (std::nothrow) CInflateContext;
}

void GiveInflateContext(CInflateContext* context)
{
	CInflateContextPool& pool = GetPool();
	if (pool.Owns(context))
		pool.Give(context);
	else
		delete context;
}

} // namespace File
