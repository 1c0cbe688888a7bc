// The entry's texture script-function step: its rows are registered with the family object the context keeps.
#include "entry_internal.h"

namespace App
{

bool AddTextureScriptFunctions(EntryContext& context)
{
	return AddUnboundRows(context, Vyn::CTextureScriptFunctions::Rows(), context.render.textureFunctions);
}

} // namespace App
