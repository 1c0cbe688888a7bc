// Sound decoding through FFmpeg: libavformat reads through a custom I/O context whose read and seek go to the
// caller's source, libavcodec decodes, libswresample converts to interleaved float at the stream's own rate and
// channel count. FFmpeg's functions come from its libraries loaded at the first open (ffmpeg_library.h).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ffmpeg_library.h"
#include "host/ffmpeg_decoder.h"

namespace Host
{

namespace
{

class CFfmpegDecoder final : public IAudioDecoder
{
public:
	CFfmpegDecoder(const SFfmpegFunctions& av, IDecodeSource& source) : m_av(av), m_source(source), m_in(av) {}

	~CFfmpegDecoder() override { m_av.avcodec_free_context(&m_codec); }

	DecodeError Open(int maxChannels)
	{
		int code = 0;
		switch (OpenContainer(m_in, this, &ReadPacket, &SeekPacket, code))
		{
		case OpenResult::Opened:
			break;
		case OpenResult::NotAContainer:
		case OpenResult::NoStreamInfo:
			return Failed();
		default:
			return DecodeError::OutOfMemory;
		}
		const AVCodec* codec = nullptr;
		m_stream = m_av.av_find_best_stream(m_in.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
		if (m_stream < 0 || codec == nullptr)
			return Failed();
		const AVStream* stream = m_in.format->streams[m_stream];
		m_codec = m_av.avcodec_alloc_context3(codec);
		if (m_codec == nullptr || m_av.avcodec_parameters_to_context(m_codec, stream->codecpar) < 0 ||
		    m_av.avcodec_open2(m_codec, codec, nullptr) < 0)
			return Failed();
		m_channels = m_codec->ch_layout.nb_channels;
		m_rate = m_codec->sample_rate;
		m_sampleFormat = m_codec->sample_fmt;
		if (m_channels < 1 || m_channels > maxChannels || m_rate < 1)
			return DecodeError::Format;
		if (m_av.swr_alloc_set_opts2(&m_in.resampler, &m_codec->ch_layout, AV_SAMPLE_FMT_FLT, m_rate,
		                             &m_codec->ch_layout, m_codec->sample_fmt, m_rate, 0, nullptr) < 0 ||
		    m_av.swr_init(m_in.resampler) < 0)
			return DecodeError::Format;
		if (stream->duration > 0)
			m_totalFrames = static_cast<uint64_t>(m_av.av_rescale_q(stream->duration, stream->time_base, {1, m_rate}));
		m_in.packet = m_av.av_packet_alloc();
		m_in.frame = m_av.av_frame_alloc();
		if (m_in.packet == nullptr || m_in.frame == nullptr)
			return DecodeError::OutOfMemory;
		return DecodeError::None;
	}

	int Decode(float* output, int maxFrames) override
	{
		int produced = 0;
		while (produced < maxFrames)
		{
			if (m_pendingFrames > 0)
			{
				const int take = std::min(m_pendingFrames, maxFrames - produced);
				std::memcpy(output + static_cast<size_t>(produced) * m_channels,
				            m_pending.data() + static_cast<size_t>(m_pendingOffset) * m_channels,
				            sizeof(float) * static_cast<size_t>(take) * m_channels);
				produced += take;
				m_pendingOffset += take;
				m_pendingFrames -= take;
				continue;
			}
			if (m_ended)
				break;
			const int next = NextFrame();
			if (next < 0)
				return -1;
			if (next == 0)
				m_ended = true;
		}
		return produced;
	}

	bool Seek(uint64_t frame) override
	{
		if (m_av.av_seek_frame(m_in.format, m_stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
		    m_av.avformat_seek_file(m_in.format, m_stream, 0, 0, 0, AVSEEK_FLAG_BYTE) < 0)
			return false;
		m_av.avcodec_flush_buffers(m_codec);
		m_pendingFrames = 0;
		m_ended = false;
		m_draining = false;
		// Decoding from the start and dropping what comes before the frame is exact whatever the codec's seek
		// granularity.
		std::vector<float> skip(4096 * static_cast<size_t>(m_channels));
		while (frame > 0)
		{
			const int got = Decode(skip.data(), static_cast<int>(std::min<uint64_t>(frame, 4096)));
			if (got < 0)
				return false;
			if (got == 0)
				break;
			frame -= static_cast<uint64_t>(got);
		}
		return true;
	}

	void Reserve(uint64_t maxFrames) override
	{
		m_pending.reserve(static_cast<size_t>(maxFrames) * static_cast<size_t>(m_channels));
	}

	int GetChannels() const override { return m_channels; }
	int GetSampleRate() const override { return m_rate; }
	uint64_t GetTotalFrames() const override { return m_totalFrames; }
	DecodeError GetError() const override { return m_last; }

private:
	DecodeError Failed() { return m_last != DecodeError::None ? m_last : DecodeError::Format; }

	// Decodes the next frame into the pending buffer: 1, 0 at the end, -1 on a failure.
	int NextFrame()
	{
		switch (PullFrame(m_in, m_codec, m_stream, m_draining, true).result)
		{
		case PullResult::Frame:
			break;
		case PullResult::End:
			return 0;
		case PullResult::ReadFailed:
			return Fail(m_last != DecodeError::None ? m_last : DecodeError::Read);
		case PullResult::DecodeFailed:
		case PullResult::SendFailed:
			return Fail(DecodeError::Format);
		}
		// The resampler was set up for the layout the stream opened with; a frame in another sample format, channel
		// count or rate (a stream that changes mid-way) would have it read planes that are not there.
		if (m_in.frame->format != m_sampleFormat || m_in.frame->ch_layout.nb_channels != m_channels ||
		    m_in.frame->sample_rate != m_rate)
		{
			m_av.av_frame_unref(m_in.frame);
			return Fail(DecodeError::Format);
		}
		const int frames = m_in.frame->nb_samples;
		m_pending.resize(static_cast<size_t>(frames) * m_channels);
		auto* out = reinterpret_cast<uint8_t*>(m_pending.data());
		const int converted = m_av.swr_convert(m_in.resampler, &out, frames,
		                                       const_cast<const uint8_t**>(m_in.frame->extended_data), frames);
		m_av.av_frame_unref(m_in.frame);
		if (converted < 0)
			return Fail(DecodeError::Format);
		m_pendingOffset = 0;
		m_pendingFrames = converted;
		return 1;
	}

	int Fail(DecodeError error)
	{
		m_last = error;
		return -1;
	}

	static int ReadPacket(void* opaque, uint8_t* buffer, int size)
	{
		auto* self = static_cast<CFfmpegDecoder*>(opaque);
		uint32_t got = 0;
		if (!self->m_source.Read(buffer, static_cast<uint32_t>(size), got))
		{
			self->m_last = DecodeError::Source;
			return AVERROR(EIO);
		}
		return got == 0 ? AVERROR_EOF : static_cast<int>(got);
	}

	static int64_t SeekPacket(void* opaque, int64_t offset, int whence)
	{
		IDecodeSource& source = static_cast<CFfmpegDecoder*>(opaque)->m_source;
		return AnswerSeek(offset, whence, static_cast<int64_t>(source.Tell()), static_cast<int64_t>(source.GetSize()),
		                  [&source](int64_t position)
		                  {
			                  source.Seek(static_cast<uint64_t>(position));
			                  return static_cast<int64_t>(source.Tell());
		                  });
	}

	const SFfmpegFunctions& m_av;
	IDecodeSource& m_source;
	SContainerReader m_in;
	AVCodecContext* m_codec = nullptr;
	int m_stream = -1;
	int m_channels = 0;
	int m_rate = 0;
	int m_sampleFormat = AV_SAMPLE_FMT_NONE;
	uint64_t m_totalFrames = 0;
	std::vector<float> m_pending;
	int m_pendingOffset = 0;
	int m_pendingFrames = 0;
	bool m_draining = false;
	bool m_ended = false;
	DecodeError m_last = DecodeError::None;
};

} // namespace

std::unique_ptr<IAudioDecoder> OpenFfmpegDecoder(IDecodeSource& source, int maxChannels, DecodeError& error)
{
	const SFfmpegFunctions* av = Ffmpeg();
	if (av == nullptr)
	{
		error = DecodeError::Unavailable;
		return nullptr;
	}
	auto decoder = std::make_unique<CFfmpegDecoder>(*av, source);
	error = decoder->Open(maxChannels);
	if (error != DecodeError::None)
		return nullptr;
	return decoder;
}

const char* GetFfmpegUnavailableReason() { return FfmpegLoadError(); }

void LoadFfmpegAhead()
{
	static std::once_flag started;
	std::call_once(started,
	               []
	               {
		               // The load is a function-local static's initialisation: an open on another thread meanwhile
		               // waits for it, and nothing is left for the thread to hand back. Without a thread the first
		               // open loads them, as it would have.
		               try
		               {
			               std::thread loader([] { static_cast<void>(Ffmpeg()); });
			               loader.detach();
		               }
		               catch (const std::system_error&)
		               {
		               }
	               });
}

} // namespace Host
