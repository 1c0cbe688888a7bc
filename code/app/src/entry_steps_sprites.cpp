// The entry's sprites: their owner over the 2D draw list, made right after the list and dropped right before it
// (every sprite it made goes first, with the screen elements that own them).
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeSprites(EntryContext& context)
{
	context.render.sprites.reset(new (std::nothrow) Vyn::CSprites(*context.render.draw2D));
	if (context.render.sprites == nullptr)
		return FailStep(context, "no memory for the sprites' owner");
	return true;
}

void ReleaseSprites(EntryContext& context) { context.render.sprites.reset(); }

} // namespace App
