/*
 * Links and unlinks nodes of a circular list without allocating or freeing them.
 */
#include "core/list_plain.h"

#include "core/assert.h"

namespace Core::detail
{

void ListLinkBefore(ListLink* position, ListLink* node)
{
	// A node is linked once, fresh from its allocation.
	ZUB_ASSERT_MSG(node->prev == nullptr && node->next == nullptr, "a list node is inserted twice");
	ZUB_ASSERT_MSG(position->prev->next == position, "the insertion point's neighbour points back at it");
	node->next = position;
	node->prev = position->prev;
	position->prev->next = node;
	position->prev = node;
}

void ListUnlink(ListLink* node)
{
	ZUB_ASSERT_MSG(node->prev->next == node && node->next->prev == node, "a node's neighbours point back at it");
	node->prev->next = node->next;
	node->next->prev = node->prev;
	// Self-links are not null, so the assertion in ListLinkBefore also rejects a node that was
	// unlinked and is inserted again.
	node->prev = node->next = node;
}

} // namespace Core::detail
