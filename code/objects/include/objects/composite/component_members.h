// Handlers for components' member tables (Script::SMemberEntry). A table calls a handler with the component it is
// called on, handed over as a CBaseComponent*; these turn it back into the component's class and call one of its
// operations, so that a table row names the operation instead of a handler written out for it.
//
//   MemberTarget<TComponent>(target)  the component, or null when the target is of another class
//   CallMember<&TComponent::Op>       Op(params, script) or Op(params): its answer; false when the target is another
//   RunMember<&TComponent::Op>        the same call, its answer (if any) not passed on: true; false when the target
//                                     is another
//   ApplyMember<&TComponent::Op, a...> Op(a...) with the row's own arguments, parameters ignored: true
//   AcceptMember                      takes its parameters and changes nothing: true
//
// Main thread only.
#pragma once

#include <type_traits>

#include "objects/composite/composite_object.h"

namespace Obj
{

namespace ComponentMembersDetail
{
template <typename T> struct SOperationClass;
template <typename TResult, typename TClass, typename... TArgs> struct SOperationClass<TResult (TClass::*)(TArgs...)>
{
	using Type = TClass;
};
} // namespace ComponentMembersDetail

template <typename TComponent> TComponent* MemberTarget(void* target)
{
	return dynamic_cast<TComponent*>(static_cast<CBaseComponent*>(target));
}

namespace ComponentMembersDetail
{
template <auto Operation, typename TComponent>
decltype(auto) Invoke(TComponent* self, Script::CStruct* params, Script::CScript* script)
{
	if constexpr (std::is_invocable_v<decltype(Operation), TComponent*, Script::CStruct*, Script::CScript*>)
		return (self->*Operation)(params, script);
	else
		return (self->*Operation)(params);
}
} // namespace ComponentMembersDetail

template <auto Operation> bool CallMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	using TComponent = typename ComponentMembersDetail::SOperationClass<decltype(Operation)>::Type;
	TComponent* self = MemberTarget<TComponent>(target);
	return self != nullptr && ComponentMembersDetail::Invoke<Operation>(self, params, script);
}

template <auto Operation> bool RunMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	using TComponent = typename ComponentMembersDetail::SOperationClass<decltype(Operation)>::Type;
	TComponent* self = MemberTarget<TComponent>(target);
	if (self != nullptr)
		ComponentMembersDetail::Invoke<Operation>(self, params, script);
	return self != nullptr;
}

template <auto Operation, auto... Arguments> bool ApplyMember(void* target, Script::CStruct*, Script::CScript*)
{
	using TComponent = typename ComponentMembersDetail::SOperationClass<decltype(Operation)>::Type;
	if (TComponent* self = MemberTarget<TComponent>(target))
		(self->*Operation)(Arguments...);
	return true;
}

inline bool AcceptMember(void*, Script::CStruct*, Script::CScript*) { return true; }

} // namespace Obj
