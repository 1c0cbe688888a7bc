#include "core/list_plain.h"

namespace Core::detail
{

void ListLinkBefore(ListLink* position, ListLink* node)
{
	node->next = position;
	node->prev = position->prev;
	position->prev->next = node;
	position->prev = node;
}

void ListUnlink(ListLink* node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	node->prev = node->next = node;
}

} // namespace Core::detail
