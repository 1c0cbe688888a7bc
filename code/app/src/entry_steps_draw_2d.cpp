// The entry's steps of the 2D draw list: made with the render core once the built-in shaders, the material binder
// and the node lists exist, and dropped after the frame renderer that draws it.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeDraw2DList(EntryContext& context)
{
	context.draw2D.reset(new (std::nothrow) VynXenon::CDraw2DList({.core = *context.renderCore,
	                                                               .values = context.renderValues,
	                                                               .builtins = *context.builtinShaders,
	                                                               .nodeLists = *context.nodeLists,
	                                                               .binder = context.materialBinder.get(),
	                                                               .globals = &context.scriptGlobals}));
	if (context.draw2D == nullptr)
		return FailStep(context, "no memory for the 2D draw list");
	return true;
}

void ReleaseDraw2DList(EntryContext& context) { context.draw2D.reset(); }

} // namespace App
