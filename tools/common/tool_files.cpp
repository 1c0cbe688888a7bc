/*
 * Reads a file whole into memory, and writes one through a temporary sibling whose stream is
 * closed by its scope before the rename.
 */
#include "tool_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace Tools
{

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	// Replaces whatever `data` held; an empty file gives an empty vector.
	data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return !in.bad();
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data)
{
	const std::string temporary = path + ".tmp";
	{
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
		if (!out)
			return false;
		out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
		out.flush();
		if (!out)
		{
			// Closed first, since some platforms refuse to remove an open file.
			out.close();
			std::remove(temporary.c_str());
			return false;
		}
	}
	if (std::rename(temporary.c_str(), path.c_str()) != 0)
	{
		std::remove(temporary.c_str());
		return false;
	}
	return true;
}

} // namespace Tools
