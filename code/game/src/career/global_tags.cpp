// The global tags and their script functions.
#include "game/career/global_tags.h"

#include <cstdio>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"

namespace Game
{

namespace GlobalTagsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CScript;
using Script::CStruct;

// A component that can become a tag: a structure with a name.
bool IsNamedStructure(const CComponent& component)
{
	return component.name != 0 && component.GetType() == Script::ESymbolType::Structure &&
	       component.value.structure != nullptr;
}

// The options tag whose handedness switch the judging reads every frame: kept first and indexed.
constexpr uint32_t kUserOptions = "user_options"_crc;
constexpr uint32_t kLeftyFlip = "lefty_flip_p1"_crc;

constexpr Script::SFunctionRow kRows[] = {
    {"SetGlobalTags", Script::Member<&CGlobalTags::SetGlobalTags>()},
    {"GetGlobalTags", Script::Member<&CGlobalTags::GetGlobalTags>()},
    {"GlobalTagExists", Script::Member<&CGlobalTags::GlobalTagExists>()},
    {"ClearGlobalTags", Script::Member<&CGlobalTags::ClearGlobalTags>()},
    {"PushGlobalTags", Script::Member<&CGlobalTags::PushGlobalTags>()},
    {"PopGlobalTags", Script::Member<&CGlobalTags::PopGlobalTags>()},
    {"OutputGlobalTags", Script::Member<&CGlobalTags::OutputGlobalTags>()},
};

} // namespace
} // namespace GlobalTagsDetail

using namespace GlobalTagsDetail;

std::span<const Script::SFunctionRow> CGlobalTags::Rows() { return GlobalTagsDetail::kRows; }

// A lookup that leaves the map as it was: an unknown tag gives null and no entry is made. The
// query functions go through here, so asking for a tag does not bring it into being.
CStruct* CGlobalTags::Find(uint32_t tag) const
{
	const auto found = m_tags.find(tag);
	return found != m_tags.end() ? found->second.get() : nullptr;
}

// The lookup for writers: the map's operator[] makes an empty slot for an unknown tag and the slot
// is filled with an empty structure, so the reference can be used at once.
CStruct& CGlobalTags::Get(uint32_t tag)
{
	auto& slot = m_tags[tag];
	if (slot == nullptr)
		slot.reset(new CStruct);
	return *slot;
}

void CGlobalTags::Replace(uint32_t tag, const CStruct& contents)
{
	CStruct& target = Get(tag);
	// Clearing first is what sets this apart from SetGlobalTags, which adds to what the tag holds.
	// The contents must not be the tag's own structure, as they would be emptied before they are
	// read.
	target.Clear();
	target.AppendStructure(&contents);
}

void CGlobalTags::Gather(CStruct& out) const
{
	for (const auto& [name, tag] : m_tags)
	{
		// An entry under name 0 is left out because ReplaceAll refuses a set that contains an
		// unnamed component.
		if (name != 0)
			out.AddStructure(name, tag.get());
	}
}

bool CGlobalTags::ReplaceAll(const CStruct& saved, std::string& error)
{
	// The whole set is checked before the first change, so a refusal leaves the present tags
	// untouched and only fills in the error.
	for (const CComponent* c = saved.GetHead(); c != nullptr; c = c->next)
	{
		if (!IsNamedStructure(*c))
		{
			// With its eight hexadecimal digits the message is 50 characters long, well within the
			// 96 bytes.
			char text[96];
			std::snprintf(text, sizeof(text), "saved global tag %08X is not a named structure", c->name);
			error = text;
			return false;
		}
	}
	// Tags that the saved set does not name disappear here. Pointers and references got earlier
	// from Find or Get are no longer valid afterwards.
	m_tags.clear();
	for (const CComponent* c = saved.GetHead(); c != nullptr; c = c->next)
		Replace(c->name, *c->value.structure);
	return true;
}

bool CGlobalTags::SetGlobalTags(CStruct* params, CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params).value_or(0);
	if (name == 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "SetGlobalTags: no tag name");
		return false;
	}
	const CStruct* values = Script::Lib::ReadStructure(params, "params"_crc);
	if (values == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "SetGlobalTags %08X: no params structure", name);
		return false;
	}
	// The values join what the tag already holds; a first call for a name creates the tag.
	CStruct& tag = Get(name);
	tag.AppendStructure(values);
	// This runs after each append to the options tag, and the move comes before the index is built
	// so that the index is made over the final order.
	if (name == kUserOptions)
	{
		tag.MoveComponentToFront(kLeftyFlip);
		tag.BuildLookupIndex();
	}
	return true;
}

// Answers whether the tag, or the one component asked for by "param", exists. The values
// themselves go into the results, and a missing place for them does not turn the answer to false.
bool CGlobalTags::GetGlobalTags(CStruct* params, CScript* script)
{
	const CStruct* tag = Find(Script::Lib::UnnamedChecksum(params).value_or(0));
	if (tag == nullptr)
		return false;
	Script::Lib::CResults results(script);
	const uint32_t param = Script::Lib::ReadChecksum(params, "param"_crc, 0);
	if (param == 0)
	{
		if (results)
			results.Target()->AppendStructure(tag);
		return true;
	}
	if (!tag->HasComponentNamed(param))
		return false;
	if (results)
	{
		// A copy of the tag less every component of another name.
		CStruct one;
		one.AppendStructure(tag);
		// The names are gathered first because removing a component during the walk would change
		// the list being walked. With components a, b and c and "param" b, the list becomes a, c
		// and the copy keeps b.
		std::vector<uint32_t> others;
		for (const CComponent* c = one.GetHead(); c != nullptr; c = c->next)
		{
			if (c->name != param)
				others.push_back(c->name);
		}
		for (uint32_t other : others)
			one.RemoveComponent(other);
		results.Target()->AppendStructure(&one);
	}
	return true;
}

bool CGlobalTags::GlobalTagExists(CStruct* params, CScript*)
{
	// A missing name is looked up as 0, a name that SetGlobalTags and PushGlobalTags refuse to
	// store under.
	return Find(Script::Lib::UnnamedChecksum(params).value_or(0)) != nullptr;
}

bool CGlobalTags::ClearGlobalTags(CStruct*, CScript*)
{
	Clear();
	return true;
}

bool CGlobalTags::PushGlobalTags(CStruct* params, CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params).value_or(0);
	const uint32_t section = Script::Lib::ReadChecksum(params, "section"_crc, 0);
	if (name == 0 || section == 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "PushGlobalTags: %s",
		          name == 0 ? "no tag name" : "no section name");
		return false;
	}
	// A copy first: the section may be the tag itself.
	CStruct copy;
	// A tag that does not exist is pushed as an empty structure, so a later pop leaves it empty
	// instead of keeping what was set in between.
	if (const CStruct* tag = Find(name))
		copy.AppendStructure(tag);
	Get(section).AddStructure(name, &copy);
	return true;
}

// Puts back each tag held in the section, replacing its contents entirely. A section that was
// never pushed counts as success, and popping does not remove the saved components from it.
bool CGlobalTags::PopGlobalTags(CStruct* params, CScript*)
{
	const CStruct* section = Find(Script::Lib::ReadChecksum(params, "section"_crc, 0));
	if (section == nullptr)
		return true;
	// The section may name itself among its components: its contents are copied before any tag changes.
	CStruct saved;
	saved.AppendStructure(section);
	for (const CComponent* c = saved.GetHead(); c != nullptr; c = c->next)
	{
		// A section is an ordinary tag and may hold plain values set by SetGlobalTags; those are
		// passed over.
		if (IsNamedStructure(*c))
			Replace(c->name, *c->value.structure);
	}
	return true;
}

bool CGlobalTags::OutputGlobalTags(CStruct*, CScript*) { return true; }

} // namespace Game
