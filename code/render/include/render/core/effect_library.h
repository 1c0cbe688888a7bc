// The material library as the render core reaches it: effects found by name,
// their techniques by name, and a reload from a file. The library itself (its file,
// its effects and their passes) fills this interface; until it is built the
// program hands the null library (null_services.h), which says so once and
// finds nothing.
#pragma once

#include <string_view>

namespace Vyn
{

// An effect of the material library, defined by the library.
class CEffect;

class IEffectLibrary
{
public:
	virtual ~IEffectLibrary() = default;
	// The effect of that name; the library's "Invalid" effect for a name it
	// does not know; null only when there is no library.
	virtual CEffect* FindEffect(std::string_view name) = 0;
	// The index of the effect's technique of that name; 0 when it has none.
	virtual int FindTechnique(CEffect& effect, std::string_view name) = 0;
	// Loads the library again from the game data's `fileName` (the frame's
	// end asks for it when a reload was requested); false when nothing was
	// loaded, the library then stays as it was.
	virtual bool Load(std::string_view fileName) = 0;
};

// Something that keeps effects of the library (fixed effect references,
// materials): after the library is loaded again (or dropped) it finds them
// anew, so it never keeps an effect of a freed library.
class IEffectHolder
{
public:
	virtual ~IEffectHolder() = default;
	virtual void ResolveEffects(IEffectLibrary& effects) = 0;
};

} // namespace Vyn
