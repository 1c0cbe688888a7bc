// The script-function table: the functions of the program that scripts call by name.
//
// The table has one slot per name of a fixed, ordered list of 1,165 names; a slot's index is what a bound call
// token carries. Each subsystem fills the slots of the functions it implements from its own file, as a table of rows
// handed to AddRows at start-up; a name whose function no subsystem implements keeps an empty slot and gets no
// symbol, so a statement naming it finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace Script
{

class CStruct;
class CScript;

// A script function reads its arguments from `params` (owned by the caller, not to be kept) and adds its results
// to the calling script's parameters. False fails a condition that tests the call.
using CPlainFunction = bool (*)(CStruct* params, CScript* script);

// What a slot of the table calls: a plain function, or a member function of the family's owner. A family of rows
// written as members names each one with Member<&Owner::Function>(); the registration binds the whole family to
// one owner object, and the slot then calls that owner's member with the plain signature. A plain function converts
// to a CFunction, so a row of plain functions reads {"Name", &Function}.
class CFunction
{
public:
	using Thunk = bool (*)(void* owner, CStruct* params, CScript* script);

	constexpr CFunction() = default;
	constexpr CFunction(std::nullptr_t) {}
	constexpr CFunction(CPlainFunction plain) : m_plain(plain) {}
	// A lambda without captures, as a plain function.
	template <typename TLambda,
	          typename = std::enable_if_t<std::is_class_v<TLambda> && std::is_convertible_v<TLambda, CPlainFunction>>>
	constexpr CFunction(TLambda lambda) : m_plain(lambda)
	{
	}

	// A member function of TOwner, to be bound to an owner of that class when its family is registered.
	template <auto Method> static constexpr CFunction Member()
	{
		using Owner = typename SMethodClass<decltype(Method)>::Type;
		CFunction function;
		function.m_thunk = [](void* owner, CStruct* params, CScript* script) -> bool
		{ return (static_cast<Owner*>(owner)->*Method)(params, script); };
		function.m_ownerType = OwnerType<Owner>();
		return function;
	}

	bool operator()(CStruct* params, CScript* script) const
	{
		return m_thunk != nullptr ? m_thunk(m_owner, params, script) : m_plain(params, script);
	}

	constexpr explicit operator bool() const { return m_plain != nullptr || m_thunk != nullptr; }
	constexpr bool operator==(std::nullptr_t) const { return !static_cast<bool>(*this); }
	constexpr bool operator==(CPlainFunction plain) const { return m_thunk == nullptr && m_plain == plain; }
	constexpr bool operator==(const CFunction&) const = default;

	// A member function, bound or not.
	constexpr bool IsMember() const { return m_thunk != nullptr; }
	// The class a member function belongs to (a value unique to the class), null for a plain function.
	constexpr const void* GetOwnerType() const { return m_ownerType; }
	void* GetOwner() const { return m_owner; }
	// This member function called on `owner`, whose class the caller has checked against GetOwnerType.
	CFunction BoundTo(void* owner) const
	{
		CFunction bound = *this;
		bound.m_owner = owner;
		return bound;
	}

	// A value unique to TOwner: the address of a variable of its own.
	template <typename TOwner> static constexpr const void* OwnerType() { return &sOwnerTag<std::remove_cv_t<TOwner>>; }

private:
	template <typename T> struct SMethodClass;
	template <typename TClass> struct SMethodClass<bool (TClass::*)(CStruct*, CScript*)>
	{
		using Type = TClass;
	};
	template <typename T> static constexpr char sOwnerTag = 0;

	CPlainFunction m_plain = nullptr;
	Thunk m_thunk = nullptr;
	void* m_owner = nullptr;
	const void* m_ownerType = nullptr;
};

template <auto Method> constexpr CFunction Member() { return CFunction::Member<Method>(); }

struct SFunctionRow
{
	const char* name;
	CFunction function;
	// The service the function waits for: while the entry reports that service missing, the function only answers
	// "not available" and counts as missing. Null when it needs nothing beyond its owner.
	const char* needs = nullptr;
};

inline constexpr uint32_t kScriptFunctionCount = 1165;

// The names in table order.
std::span<const char* const> ScriptFunctionNames();

// Index of `nameChecksum` in the name list, whether or not a function is implemented for it.
std::optional<uint32_t> FindScriptFunctionName(uint32_t nameChecksum);

class CScriptFunctionTable
{
public:
	CScriptFunctionTable();

	// Fills the slots named by `rows`. All or nothing: a row whose name is not in the list, whose function is null
	// or whose slot is already filled (by an earlier call or an earlier row) refuses the whole call with a message.
	bool AddRows(std::span<const SFunctionRow> rows);
	// The same for a family bound to `owner`: each member row calls `owner`, whose class must be the row's
	// (`ownerType`, CFunction::OwnerType of it); a plain row stays plain.
	bool AddRows(std::span<const SFunctionRow> rows, void* owner, const void* ownerType);

	// Empties every slot of the families registered with `owner` (plain rows among them), when the owner goes; the
	// number emptied.
	uint32_t RemoveOwner(const void* owner);

	// The function at `index`; null for an empty slot or an index outside the table.
	CFunction GetFunction(uint32_t index) const;

	// Slot index of the implemented function named by `nameChecksum`.
	std::optional<uint32_t> FindIndex(uint32_t nameChecksum) const;

	uint32_t ImplementedCount() const { return m_implemented; }

	// The service the function at `index` waits for (its row's `needs`); null when none or for an empty slot.
	const char* GetNeeds(uint32_t index) const;

private:
	CFunction m_functions[kScriptFunctionCount] = {};
	const char* m_needs[kScriptFunctionCount] = {};
	const void* m_owners[kScriptFunctionCount] = {};
	uint32_t m_implemented = 0;
};

} // namespace Script
