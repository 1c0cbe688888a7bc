// Intrusive priority lists.
//
// A Node<T> stands for one T in a list; a Head<T> is the list's end node:
// its next is the first node, its previous the last, and an empty head
// points at itself both ways. Lists are kept in descending priority order
// and a node that is in no list points at itself. No list locks: each is
// used from one thread at a time.
#pragma once

#include "core/spt.h"

namespace Lst
{

namespace detail
{

// The untyped half of Node<T>; every link operation lives here.
class NodeBase : public Spt::Class
{
public:
	// Unlinks the node first.
	virtual ~NodeBase();
	NodeBase(const NodeBase&) = delete;
	NodeBase& operator=(const NodeBase&) = delete;

	// Unlinks the node from its neighbours and points it at itself. Nothing
	// for a node in no list, nor for a head.
	void Remove();
	// True while the node is linked into a list.
	bool InList() const { return m_prev != this; }
	bool IsHead() const { return m_isHead; }
	int GetPri() const { return m_priority; }
	// The list is not re-sorted; the priority counts at the next insertion.
	void SetPri(int priority) { m_priority = priority; }

protected:
	NodeBase(void* item, int priority, bool isHead)
	    : m_item(item), m_priority(priority), m_next(this), m_prev(this), m_isHead(isHead)
	{
	}

	// Links `node` directly before / after this one; a node that is in a
	// list is taken out of it first. Refused for a head or this node itself.
	void LinkBefore(NodeBase* node);
	void LinkAfter(NodeBase* node);

	// Head operations.
	void AddByPriority(NodeBase* node);
	int Count() const;
	// Unlinks every node, leaving each self-linked and the head empty.
	void DetachAll();

	void* m_item;
	int m_priority;
	NodeBase* m_next;
	NodeBase* m_prev;
	bool m_isHead;
};

} // namespace detail

template <typename T> class Head;

template <typename T> class Node : public detail::NodeBase
{
public:
	explicit Node(T* item, int priority = 0) : NodeBase(item, priority, false) {}

	T* GetData() const { return static_cast<T*>(m_item); }
	void SetData(T* item) { m_item = item; }
	// The neighbours; either may be the head (IsHead) and, for a node in no
	// list, is the node itself.
	Node* GetNext() const { return static_cast<Node*>(m_next); }
	Node* GetPrev() const { return static_cast<Node*>(m_prev); }
	// Links `node` directly before / after this one.
	void Insert(Node* node) { LinkBefore(node); }
	void Append(Node* node) { LinkAfter(node); }

protected:
	Node(int priority, bool isHead) : NodeBase(nullptr, priority, isHead) {}
};

template <typename T> class Head : public Node<T>
{
public:
	Head() : Node<T>(0, true) {}
	// Unlinks every node still in the list, so none is left pointing at a
	// head that no longer exists.
	~Head() { this->DetachAll(); }

	// Priority insertion: before the first node whose priority is less than
	// or equal to the node's, else at the end. So the list runs from the
	// highest priority down and a node goes ahead of equal ones.
	void AddNode(Node<T>* node) { this->AddByPriority(node); }
	void AddToHead(Node<T>* node) { this->LinkAfter(node); }
	void AddToTail(Node<T>* node) { this->LinkBefore(node); }

	bool IsEmpty() const { return this->m_next == this; }
	int CountItems() const { return this->Count(); }
	// Null for an empty list.
	T* FirstItem() const { return IsEmpty() ? nullptr : this->GetNext()->GetData(); }
	T* LastItem() const { return IsEmpty() ? nullptr : this->GetPrev()->GetData(); }
	void RemoveAllNodes() { this->DetachAll(); }
};

// A cursor over a list. Removing the item it just returned is safe; a walk
// whose next node was taken out of the list ends there instead of looping
// on the detached node.
template <typename T> class Search : public Spt::Class
{
public:
	Search() = default;
	explicit Search(const Head<T>& head) { Start(head); }
	virtual ~Search() = default;

	void Start(const Head<T>& head)
	{
		m_head = &head;
		m_next = head.GetNext();
	}
	// Null at the end of the list.
	T* NextItem()
	{
		if (m_next == nullptr || m_next->IsHead() || !m_next->InList())
		{
			m_next = nullptr;
			return nullptr;
		}
		Node<T>* node = m_next;
		m_next = node->GetNext();
		return node->GetData();
	}
	T* FirstItem(const Head<T>& head)
	{
		Start(head);
		return NextItem();
	}

private:
	const Head<T>* m_head = nullptr;
	Node<T>* m_next = nullptr;
};

} // namespace Lst
