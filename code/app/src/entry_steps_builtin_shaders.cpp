// The entry's steps of the vertex formats and the built-in shaders: made with the render device state, after the
// material library is loaded and the effect passes exist, and dropped before the effect passes.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeBuiltinShaders(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.vertexFormats.reset(new (std::nothrow) VynXenon::CVertexFormats(device));
	if (context.vertexFormats == nullptr)
		return FailStep(context, "no memory for the vertex formats");
	context.vertexFormats->InitVertexFormats();
	context.builtinShaders.reset(new (std::nothrow) VynXenon::CBuiltinShaders(
	    {.effects = context.effects, .passes = *context.effectPasses, .formats = *context.vertexFormats}));
	if (context.builtinShaders == nullptr)
		return FailStep(context, "no memory for the built-in shaders");
	context.builtinShaders->InitBuiltinShaders();
	context.effects.AddHolder(*context.builtinShaders);
	return true;
}

void ReleaseBuiltinShaders(EntryContext& context)
{
	if (context.builtinShaders != nullptr)
		context.effects.RemoveHolder(*context.builtinShaders);
	context.builtinShaders.reset();
	// The declarations go back to the device, which outlives the render core.
	context.vertexFormats.reset();
}

} // namespace App
