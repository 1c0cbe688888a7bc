// The entry's texture script-function step: the services the family waits for are marked missing (spawned polys
// and splats are not built), then its rows are registered with the family object the context keeps.
#include "entry_internal.h"
#include "gel/scripting/loading/function_registry.h"

namespace App
{

bool AddTextureScriptFunctions(EntryContext& context)
{
	Script::CFunctionRegistry& registry = Script::FunctionRegistry();
	registry.MarkServiceMissing("spawned polys");
	registry.MarkServiceMissing("texture splats");
	return AddUnboundRows(context, Vyn::CTextureScriptFunctions::Rows(), context.render.textureFunctions);
}

} // namespace App
