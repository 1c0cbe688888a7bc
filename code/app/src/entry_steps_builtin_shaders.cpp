// The entry's steps of the vertex formats and the built-in shaders: made with the render device state, after the
// material library is loaded and the effect passes exist, and dropped before the effect passes.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeBuiltinShaders(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.render.vertexFormats.reset(new (std::nothrow) VynXenon::CVertexFormats(device));
	if (context.render.vertexFormats == nullptr)
		return FailStep(context, "no memory for the vertex formats");
	context.render.vertexFormats->InitVertexFormats();
	context.render.builtinShaders.reset(new (std::nothrow)
	                                        VynXenon::CBuiltinShaders({.effects = context.render.effects,
	                                                                   .passes = *context.render.effectPasses,
	                                                                   .formats = *context.render.vertexFormats}));
	if (context.render.builtinShaders == nullptr)
		return FailStep(context, "no memory for the built-in shaders");
	context.render.builtinShaders->InitBuiltinShaders();
	context.render.effects.AddHolder(*context.render.builtinShaders);
	return true;
}

void ReleaseBuiltinShaders(EntryContext& context)
{
	if (context.render.builtinShaders != nullptr)
		context.render.effects.RemoveHolder(*context.render.builtinShaders);
	context.render.builtinShaders.reset();
	// The declarations go back to the device, which outlives the render core.
	context.render.vertexFormats.reset();
}

} // namespace App
