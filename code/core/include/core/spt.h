// Root classes of the engine's objects.
#pragma once

namespace Spt
{

// The root base of engine classes (list nodes and heads, tasks, heaps,
// regions). It has no data and no virtual operations of its own.
class Class
{
};

// The base of objects that call a member function of their owner (tasks and
// input handlers).
class Access : public Class
{
};

} // namespace Spt
