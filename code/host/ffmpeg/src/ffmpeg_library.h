// FFmpeg's functions as the decoder calls them: looked up by name in FFmpeg's shared libraries (libavutil,
// libswresample, libavcodec, libavformat), which are loaded at the first call of Ffmpeg() rather than with the
// program, so a run that never opens a container never loads them (and the hundred-odd libraries they pull in).
//
// The libraries are the ones of the major versions the layer was compiled against (their sonames); a machine
// without them, or with one that lacks a function, has no FFmpeg: Ffmpeg() then answers null every time and
// FfmpegLoadError() says what was missing. Thread-safe: the first call loads, every later one reads.
#pragma once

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

// The functions, the libraries loaded on the first call; null when FFmpeg cannot be loaded.
const SFfmpegFunctions* Ffmpeg();
// Why Ffmpeg() answers null (the library or function missing, with the loader's reason); empty while it does not.
const char* FfmpegLoadError();

} // namespace Host
