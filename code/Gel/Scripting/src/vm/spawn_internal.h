// Between the script records and the spawned-script pass.
#pragma once

namespace Script
{

class CScript;

// A script is about to leave the script list: the pass that is walking the list moves past it.
void NoteScriptLeavingList(CScript* script);

} // namespace Script
