// The global tags: named structures that hold the career and option state and make up the progression save. The
// program keeps one table for the whole process (kept across the entry's restarts); scripts reach it through the
// family below, the progression save through CProgressionData (career.h).
//
//   SetGlobalTags <tag> params = {...}
//       appends the parameters to the tag, made when absent (a component of the same name and kind is replaced);
//       for `user_options`, `lefty_flip_p1` is moved to the front and the tag gets a lookup index; true. False,
//       with an error, without a tag name or without `params`.
//   GetGlobalTags <tag> [param = <name>]
//       appends the whole tag, or only that component, to the calling script's parameters; false when the tag (or
//       the component) does not exist.
//   GlobalTagExists <tag>     whether the tag exists.
//   ClearGlobalTags           frees every tag; true.
//   PushGlobalTags <tag> section = <name>
//       adds a copy of the tag, under the tag's name, to the tag named by `section` (made when absent); true.
//       False, with an error, without a tag name or a section: a tag has a name, so the save can hold it.
//   PopGlobalTags section = <name>
//       each structure component of the section becomes the tag of its name (replacing that tag's contents); true,
//       also when there is no such section.
//   OutputGlobalTags          does nothing; true.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

class CGlobalTags
{
public:
	static std::span<const Script::SFunctionRow> Rows();

	// The tag, or null.
	Script::CStruct* Find(uint32_t tag) const;
	// The tag, made empty when absent.
	Script::CStruct& Get(uint32_t tag);
	// The tag's contents become a copy of `contents`.
	void Replace(uint32_t tag, const Script::CStruct& contents);
	void Clear() { m_tags.clear(); }
	size_t Count() const { return m_tags.size(); }

	// Every tag as a structure component named after it, in name order (a tag without a name is left out: a
	// saved set holding one would be refused whole).
	void Gather(Script::CStruct& out) const;
	// Takes each component of `saved` as a tag, in place of every tag there was. A component that is not a
	// named structure makes the whole set refused: false, `error` says which, and the tags stay as they were.
	bool ReplaceAll(const Script::CStruct& saved, std::string& error);

	bool SetGlobalTags(Script::CStruct* params, Script::CScript* script);
	bool GetGlobalTags(Script::CStruct* params, Script::CScript* script);
	bool GlobalTagExists(Script::CStruct* params, Script::CScript* script);
	bool ClearGlobalTags(Script::CStruct* params, Script::CScript* script);
	bool PushGlobalTags(Script::CStruct* params, Script::CScript* script);
	bool PopGlobalTags(Script::CStruct* params, Script::CScript* script);
	bool OutputGlobalTags(Script::CStruct* params, Script::CScript* script);

private:
	struct SDeleter
	{
		void operator()(Script::CStruct* tag) const { delete tag; }
	};
	std::map<uint32_t, std::unique_ptr<Script::CStruct, SDeleter>> m_tags;
};

} // namespace Game
