// Entry steps: the global tags with the gameplay's file search, text dumps and small helpers, and the guitar's
// controller queries.
#include "entry_internal.h"
#include "files/file_device.h"
#include "game/general/game_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "host/files.h"

namespace App
{

bool AddGlobalTagScriptFunctions(EntryContext& context)
{
	if (!context.game.textDumps)
	{
		// Without a user folder a relative name would land in the working folder: no dump is written then.
		char folders[4][File::kPathLength];
		const std::string userFolder = !context.environment.dumpUserFolder.empty()
		                                   ? context.environment.dumpUserFolder
		                                   : std::string(File::GetPlatformFolders(folders).userNonVisible);
		if (!userFolder.empty())
			context.game.dumpFolder.emplace(Host::SystemFileSystem(), userFolder);
		Game::IBufferFiles& files = context.game.dumpFolder ? static_cast<Game::IBufferFiles&>(*context.game.dumpFolder)
		                                                    : context.game.noDumpFolder;
		context.game.textDumps.emplace(files);
	}
	const std::span<const Script::SFunctionRow> helpers = Game::GameHelperScriptFunctionRows();
	if (!RowsBound(helpers) && !Script::AddScriptFunctions(helpers))
		return FailStep(context, "the script-function registry refused the rows");
	return AddUnboundRows(context, Game::CGlobalTags::Rows(), context.game.globalTags) &&
	       AddUnboundRows(context, Game::CFileSearch::Rows(), context.game.fileSearch) &&
	       AddUnboundRows(context, Game::CTextDumps::Rows(), *context.game.textDumps) &&
	       AddUnboundRows(context, CRaduraControllerFunctions::Rows(), context.game.raduraControllerFunctions);
}

void RemoveGlobalTagScriptFunctions(EntryContext& context)
{
	Script::FunctionRegistry().RemoveOwner(&context.game.globalTags);
	Script::FunctionRegistry().RemoveOwner(&context.game.fileSearch);
	if (context.game.textDumps)
		Script::FunctionRegistry().RemoveOwner(&*context.game.textDumps);
	Script::FunctionRegistry().RemoveOwner(&context.game.raduraControllerFunctions);
}

} // namespace App
