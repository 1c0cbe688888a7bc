// The entry's steps of the 2D draw list: made with the render core once the built-in shaders, the material binder
// and the node lists exist (with the highway's vertex buffer and the list's script functions), and dropped after
// the frame renderer that draws it. Its text draws Asian glyphs at the scale SetAsianFontScale keeps.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeDraw2DList(EntryContext& context)
{
	context.render.draw2D.reset(new (std::nothrow)
	                                VynXenon::CDraw2DList({.core = *context.render.renderCore,
	                                                       .values = context.render.renderValues,
	                                                       .builtins = *context.render.builtinShaders,
	                                                       .nodeLists = *context.render.nodeLists,
	                                                       .binder = context.render.materialBinder.get(),
	                                                       .globals = &context.render.scriptGlobals,
	                                                       .asianFontScale = &context.shellParts.configFunctions}));
	if (context.render.draw2D == nullptr)
		return FailStep(context, "no memory for the 2D draw list");
	context.render.draw2D->GetHighway().CreateHighwayBuffer();
	return AddUnboundRows(context, VynXenon::CDraw2DList::Rows(), *context.render.draw2D);
}

void ReleaseDraw2DList(EntryContext& context)
{
	if (context.render.draw2D != nullptr)
		Script::FunctionRegistry().RemoveOwner(context.render.draw2D.get());
	context.render.draw2D.reset();
}

} // namespace App
