// The game's cutscene loader: each package is read whole by the file system's thread (an asynchronous File::LoadFile
// from the game data), and its load reports Loaded or Failed once the file system has delivered the read's
// completion on the main thread. A load given up before it completes leaves its buffer to the completion, which
// frees it, so no late read lands in freed memory.
#pragma once

#include "objects/movies/cutscene_data.h"

namespace Obj
{

class CFileCutsceneLoader final : public ICutsceneLoader
{
public:
	std::unique_ptr<ICutsceneLoad> Load(const std::string& path) override;
};

} // namespace Obj
