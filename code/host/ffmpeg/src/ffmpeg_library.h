// FFmpeg's functions as the decoders call them, and the pieces of reading and writing through them that the sound
// decoder, the movie decoder and the movie encoder share. The functions are looked up by name in FFmpeg's shared
// libraries (libavutil, libswresample, libavcodec, libavformat), which are loaded at the first call of Ffmpeg()
// rather than with the program, so a run that never opens a container never loads them (and the hundred-odd
// libraries they pull in).
//
// The libraries are the ones of the major versions the layer was compiled against (their sonames); a machine
// without them, or with one that lacks a function, has no FFmpeg: Ffmpeg() then answers null every time and
// FfmpegLoadError() says what was missing. Thread-safe: the first call loads, every later one reads.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace Host
{

// Every function the decoders and the movie encoder use, with the library it is in (the one source of the table and of
// its look-ups).
#define ZUB_FFMPEG_FUNCTIONS(X)                                                                                        \
	X(Util, av_log_set_level)                                                                                          \
	X(Util, av_malloc)                                                                                                 \
	X(Util, av_free)                                                                                                   \
	X(Util, av_freep)                                                                                                  \
	X(Util, av_rescale_q)                                                                                              \
	X(Util, av_frame_alloc)                                                                                            \
	X(Util, av_frame_free)                                                                                             \
	X(Util, av_frame_unref)                                                                                            \
	X(Resample, swr_alloc_set_opts2)                                                                                   \
	X(Resample, swr_init)                                                                                              \
	X(Resample, swr_convert)                                                                                           \
	X(Resample, swr_free)                                                                                              \
	X(Codec, av_packet_alloc)                                                                                          \
	X(Codec, av_packet_free)                                                                                           \
	X(Codec, av_packet_unref)                                                                                          \
	X(Codec, avcodec_alloc_context3)                                                                                   \
	X(Codec, avcodec_free_context)                                                                                     \
	X(Codec, avcodec_parameters_to_context)                                                                            \
	X(Codec, avcodec_open2)                                                                                            \
	X(Codec, avcodec_flush_buffers)                                                                                    \
	X(Codec, avcodec_send_packet)                                                                                      \
	X(Codec, avcodec_receive_frame)                                                                                    \
	X(Format, avio_alloc_context)                                                                                      \
	X(Format, avio_context_free)                                                                                       \
	X(Format, avformat_alloc_context)                                                                                  \
	X(Format, avformat_open_input)                                                                                     \
	X(Format, avformat_find_stream_info)                                                                               \
	X(Format, avformat_close_input)                                                                                    \
	X(Format, av_find_best_stream)                                                                                     \
	X(Format, av_read_frame)                                                                                           \
	X(Format, av_seek_frame)                                                                                           \
	X(Format, avformat_seek_file)                                                                                      \
	X(Util, av_strerror)                                                                                               \
	X(Util, av_frame_get_buffer)                                                                                       \
	X(Util, av_frame_make_writable)                                                                                    \
	X(Util, av_channel_layout_default)                                                                                 \
	X(Codec, avcodec_find_encoder)                                                                                     \
	X(Codec, avcodec_send_frame)                                                                                       \
	X(Codec, avcodec_receive_packet)                                                                                   \
	X(Codec, avcodec_parameters_from_context)                                                                          \
	X(Codec, av_packet_rescale_ts)                                                                                     \
	X(Format, avformat_alloc_output_context2)                                                                          \
	X(Format, avformat_free_context)                                                                                   \
	X(Format, avformat_new_stream)                                                                                     \
	X(Format, avformat_write_header)                                                                                   \
	X(Format, av_interleaved_write_frame)                                                                              \
	X(Format, av_write_trailer)

struct SFfmpegFunctions
{
#define ZUB_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
	ZUB_FFMPEG_FUNCTIONS(ZUB_FFMPEG_MEMBER)
#undef ZUB_FFMPEG_MEMBER
};

// The size of the buffer of an I/O context of ours.
inline constexpr int kIoBufferBytes = 16 * 1024;

// How far making an I/O context of ours, and opening a container to read through it, got.
enum class OpenResult
{
	Opened,
	NoBuffer,      // no memory for the I/O buffer
	NoIoContext,   // no memory for the I/O context
	NoContainer,   // no memory for the container
	NotAContainer, // FFmpeg knows no container in the bytes
	NoStreamInfo,  // the container's streams cannot be read
};

// Makes `io`, an I/O context of ours over a fresh buffer (FFmpeg's callbacks get `opaque`): Opened, or NoBuffer or
// NoIoContext when out of memory (the buffer then freed).
OpenResult NewIoContext(const SFfmpegFunctions& av, AVIOContext*& io, void* opaque, bool writing,
                        int (*read)(void* opaque, uint8_t* buffer, int size),
                        int (*write)(void* opaque, uint8_t* buffer, int size),
                        int64_t (*seek)(void* opaque, int64_t offset, int whence));
// Frees an I/O context of ours and its buffer; nothing for null.
void FreeIoContext(const SFfmpegFunctions& av, AVIOContext*& io);

// What a decoder reads a container with: our I/O context, the container, the packet and the frame it decodes
// through, and its resampler; all freed with it (the codec contexts are the decoder's own).
struct SContainerReader
{
	explicit SContainerReader(const SFfmpegFunctions& functions) : av(functions) {}
	~SContainerReader();
	SContainerReader(const SContainerReader&) = delete;
	SContainerReader& operator=(const SContainerReader&) = delete;

	const SFfmpegFunctions& av;
	AVIOContext* io = nullptr;
	AVFormatContext* format = nullptr;
	AVPacket* packet = nullptr;
	AVFrame* frame = nullptr;
	SwrContext* resampler = nullptr;
};

// Makes the reader's I/O context and the container reading through it, opens the container and reads its stream
// information; `code` gets FFmpeg's code where the open or the read fails. What was made stays in the reader,
// failed or not.
OpenResult OpenContainer(SContainerReader& in, void* opaque, int (*read)(void* opaque, uint8_t* buffer, int size),
                         int64_t (*seek)(void* opaque, int64_t offset, int whence), int& code);

// The answer of an FFmpeg seek callback over bytes at `position` of `size`: the size for AVSEEK_SIZE, else what
// `seekTo` answers for the offset from the start, the position or the end (`whence` may carry AVSEEK_FORCE); -1 for
// another whence or a place before the start. `seekTo` moves to a place that is not negative and answers it.
template <class SeekTo> int64_t AnswerSeek(int64_t offset, int whence, int64_t position, int64_t size, SeekTo&& seekTo)
{
	switch (whence & ~AVSEEK_FORCE)
	{
	case AVSEEK_SIZE:
		return size;
	case SEEK_SET:
		break;
	case SEEK_CUR:
		offset += position;
		break;
	case SEEK_END:
		offset += size;
		break;
	default:
		return -1;
	}
	return offset < 0 ? -1 : seekTo(offset);
}

// What pulling the next decoded frame met.
enum class PullResult
{
	Frame,        // a frame, in the frame given
	End,          // the codec has given its last frame
	DecodeFailed, // the codec refused to go on
	ReadFailed,   // a packet could not be read from the container
	SendFailed,   // the codec refused a packet (only where bad packets are refused)
};
struct SPulled
{
	PullResult result = PullResult::End;
	int code = 0; // FFmpeg's code of a failure
};

// The next frame `codec` decodes into the reader's frame, fed with the packets of stream `stream` that the
// container reads into the reader's packet (packets of other streams are dropped). When the container has no packets
// left the codec is flushed and `draining` set, which the next calls carry on with. A packet the codec refuses is a
// failure with `refuseBadPackets`, else it is dropped and decoding goes on.
SPulled PullFrame(SContainerReader& in, AVCodecContext* codec, int stream, bool& draining, bool refuseBadPackets);

// The functions, the libraries loaded on the first call; null when FFmpeg cannot be loaded.
const SFfmpegFunctions* Ffmpeg();
// Why Ffmpeg() answers null (the library or function missing, with the loader's reason); empty while it does not.
const char* FfmpegLoadError();

} // namespace Host
