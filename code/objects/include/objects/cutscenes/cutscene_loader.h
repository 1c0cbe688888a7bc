// The game's cutscene loader: each package is read whole by the file system's thread (an asynchronous File::LoadFile
// from the game data), and its load reports Loaded or Failed once the file system has delivered the read's
// completion on the main thread. A load given up before it completes leaves its buffer to the completion, which
// frees it, so no late read lands in freed memory. Synchronous, each load reads its file at once (a capture run's, so
// that a cutscene starts on the same frame however long the reads take).
#pragma once

#include "objects/cutscenes/cutscene_data.h"

namespace Obj
{

class CFileCutsceneLoader final : public ICutsceneLoader
{
public:
	std::unique_ptr<ICutsceneLoad> Load(const std::string& path) override;
	void SetSynchronous(bool synchronous) { m_synchronous = synchronous; }

private:
	bool m_synchronous = false;
};

} // namespace Obj
