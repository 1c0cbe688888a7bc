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

// These values index both kSonames and the handles in Load, and ZUB_FFMPEG_FUNCTIONS names them as
// the library of a function, so their order must stay that of kSonames. kLibraryCount sizes both
// arrays and has to come last.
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
			// dlerror may answer null, and adding a null pointer to a std::string is undefined,
			// hence the "?".
			const char* why = dlerror();
			loaded.error = std::string(kSonames[i]) + " cannot be loaded (" + (why != nullptr ? why : "?") + ")";
			return loaded;
		}
	}
// One expansion per entry of the table: the name becomes both the member filled and the symbol
// looked up, and its type comes from FFmpeg's header. The return leaves Load itself, so the first
// missing function ends the loading and is the one the error names.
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
	// Set after the last look-up has succeeded, so a table with a null member is not handed out by
	// Ffmpeg().
	loaded.ok = true;
	return loaded;
}

const SLoaded& Loaded()
{
	// The language runs this initialiser once, and threads arriving meanwhile wait for it. A
	// failed load is kept as well and not tried again.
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

// The text belongs to the static result, so the pointer stays valid after the call. Asking for the
// error first also triggers the load.
const char* FfmpegLoadError() { return FfmpegLibraryDetail::Loaded().error.c_str(); }

OpenResult NewIoContext(const SFfmpegFunctions& av, AVIOContext*& io, void* opaque, bool writing,
                        int (*read)(void* opaque, uint8_t* buffer, int size),
                        int (*write)(void* opaque, uint8_t* buffer, int size),
                        int64_t (*seek)(void* opaque, int64_t offset, int whence))
{
	// FFmpeg may free or replace this buffer itself, so it has to come from its own allocator.
	auto* buffer = static_cast<unsigned char*>(av.av_malloc(kIoBufferBytes));
	if (buffer == nullptr)
		return OpenResult::NoBuffer;
	io = av.avio_alloc_context(buffer, kIoBufferBytes, writing ? 1 : 0, opaque, read, write, seek);
	if (io != nullptr)
		return OpenResult::Opened;
	// The context would have taken the buffer over; without one it is still ours to free.
	av.av_free(buffer);
	return OpenResult::NoIoContext;
}

void FreeIoContext(const SFfmpegFunctions& av, AVIOContext*& io)
{
	if (io == nullptr)
		return;
	// avio_context_free does not free the buffer, so it goes first, and through the context's own
	// pointer because FFmpeg may have swapped the buffer since NewIoContext.
	av.av_freep(&io->buffer);
	av.avio_context_free(&io);
}

SContainerReader::~SContainerReader()
{
	// Works on a half-opened reader, since these calls accept members that are still null. The
	// container is closed before the I/O context it reads through.
	av.swr_free(&resampler);
	av.av_frame_free(&frame);
	av.av_packet_free(&packet);
	if (format != nullptr)
		av.avformat_close_input(&format);
	FreeIoContext(av, io);
}

OpenResult OpenContainer(SContainerReader& in, void* opaque, int (*read)(void* opaque, uint8_t* buffer, int size),
                         int64_t (*seek)(void* opaque, int64_t offset, int whence), int& code)
{
	const SFfmpegFunctions& av = in.av;
	const OpenResult made = NewIoContext(av, in.io, opaque, false, read, nullptr, seek);
	if (made != OpenResult::Opened)
		return made;
	in.format = av.avformat_alloc_context();
	if (in.format == nullptr)
		return OpenResult::NoContainer;
	// Both must be set before the open: it then reads through our callbacks, and the flag leaves
	// the I/O context for us to free when the container is closed.
	in.format->pb = in.io;
	in.format->flags |= AVFMT_FLAG_CUSTOM_IO;
	// On failure FFmpeg frees the container and sets in.format to null, which is why the
	// destructor tests it.
	code = av.avformat_open_input(&in.format, nullptr, nullptr, nullptr);
	if (code < 0)
		return OpenResult::NotAContainer;
	code = av.avformat_find_stream_info(in.format, nullptr);
	if (code < 0)
		return OpenResult::NoStreamInfo;
	return OpenResult::Opened;
}

SPulled PullFrame(SContainerReader& in, AVCodecContext* codec, int stream, bool& draining, bool refuseBadPackets)
{
	const SFfmpegFunctions& av = in.av;
	AVPacket* packet = in.packet;
	for (;;)
	{
		// Asking for a frame before reading matters: one packet may yield several frames, and a
		// new packet is read just when the codec answers EAGAIN.
		const int received = av.avcodec_receive_frame(codec, in.frame);
		if (received == 0)
			return {PullResult::Frame, 0};
		// Once the codec is draining there is nothing left to feed it, so EAGAIN ends the stream
		// too instead of reading on.
		if (received == AVERROR_EOF || (draining && received == AVERROR(EAGAIN)))
			return {PullResult::End, 0};
		if (received != AVERROR(EAGAIN))
			return {PullResult::DecodeFailed, received};
		const int read = av.av_read_frame(in.format, packet);
		if (read == AVERROR_EOF)
		{
			draining = true;
			// A null packet tells the codec that no more input comes, so it gives out the frames
			// it still holds back.
			av.avcodec_send_packet(codec, nullptr);
			continue;
		}
		if (read < 0)
			return {PullResult::ReadFailed, read};
		if (packet->stream_index != stream)
		{
			av.av_packet_unref(packet);
			continue;
		}
		const int sent = av.avcodec_send_packet(codec, packet);
		// The codec keeps its own reference to what it needs, so the packet is released whether or
		// not it was accepted, ready for the next read.
		av.av_packet_unref(packet);
		if (refuseBadPackets && sent < 0 && sent != AVERROR(EAGAIN))
			return {PullResult::SendFailed, sent};
	}
}

} // namespace Host
