// Core::list: a plain doubly linked list whose end node is embedded in the
// list object (nodes {previous, next, value}); Core::CList is the same class.
// Nodes come from the allocation entry points in the caller's heap context.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace Core
{

namespace detail
{

struct ListLink
{
	ListLink* prev;
	ListLink* next;
};

// Links `node` directly before `position`.
void ListLinkBefore(ListLink* position, ListLink* node);
void ListUnlink(ListLink* node);

} // namespace detail

template <typename T> class list
{
	struct Node : detail::ListLink
	{
		T value;
	};

	template <bool Const> class Cursor
	{
	public:
		using Link = std::conditional_t<Const, const detail::ListLink, detail::ListLink>;
		using Ref = std::conditional_t<Const, const T&, T&>;
		using iterator_category = std::bidirectional_iterator_tag;
		using value_type = T;
		using difference_type = std::ptrdiff_t;
		using pointer = std::conditional_t<Const, const T*, T*>;
		using reference = Ref;

		Cursor() = default;
		explicit Cursor(Link* link) : m_link(link) {}
		operator Cursor<true>() const { return Cursor<true>(m_link); }

		Ref operator*() const { return static_cast<std::conditional_t<Const, const Node*, Node*>>(m_link)->value; }
		pointer operator->() const { return &**this; }
		Cursor& operator++()
		{
			m_link = m_link->next;
			return *this;
		}
		Cursor operator++(int)
		{
			Cursor before = *this;
			m_link = m_link->next;
			return before;
		}
		Cursor& operator--()
		{
			m_link = m_link->prev;
			return *this;
		}
		friend bool operator==(const Cursor& a, const Cursor& b) { return a.m_link == b.m_link; }

	private:
		friend class list;
		Link* m_link = nullptr;
	};

public:
	using iterator = Cursor<false>;
	using const_iterator = Cursor<true>;

	list() { m_end.prev = m_end.next = &m_end; }
	~list() { clear(); }
	list(const list&) = delete;
	list& operator=(const list&) = delete;

	iterator begin() { return iterator(m_end.next); }
	iterator end() { return iterator(&m_end); }
	const_iterator begin() const { return const_iterator(m_end.next); }
	const_iterator end() const { return const_iterator(&m_end); }

	bool empty() const { return m_end.next == &m_end; }
	size_t size() const { return m_size; }
	T& front() { return static_cast<Node*>(m_end.next)->value; }
	T& back() { return static_cast<Node*>(m_end.prev)->value; }

	// end() when the node cannot be allocated (the list is unchanged).
	iterator insert(iterator position, T value)
	{
		Node* node = new (std::nothrow) Node{{nullptr, nullptr}, std::move(value)};
		if (node == nullptr)
			return end();
		detail::ListLinkBefore(position.m_link, node);
		++m_size;
		return iterator(node);
	}
	bool push_back(T value) { return insert(end(), std::move(value)) != end(); }
	bool push_front(T value) { return insert(begin(), std::move(value)) != end(); }

	// Frees the node; returns the iterator after it. end() is left alone.
	iterator erase(iterator position)
	{
		if (position.m_link == &m_end)
			return end();
		iterator next(position.m_link->next);
		detail::ListUnlink(position.m_link);
		delete static_cast<Node*>(position.m_link);
		--m_size;
		return next;
	}
	void pop_front() { erase(begin()); }
	void pop_back() { erase(iterator(m_end.prev)); }
	// Erases the first element equal to `value`; false when there is none.
	bool remove_first(const T& value)
	{
		for (iterator it = begin(); it != end(); ++it)
		{
			if (*it == value)
			{
				erase(it);
				return true;
			}
		}
		return false;
	}

	// Frees every node and leaves the end node self-linked.
	void clear()
	{
		while (!empty())
			pop_front();
	}
	void Clear() { clear(); }

private:
	detail::ListLink m_end;
	size_t m_size = 0;
};

template <typename T = uint32_t> using CList = list<T>;

} // namespace Core
