// The script loader's file source over the file layer: LoadQB reads whole
// script files through it from the game data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gel/scripting/loading/qb_loader.h"

namespace App
{

class CFileQbSource final : public Script::IQbFileSource
{
public:
	// Loads the file's image, up to the end offset its header declares, with
	// File::LoadToMemoryByExtent (a loaded package's copy, else the game
	// data) while the heap named `heapName` is the current heap context.
	// False when the file exists in neither.
	bool ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out) override;
	// The script file's name from the names table the build writes beside the game data ("script_names.txt": one
	// "0x<checksum> <text>" a line), read at the first question; only the names of script files are kept.
	const char* FileNameOf(uint32_t fileName) override;

private:
	std::map<uint32_t, std::string> m_fileNames;
	bool m_namesRead = false;
};

// The text of a name checksum from the build's names table; empty when the table has no such name (or is missing).
// It reads the table each time: for naming what went wrong, not for every frame.
std::string NameOfChecksum(uint32_t checksum);

} // namespace App
