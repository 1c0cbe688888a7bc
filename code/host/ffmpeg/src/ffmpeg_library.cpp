// Loading FFmpeg's shared libraries and looking its functions up by name.
#include "ffmpeg_library.h"

#include <dlfcn.h>

#include <string>

namespace Host
{

namespace FfmpegLibraryDetail
{
namespace
{

enum Library
{
	Util,
	Resample,
	Codec,
	Format,
	kLibraryCount,
};

// The sonames of the major versions the headers are of, in the order they depend on each other.
const char* const kSonames[kLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

struct SLoaded
{
	SFfmpegFunctions functions;
	bool ok = false;
	std::string error;
};

SLoaded Load()
{
	SLoaded loaded;
	void* handles[kLibraryCount] = {};
	for (int i = 0; i < kLibraryCount; ++i)
	{
		// Kept for the life of the program: decoders may run until its exit.
		handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
		if (handles[i] == nullptr)
		{
			const char* why = dlerror();
			loaded.error = std::string(kSonames[i]) + " cannot be loaded (" + (why != nullptr ? why : "?") + ")";
			return loaded;
		}
	}
#define ZUB_FFMPEG_LOOK_UP(library, name)                                                                              \
	loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name));                       \
	if (loaded.functions.name == nullptr)                                                                              \
	{                                                                                                                  \
		loaded.error = std::string(kSonames[library]) + " has no " #name;                                              \
		return loaded;                                                                                                 \
	}
	ZUB_FFMPEG_FUNCTIONS(ZUB_FFMPEG_LOOK_UP)
#undef ZUB_FFMPEG_LOOK_UP
	// FFmpeg would write its own lines to stderr; a failure is a result the caller reports.
	loaded.functions.av_log_set_level(AV_LOG_QUIET);
	loaded.ok = true;
	return loaded;
}

const SLoaded& Loaded()
{
	static const SLoaded loaded = Load();
	return loaded;
}

} // namespace
} // namespace FfmpegLibraryDetail

const SFfmpegFunctions* Ffmpeg()
{
	const FfmpegLibraryDetail::SLoaded& loaded = FfmpegLibraryDetail::Loaded();
	return loaded.ok ? &loaded.functions : nullptr;
}

const char* FfmpegLoadError() { return FfmpegLibraryDetail::Loaded().error.c_str(); }

} // namespace Host
