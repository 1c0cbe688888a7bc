// What the texture owner and its dictionaries use from elsewhere: the graphics device their textures are created
// through and the files they load (texture dictionaries, single images), each a reference the entry gives, and
// whoever must hear of a texture before a dictionary deletes it (the texture owner's overrides).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics_device.h"

namespace Vyn
{

class CTexture;

// Whole files by their name below the game's data folder ("images/foo.img.xen").
class ITextureFiles
{
public:
	virtual ~ITextureFiles() = default;
	// The file's bytes; false (and `bytes` empty) when it is missing or cannot be read.
	virtual bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) = 0;
};

// Told before a dictionary deletes a texture (removed, flushed, or its dictionary going), so that nothing keeps
// a pointer to it.
class ITextureWatch
{
public:
	virtual ~ITextureWatch() = default;
	virtual void TextureGoing(const CTexture& texture) = 0;
};

struct STextureServices
{
	Host::IGraphicsDevice& device;
	ITextureFiles& files;
	// The platform suffix of data file names.
	const char* suffix = "xen";
	// Null when nothing holds pointers to the dictionaries' textures.
	ITextureWatch* watch = nullptr;
};

} // namespace Vyn
