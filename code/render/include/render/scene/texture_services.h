// What the texture owner and its dictionaries use from elsewhere: the graphics device their textures are created
// through and the files they load (texture dictionaries, single images), each a reference the entry gives.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics_device.h"

namespace Vyn
{

// Whole files by their name below the game's data folder ("images/foo.img.xen").
class ITextureFiles
{
public:
	virtual ~ITextureFiles() = default;
	// The file's bytes; false (and `bytes` empty) when it is missing or cannot be read.
	virtual bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) = 0;
};

struct STextureServices
{
	Host::IGraphicsDevice& device;
	ITextureFiles& files;
	// The platform suffix of data file names.
	const char* suffix = "xen";
};

} // namespace Vyn
