// Movie decoding and encoding through FFmpeg. Both directions read and write through custom I/O contexts of ours:
// a file we opened ourselves (so a movie name never reaches FFmpeg's protocol layer, where "http:" or "concat:"
// would mean something), a block of memory read in place, or a growing vector for the encoder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ffmpeg_library.h"
#include "host/files.h"
#include "host/movie_decoder.h"

namespace Host
{
namespace MovieDecoderDetail
{
namespace
{

// Larger pictures are refused: a corrupt header must not make us allocate gigabytes of planes.
constexpr int kMaxDimension = 4096;
// The most sample frames (one sample for each channel) the encoder is given in one audio frame.
constexpr int kAudioChunkFrames = 1024;

// Bytes a movie is read from: a file or a block of memory.
class IMovieBytes
{
public:
	// The decoder deletes its source through this base class, which is how the file of a
	// CFileBytes gets closed.
	virtual ~IMovieBytes() = default;
	virtual int Read(uint8_t* buffer, int size) = 0; // bytes read, 0 at the end, -1 on a failure
	virtual int64_t Seek(int64_t position) = 0;      // the new position, -1 when refused
	virtual int64_t Tell() const = 0;
	virtual int64_t Size() const = 0;
};

// A view of the caller's memory, not a copy: the block must outlive the decoder reading it.
// m_position stays within 0 and the size, so the subtraction in Read cannot wrap.
class CMemoryBytes final : public IMovieBytes
{
public:
	explicit CMemoryBytes(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
	int Read(uint8_t* buffer, int size) override
	{
		// A read near the end is cut short: with 10 bytes and the position at 8, a request for 4
		// takes 2, and the next one takes 0. A negative size counts as 0.
		const size_t take = std::min(static_cast<size_t>(std::max(size, 0)), m_bytes.size() - m_position);
		if (take == 0)
			return 0; // an empty block has no data pointer to copy from
		std::memcpy(buffer, m_bytes.data() + m_position, take);
		m_position += take;
		return static_cast<int>(take);
	}
	int64_t Seek(int64_t position) override
	{
		if (position < 0)
			return -1;
		// A place past the end becomes the end: seeking to 25 in 10 bytes answers 10.
		m_position = std::min(static_cast<size_t>(position), m_bytes.size());
		return static_cast<int64_t>(m_position);
	}
	int64_t Tell() const override { return static_cast<int64_t>(m_position); }
	int64_t Size() const override { return static_cast<int64_t>(m_bytes.size()); }

private:
	std::span<const uint8_t> m_bytes;
	size_t m_position = 0;
};

// A file opened through the file layer: without blocking and only when it is a regular file, so a FIFO or a device
// in place of a movie is refused at once instead of holding the game until a writer comes.
class CFileBytes final : public IMovieBytes
{
public:
	// Takes over the open file and closes it on destruction. The size is the one measured at
	// opening and bounds later seeks.
	CFileBytes(IFileSystem& system, int file, int64_t size) : m_system(system), m_file(file), m_size(size) {}
	~CFileBytes() override { m_system.Close(m_file); }
	int Read(uint8_t* buffer, int size) override
	{
		uint32_t moved = 0;
		const FileError result = m_system.Read(m_file, buffer, static_cast<uint32_t>(std::max(size, 0)), moved);
		// An error that still moved bytes passes as a short read; one that moved none is a
		// failure. The end of the file with nothing moved answers 0.
		if (result != FileError::None && result != FileError::EndOfFile && moved == 0)
			return -1;
		m_position += moved;
		return static_cast<int>(moved);
	}
	int64_t Seek(int64_t position) override
	{
		if (position < 0)
			return -1;
		position = std::min(position, m_size);
		uint64_t at = 0;
		if (m_system.Seek(m_file, position, SeekOrigin::Start, at) != FileError::None)
			return -1;
		// The position follows what the file layer reports, and stays as it was when the seek
		// fails.
		m_position = static_cast<int64_t>(at);
		return m_position;
	}
	int64_t Tell() const override { return m_position; }
	int64_t Size() const override { return m_size; }

private:
	IFileSystem& m_system;
	int m_file;
	int64_t m_size;
	int64_t m_position = 0;
};

// FFmpeg's read callback. It translates the two special answers of Read, because FFmpeg expects
// AVERROR_EOF at the end rather than 0, and an error code rather than -1.
int ReadBytes(void* opaque, uint8_t* buffer, int size)
{
	const int got = static_cast<IMovieBytes*>(opaque)->Read(buffer, size);
	if (got < 0)
		return AVERROR(EIO);
	return got == 0 ? AVERROR_EOF : got;
}

// FFmpeg's seek callback over the same source as ReadBytes. AnswerSeek turns `whence` into a place
// from the start and rejects negative ones before Seek is called.
int64_t SeekBytes(void* opaque, int64_t offset, int whence)
{
	auto* bytes = static_cast<IMovieBytes*>(opaque);
	return AnswerSeek(offset, whence, bytes->Tell(), bytes->Size(),
	                  [bytes](int64_t position) { return bytes->Seek(position); });
}

// Joins what was being done with FFmpeg's description of the code. When FFmpeg has no description,
// the number itself is written over whatever the buffer holds.
std::string ErrorText(const SFfmpegFunctions& av, const char* what, int code)
{
	char buffer[128] = {};
	if (av.av_strerror(code, buffer, sizeof(buffer)) < 0)
		std::snprintf(buffer, sizeof(buffer), "error %d", code);
	return std::string(what) + ": " + buffer;
}

// Decodes one picture stream and, when there is one, one sound stream of a container. Open must
// succeed before the other decoding calls. Both streams are pulled through the same container
// position, packet and frame, so reading one loses the place in the other; whatever reads ahead
// goes back with Rewind. Pictures are numbered from 1.
class CMovieDecoder final : public IMovieDecoder
{
public:
	CMovieDecoder(const SFfmpegFunctions& av, std::unique_ptr<IMovieBytes> bytes)
	    : m_av(av), m_bytes(std::move(bytes)), m_in(av)
	{
	}

	~CMovieDecoder() override
	{
		// Either may still be null after a failed Open, which FFmpeg accepts. The container and
		// its I/O context follow with m_in.
		m_av.avcodec_free_context(&m_video);
		m_av.avcodec_free_context(&m_audio);
	}

	// Opens the container, then the picture decoder, then the sound decoder, counts the pictures
	// and goes back to the start. A failure returns at once and leaves what was made to the
	// destructor.
	DecodeError Open()
	{
		int code = 0;
		switch (OpenContainer(m_in, m_bytes.get(), &ReadBytes, &SeekBytes, code))
		{
		case OpenResult::Opened:
			break;
		case OpenResult::NoBuffer:
			return Fail(DecodeError::OutOfMemory, "no memory for the read buffer");
		case OpenResult::NoIoContext:
			return Fail(DecodeError::OutOfMemory, "no memory for the I/O context");
		case OpenResult::NoContainer:
			return Fail(DecodeError::OutOfMemory, "no memory for the container");
		case OpenResult::NotAContainer:
			return Fail(DecodeError::Format, ErrorText(m_av, "not a movie container", code));
		case OpenResult::NoStreamInfo:
			return Fail(DecodeError::Format, ErrorText(m_av, "no stream information", code));
		}

		const AVCodec* videoCodec = nullptr;
		// Besides the stream's index this gives the decoder for it; a stream FFmpeg has no decoder
		// for is not chosen.
		m_videoStream = m_av.av_find_best_stream(m_in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
		if (m_videoStream < 0 || videoCodec == nullptr)
			return Fail(DecodeError::Format, "no picture stream FFmpeg decodes");
		const AVStream* stream = m_in.format->streams[m_videoStream];
		m_video = m_av.avcodec_alloc_context3(videoCodec);
		if (m_video == nullptr)
			return Fail(DecodeError::OutOfMemory, "no memory for the picture decoder");
		if (m_av.avcodec_parameters_to_context(m_video, stream->codecpar) < 0 ||
		    m_av.avcodec_open2(m_video, videoCodec, nullptr) < 0)
			return Fail(DecodeError::Format, "the picture decoder refuses the stream");
		// The two formats have the same plane layout and differ in the range of their values, so
		// one copying path serves both.
		if (m_video->pix_fmt != AV_PIX_FMT_YUV420P && m_video->pix_fmt != AV_PIX_FMT_YUVJ420P)
			return Fail(DecodeError::Format, "pictures are not 4:2:0 planar");
		if (m_video->width < 2 || m_video->height < 2 || m_video->width > kMaxDimension ||
		    m_video->height > kMaxDimension)
			return Fail(DecodeError::Format, "picture size out of range");
		m_info.width = m_video->width;
		m_info.height = m_video->height;
		// Halves are rounded up so that an odd last column or row keeps its chroma: a width of 5
		// has 3 chroma samples.
		m_info.chromaWidth = (m_video->width + 1) / 2;
		m_info.chromaHeight = (m_video->height + 1) / 2;
		// The average rate is preferred, then FFmpeg's guess at the base rate, then 30. A rate of
		// 30000/1001 gives about 29.97.
		AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
		m_info.framesPerSecond = rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.num) / rate.den : 30.0;

		const AVCodec* audioCodec = nullptr;
		// Naming the picture stream makes FFmpeg prefer sound that belongs with it. No sound
		// stream is not an error: m_audio stays null and DecodeAudioTrack answers an empty track.
		m_audioStream = m_av.av_find_best_stream(m_in.format, AVMEDIA_TYPE_AUDIO, -1, m_videoStream, &audioCodec, 0);
		if (m_audioStream >= 0 && audioCodec != nullptr && !OpenAudio(*audioCodec))
			return Fail(DecodeError::Format, "the sound decoder refuses the stream");

		// Needed before the count and the first picture, which read through this packet and frame.
		m_in.packet = m_av.av_packet_alloc();
		m_in.frame = m_av.av_frame_alloc();
		if (m_in.packet == nullptr || m_in.frame == nullptr)
			return Fail(DecodeError::OutOfMemory, "no memory for packets");
		// The frame count: the container's when it says, else the picture packets counted once.
		if (stream->nb_frames > 0 && stream->nb_frames < std::numeric_limits<uint32_t>::max())
			m_info.frameCount = static_cast<uint32_t>(stream->nb_frames);
		else if (!CountFrames())
			return m_error;
		if (m_info.frameCount == 0)
			return Fail(DecodeError::Format, "the movie has no pictures");
		// CountFrames may have read the container to its end, so decoding has to start from the
		// beginning again.
		return Rewind() ? DecodeError::None : m_error;
	}

	const SMovieInfo& GetInfo() const override { return m_info; }

	// Answers the number of the picture copied, 0 at the end or -1 on a failure; the planes are
	// left untouched in the last two cases.
	int DecodeFrame(const SMoviePlanes& planes) override
	{
		const int got = NextPicture();
		if (got <= 0)
			return got;
		CopyPlane(m_in.frame->data[0], m_in.frame->linesize[0], planes.y, planes.yPitch, m_info.width, m_info.height);
		CopyPlane(m_in.frame->data[1], m_in.frame->linesize[1], planes.cb, planes.cPitch, m_info.chromaWidth,
		          m_info.chromaHeight);
		CopyPlane(m_in.frame->data[2], m_in.frame->linesize[2], planes.cr, planes.cPitch, m_info.chromaWidth,
		          m_info.chromaHeight);
		m_av.av_frame_unref(m_in.frame);
		// NextPicture has already moved the counter on: after the first picture it stands at 2,
		// and the answer is 1.
		return static_cast<int>(m_nextFrame - 1);
	}

	// Decodes the whole track from the start into interleaved floats. With a sound stream present
	// this gives up the picture position: after success the next DecodeFrame answers picture 1.
	bool DecodeAudioTrack(std::vector<float>& frames) override
	{
		frames.clear();
		if (m_audio == nullptr)
			return true;
		if (!Rewind())
			return false;
		// Rewind flushes the picture decoder alone. An earlier call left this one drained, and it
		// would take no packets without the flush.
		m_av.avcodec_flush_buffers(m_audio);
		bool draining = false;
		for (;;)
		{
			// A bad packet is dropped, the track goes on.
			const SPulled pulled = PullFrame(m_in, m_audio, m_audioStream, draining, false);
			if (pulled.result == PullResult::End)
				break;
			// Fail answers the error it was given, which is not None, so the comparison is false
			// and serves to record the error and return in one statement.
			if (pulled.result == PullResult::ReadFailed)
				return Fail(DecodeError::Read, ErrorText(m_av, "sound", pulled.code)) == DecodeError::None;
			if (pulled.result != PullResult::Frame)
				return Fail(DecodeError::Format, ErrorText(m_av, "sound", pulled.code)) == DecodeError::None;
			if (!ConvertAudio(frames))
				return false;
		}
		return Rewind();
	}

	bool SeekFrame(uint32_t frame) override
	{
		// Frame 0 means the first picture and a number past the end the last. Open refuses a count
		// of 0, so the bounds are in order.
		frame = std::clamp<uint32_t>(frame, 1, m_info.frameCount);
		// From the start, dropping the pictures before the wanted one: exact whatever the key-frame spacing.
		if (!Rewind())
			return false;
		// To reach picture 4 this decodes 1, 2 and 3 and stops with m_nextFrame at 4, so the next
		// DecodeFrame answers 4.
		while (m_nextFrame < frame)
		{
			const int got = NextPicture();
			if (got < 0)
				return false;
			m_av.av_frame_unref(m_in.frame);
			// The count comes from the container or its packets and may exceed what decodes.
			// Running out early still answers true, and the next DecodeFrame then answers 0.
			if (got == 0)
				break;
		}
		return true;
	}

	DecodeError GetError() const override { return m_error; }
	const std::string& GetErrorText() const override { return m_errorText; }

private:
	DecodeError Fail(DecodeError error, std::string text)
	{
		m_error = error;
		m_errorText = std::move(text);
		return error;
	}

	// Answers false without recording an error, which Open does. The sound fields of m_info are
	// filled after the last check has passed.
	bool OpenAudio(const AVCodec& codec)
	{
		m_audio = m_av.avcodec_alloc_context3(&codec);
		if (m_audio == nullptr ||
		    m_av.avcodec_parameters_to_context(m_audio, m_in.format->streams[m_audioStream]->codecpar) < 0 ||
		    m_av.avcodec_open2(m_audio, &codec, nullptr) < 0)
			return false;
		const int channels = m_audio->ch_layout.nb_channels;
		if (channels < 1 || channels > 8 || m_audio->sample_rate < 1)
			return false;
		// Layout and rate are the same on both sides; just the sample format changes, to
		// interleaved floats. So a frame yields no more samples than it holds, which ConvertAudio
		// relies on for its sizes.
		if (m_av.swr_alloc_set_opts2(&m_in.resampler, &m_audio->ch_layout, AV_SAMPLE_FMT_FLT, m_audio->sample_rate,
		                             &m_audio->ch_layout, m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr) < 0 ||
		    m_av.swr_init(m_in.resampler) < 0)
			return false;
		m_info.audioChannels = channels;
		m_info.audioSampleRate = m_audio->sample_rate;
		return true;
	}

	bool ConvertAudio(std::vector<float>& frames)
	{
		const int channels = m_info.audioChannels;
		// The resampler was set up for one layout, rate and format, and would misread the planes
		// of a frame that differs.
		if (m_in.frame->ch_layout.nb_channels != channels || m_in.frame->sample_rate != m_info.audioSampleRate ||
		    m_in.frame->format != m_audio->sample_fmt)
		{
			m_av.av_frame_unref(m_in.frame);
			return Fail(DecodeError::Format, "the sound changes its layout") == DecodeError::None;
		}
		const int count = m_in.frame->nb_samples;
		const size_t start = frames.size();
		// Room for the whole frame first, cut afterwards to what was converted: 1024 stereo
		// samples add 2048 floats. The output pointer is taken after the resize because growing
		// may move the data.
		frames.resize(start + static_cast<size_t>(count) * channels);
		auto* out = reinterpret_cast<uint8_t*>(frames.data() + start);
		const int converted = m_av.swr_convert(m_in.resampler, &out, count,
		                                       const_cast<const uint8_t**>(m_in.frame->extended_data), count);
		m_av.av_frame_unref(m_in.frame);
		if (converted < 0)
			return Fail(DecodeError::Format, "the sound cannot be converted") == DecodeError::None;
		frames.resize(start + static_cast<size_t>(converted) * channels);
		return true;
	}

	// Counts the picture stream's packets without decoding them, taking one packet as one picture.
	// It leaves the container at its end, so the caller must rewind.
	bool CountFrames()
	{
		uint32_t count = 0;
		for (;;)
		{
			const int read = m_av.av_read_frame(m_in.format, m_in.packet);
			if (read == AVERROR_EOF)
				break;
			if (read < 0)
				return Fail(DecodeError::Read, ErrorText(m_av, "counting pictures", read)) == DecodeError::None;
			if (m_in.packet->stream_index == m_videoStream)
				++count;
			m_av.av_packet_unref(m_in.packet);
		}
		m_info.frameCount = count;
		return true;
	}

	// Brings the container and the picture decoder back to picture 1. The sound decoder is not
	// touched.
	bool Rewind()
	{
		// First a seek by time, to 0 or anything earlier, as timestamps may start below zero; if
		// the format refuses that, a seek to byte 0.
		if (m_av.avformat_seek_file(m_in.format, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0 &&
		    m_av.avformat_seek_file(m_in.format, m_videoStream, 0, 0, 0, AVSEEK_FLAG_BYTE) < 0)
			return Fail(DecodeError::Read, "cannot go back to the start") == DecodeError::None;
		// Drops pictures held from the old position and ends draining; a codec that was sent the
		// null packet accepts no new ones until it is flushed.
		m_av.avcodec_flush_buffers(m_video);
		m_draining = false;
		m_nextFrame = 1;
		return true;
	}

	// Decodes the next picture into m_in.frame: 1, 0 at the end, -1 on a failure.
	int NextPicture()
	{
		// Bad packets are failures here: a dropped one would shift the picture numbers that
		// DecodeFrame and SeekFrame count by.
		const SPulled pulled = PullFrame(m_in, m_video, m_videoStream, m_draining, true);
		switch (pulled.result)
		{
		case PullResult::Frame:
			break;
		case PullResult::End:
			return 0;
		case PullResult::ReadFailed:
			return Failed(DecodeError::Read, ErrorText(m_av, "reading", pulled.code));
		case PullResult::DecodeFailed:
		case PullResult::SendFailed:
			return Failed(DecodeError::Format, ErrorText(m_av, "picture", pulled.code));
		}
		// The planes were sized for the picture the stream opened with.
		if (m_in.frame->width != m_info.width || m_in.frame->height != m_info.height ||
		    (m_in.frame->format != AV_PIX_FMT_YUV420P && m_in.frame->format != AV_PIX_FMT_YUVJ420P))
		{
			m_av.av_frame_unref(m_in.frame);
			return Failed(DecodeError::Format, "a picture changes size or layout");
		}
		// Counted after the checks, so an error text names the picture that failed and not the one
		// after it.
		++m_nextFrame;
		return 1;
	}

	int Failed(DecodeError error, std::string text)
	{
		Fail(error, "frame " + std::to_string(m_nextFrame) + ": " + text);
		return -1;
	}

	// Copies row by row, since the pitches of the two sides may differ and may exceed the width. A
	// null destination skips the plane. The source offset is signed because FFmpeg allows negative
	// line sizes.
	static void CopyPlane(const uint8_t* from, int fromPitch, uint8_t* to, int toPitch, int width, int rows)
	{
		if (to == nullptr)
			return;
		for (int row = 0; row < rows; ++row)
			std::memcpy(to + static_cast<size_t>(row) * toPitch, from + static_cast<ptrdiff_t>(row) * fromPitch,
			            static_cast<size_t>(width));
	}

	const SFfmpegFunctions& m_av;
	// Must be declared before m_in: members are destroyed in reverse order, and the I/O context in
	// m_in holds a plain pointer to these bytes.
	std::unique_ptr<IMovieBytes> m_bytes;
	SContainerReader m_in;
	AVCodecContext* m_video = nullptr;
	AVCodecContext* m_audio = nullptr;
	int m_videoStream = -1;
	int m_audioStream = -1;
	SMovieInfo m_info;
	// The number the next decoded picture will get.
	uint32_t m_nextFrame = 1;
	bool m_draining = false;
	DecodeError m_error = DecodeError::None;
	std::string m_errorText;
};

// Takes the source over on every path, so a failure also closes its file. The error text is copied
// out before the decoder that holds it is destroyed.
std::unique_ptr<IMovieDecoder> OpenBytes(std::unique_ptr<IMovieBytes> bytes, DecodeError& error, std::string& text)
{
	const SFfmpegFunctions* av = Ffmpeg();
	if (av == nullptr)
	{
		error = DecodeError::Unavailable;
		text = FfmpegLoadError();
		return nullptr;
	}
	auto decoder = std::make_unique<CMovieDecoder>(*av, std::move(bytes));
	error = decoder->Open();
	if (error != DecodeError::None)
	{
		text = decoder->GetErrorText();
		return nullptr;
	}
	text.clear();
	return decoder;
}

// The encoder's output: a growing, seekable vector.
struct SVectorOutput
{
	std::vector<uint8_t>& bytes;
	size_t position = 0;
};

// FFmpeg's write callback. It overwrites from the position and grows the vector as needed: with
// 100 bytes and the position at 90, writing 20 replaces 10 and adds 10. After a seek past the end
// the gap is filled with zeros.
int WriteVector(void* opaque, uint8_t* buffer, int size)
{
	auto* out = static_cast<SVectorOutput*>(opaque);
	const size_t count = static_cast<size_t>(std::max(size, 0));
	if (out->bytes.size() < out->position + count)
		out->bytes.resize(out->position + count);
	std::memcpy(out->bytes.data() + out->position, buffer, count);
	out->position += count;
	return size;
}

// Lets the muxer go back and fill in values it learns later. Unlike the decoder's sources, a place
// past the end is kept as asked; the vector grows at the next write.
int64_t SeekVector(void* opaque, int64_t offset, int whence)
{
	auto* out = static_cast<SVectorOutput*>(opaque);
	return AnswerSeek(offset, whence, static_cast<int64_t>(out->position), static_cast<int64_t>(out->bytes.size()),
	                  [out](int64_t position)
	                  {
		                  out->position = static_cast<size_t>(position);
		                  return position;
	                  });
}

// Writes one movie as Matroska, with MPEG-4 Part 2 pictures and 16-bit PCM sound, into the
// caller's vector. An object is good for a single Encode, because that call fills members which
// the destructor frees.
class CMovieEncoder
{
public:
	CMovieEncoder(const SFfmpegFunctions& av, std::vector<uint8_t>& bytes) : m_av(av), m_out{bytes} {}
	~CMovieEncoder()
	{
		// Also cleans up after an Encode that stopped halfway. Freeing the container frees its
		// streams, and our I/O context goes after the container that points to it.
		m_av.av_frame_free(&m_frame);
		m_av.av_packet_free(&m_packet);
		m_av.avcodec_free_context(&m_video);
		m_av.avcodec_free_context(&m_audio);
		if (m_format != nullptr)
			m_av.avformat_free_context(m_format);
		FreeIoContext(m_av, m_io);
	}

	// Checks the input, sets up the muxer and encoders, writes the header, feeds pictures and
	// sound, empties the encoders and writes the trailer. On false, `text` has the reason and the
	// vector may hold part of a movie.
	bool Encode(const SMovieToWrite& movie, std::string& text)
	{
		if (movie.width < 2 || movie.height < 2 || movie.width % 2 != 0 || movie.height % 2 != 0 ||
		    movie.framesPerSecond < 1 || movie.pictures.empty())
			return Refuse(text, "the movie needs an even size, a rate and pictures");
		// A full plane and two of a quarter its size: 640 x 480 gives 307200 + 2 x 76800 = 460800
		// bytes. SendPicture copies by these sizes without checking again, so a wrong length must
		// be refused here.
		const size_t pictureBytes = static_cast<size_t>(movie.width) * movie.height * 3 / 2;
		for (const std::vector<uint8_t>& picture : movie.pictures)
			if (picture.size() != pictureBytes)
				return Refuse(text, "a picture is not width x height x 1.5 bytes");
		if (NewIoContext(m_av, m_io, &m_out, true, nullptr, &WriteVector, &SeekVector) != OpenResult::Opened)
			return Refuse(text, "no memory");
		if (m_av.avformat_alloc_output_context2(&m_format, nullptr, "matroska", nullptr) < 0 || m_format == nullptr)
			return Refuse(text, "no Matroska muxer");
		m_format->pb = m_io;
		m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
		m_packet = m_av.av_packet_alloc();
		m_frame = m_av.av_frame_alloc();
		if (m_packet == nullptr || m_frame == nullptr)
			return Refuse(text, "no memory");

		const AVCodec* videoCodec = m_av.avcodec_find_encoder(AV_CODEC_ID_MPEG4);
		if (videoCodec == nullptr)
			return Refuse(text, "no MPEG-4 Part 2 encoder");
		m_video = m_av.avcodec_alloc_context3(videoCodec);
		m_videoStream = m_av.avformat_new_stream(m_format, nullptr);
		if (m_video == nullptr || m_videoStream == nullptr)
			return Refuse(text, "no memory");
		m_video->width = movie.width;
		m_video->height = movie.height;
		m_video->pix_fmt = AV_PIX_FMT_YUV420P;
		// With one tick for each picture, a picture's index is its timestamp.
		m_video->time_base = {1, movie.framesPerSecond};
		m_video->framerate = {movie.framesPerSecond, 1};
		m_video->gop_size = 12;
		m_video->bit_rate = 2'000'000;
		// Such a container keeps the codec's headers once, apart from the packets. The encoder
		// must know before it is opened.
		if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
			m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
		if (m_av.avcodec_open2(m_video, videoCodec, nullptr) < 0 ||
		    m_av.avcodec_parameters_from_context(m_videoStream->codecpar, m_video) < 0)
			return Refuse(text, "the MPEG-4 Part 2 encoder refuses the settings");
		// A wish rather than a setting: the muxer may choose another time base when the header is
		// written, so Drain converts the timestamps.
		m_videoStream->time_base = m_video->time_base;
		m_videoStream->avg_frame_rate = {movie.framesPerSecond, 1};

		if (movie.audioChannels > 0)
		{
			if (movie.audioChannels > 8 || movie.audioSampleRate < 1 ||
			    movie.audio.size() % static_cast<size_t>(movie.audioChannels) != 0)
				return Refuse(text, "the sound needs 1 to 8 channels, a rate and whole frames");
			const AVCodec* audioCodec = m_av.avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
			if (audioCodec == nullptr)
				return Refuse(text, "no PCM encoder");
			m_audio = m_av.avcodec_alloc_context3(audioCodec);
			m_audioStream = m_av.avformat_new_stream(m_format, nullptr);
			if (m_audio == nullptr || m_audioStream == nullptr)
				return Refuse(text, "no memory");
			m_av.av_channel_layout_default(&m_audio->ch_layout, movie.audioChannels);
			m_audio->sample_rate = movie.audioSampleRate;
			m_audio->sample_fmt = AV_SAMPLE_FMT_S16;
			m_audio->time_base = {1, movie.audioSampleRate};
			if (m_av.avcodec_open2(m_audio, audioCodec, nullptr) < 0 ||
			    m_av.avcodec_parameters_from_context(m_audioStream->codecpar, m_audio) < 0)
				return Refuse(text, "the PCM encoder refuses the settings");
			m_audioStream->time_base = m_audio->time_base;
		}

		// Both streams must exist by now, as the header describes them.
		int result = m_av.avformat_write_header(m_format, nullptr);
		if (result < 0)
			return Refuse(text, ErrorText(m_av, "header", result));
		// Pictures and sound interleaved by time, so a reader never holds much of either.
		const size_t audioFrames = movie.audioChannels > 0 ? movie.audio.size() / movie.audioChannels : 0;
		size_t audioDone = 0;
		for (size_t picture = 0; picture < movie.pictures.size(); ++picture)
		{
			if (!SendPicture(movie, picture, text))
				return false;
			// The sound due by the end of this picture. At 48000 Hz and 25 pictures a second the
			// first reaches 1920, sent as 1024 and 896. Computing from the start keeps rounding
			// from adding up: 44100 Hz at 24 gives 1837, then 3675.
			const size_t audioUntil = std::min(audioFrames, (picture + 1) * static_cast<size_t>(movie.audioSampleRate) /
			                                                    static_cast<size_t>(movie.framesPerSecond));
			while (audioDone < audioUntil)
			{
				const size_t take = std::min<size_t>(kAudioChunkFrames, audioUntil - audioDone);
				if (!SendAudio(movie, audioDone, take, text))
					return false;
				audioDone += take;
			}
		}
		// Sound that lasts longer than the pictures follows after them.
		while (audioDone < audioFrames)
		{
			const size_t take = std::min<size_t>(kAudioChunkFrames, audioFrames - audioDone);
			if (!SendAudio(movie, audioDone, take, text))
				return false;
			audioDone += take;
		}
		// The encoders may hold packets back; a null frame makes them give these out, which has to
		// happen before the trailer.
		if (!Drain(m_video, m_videoStream, nullptr, text) ||
		    (m_audio != nullptr && !Drain(m_audio, m_audioStream, nullptr, text)))
			return false;
		result = m_av.av_write_trailer(m_format);
		if (result < 0)
			return Refuse(text, ErrorText(m_av, "trailer", result));
		m_out.bytes.resize(std::max(m_out.bytes.size(), m_out.position));
		return true;
	}

private:
	bool Refuse(std::string& text, std::string why)
	{
		text = std::move(why);
		return false;
	}

	bool SendPicture(const SMovieToWrite& movie, size_t index, std::string& text)
	{
		m_frame->format = AV_PIX_FMT_YUV420P;
		m_frame->width = movie.width;
		m_frame->height = movie.height;
		// A fresh buffer for each picture, since the encoder may still refer to the one before.
		// The format and size set above decide how much is allocated.
		if (m_av.av_frame_get_buffer(m_frame, 0) < 0)
			return Refuse(text, "no memory for a picture");
		const uint8_t* source = movie.pictures[index].data();
		const int chromaWidth = movie.width / 2;
		const int chromaHeight = movie.height / 2;
		// The source holds its planes as Y, Cr, Cb, whereas the frame wants Cb in data[1] and Cr
		// in data[2], so the two are swapped in the copy. At 640 x 480 Cr starts at byte 307200
		// and Cb at 384000.
		const uint8_t* cr = source + static_cast<size_t>(movie.width) * movie.height;
		const uint8_t* cb = cr + static_cast<size_t>(chromaWidth) * chromaHeight;
		for (int row = 0; row < movie.height; ++row)
			std::memcpy(m_frame->data[0] + static_cast<ptrdiff_t>(row) * m_frame->linesize[0],
			            source + static_cast<size_t>(row) * movie.width, static_cast<size_t>(movie.width));
		for (int row = 0; row < chromaHeight; ++row)
		{
			std::memcpy(m_frame->data[1] + static_cast<ptrdiff_t>(row) * m_frame->linesize[1],
			            cb + static_cast<size_t>(row) * chromaWidth, static_cast<size_t>(chromaWidth));
			std::memcpy(m_frame->data[2] + static_cast<ptrdiff_t>(row) * m_frame->linesize[2],
			            cr + static_cast<size_t>(row) * chromaWidth, static_cast<size_t>(chromaWidth));
		}
		m_frame->pts = static_cast<int64_t>(index);
		const bool sent = Drain(m_video, m_videoStream, m_frame, text);
		// Also resets the frame's fields, so pictures and sound can take turns with the one frame.
		m_av.av_frame_unref(m_frame);
		return sent;
	}

	// `first` and `count` are in sample frames; multiplied by the channels they index the
	// interleaved floats.
	bool SendAudio(const SMovieToWrite& movie, size_t first, size_t count, std::string& text)
	{
		const int channels = movie.audioChannels;
		m_frame->format = AV_SAMPLE_FMT_S16;
		m_frame->sample_rate = movie.audioSampleRate;
		m_frame->nb_samples = static_cast<int>(count);
		m_av.av_channel_layout_default(&m_frame->ch_layout, channels);
		if (m_av.av_frame_get_buffer(m_frame, 0) < 0)
			return Refuse(text, "no memory for the sound");
		auto* out = reinterpret_cast<int16_t*>(m_frame->data[0]);
		for (size_t sample = 0; sample < count * channels; ++sample)
		{
			// Clamped first, because converting a float outside the range of int16_t is undefined.
			// 0.5 becomes 16383 and -1 becomes -32767.
			const float value = std::clamp(movie.audio[first * channels + sample], -1.0f, 1.0f);
			out[sample] = static_cast<int16_t>(value * 32767.0f);
		}
		// The sound's time base is one tick per sample frame, so the index of the first one is the
		// timestamp.
		m_frame->pts = static_cast<int64_t>(first);
		const bool sent = Drain(m_audio, m_audioStream, m_frame, text);
		m_av.av_frame_unref(m_frame);
		return sent;
	}

	// Sends a frame (null: the end) and writes every packet the encoder has ready.
	bool Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string& text)
	{
		// The loop below empties the encoder before returning, so it has room for the next frame
		// sent.
		int result = m_av.avcodec_send_frame(codec, frame);
		if (result < 0)
			return Refuse(text, ErrorText(m_av, "encoding", result));
		for (;;)
		{
			result = m_av.avcodec_receive_packet(codec, m_packet);
			if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
				return true;
			if (result < 0)
				return Refuse(text, ErrorText(m_av, "encoding", result));
			// From the codec's ticks to the muxer's: picture 3 at 25 a second is 120 ms, or 120
			// where the stream counts milliseconds.
			m_av.av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
			m_packet->stream_index = stream->index;
			// Takes over the packet's contents and leaves it blank, so no unref is needed before
			// the next round. It may hold packets back to order the two streams by time.
			result = m_av.av_interleaved_write_frame(m_format, m_packet);
			if (result < 0)
				return Refuse(text, ErrorText(m_av, "writing", result));
		}
	}

	const SFfmpegFunctions& m_av;
	// m_io keeps a pointer to this member as its callbacks' `opaque`.
	SVectorOutput m_out;
	AVIOContext* m_io = nullptr;
	AVFormatContext* m_format = nullptr;
	AVCodecContext* m_video = nullptr;
	AVCodecContext* m_audio = nullptr;
	// Both streams belong to m_format and are not freed on their own.
	AVStream* m_videoStream = nullptr;
	AVStream* m_audioStream = nullptr;
	AVPacket* m_packet = nullptr;
	AVFrame* m_frame = nullptr;
};

} // namespace
} // namespace MovieDecoderDetail

std::unique_ptr<IMovieDecoder> OpenMovieFile(const std::string& path, DecodeError& error, std::string& text)
{
	IFileSystem& system = SystemFileSystem();
	int file = kInvalidFile;
	FileError result = system.Open(path.c_str(), FileOpenOptions{}, file);
	uint64_t size = 0;
	// Without a size there is no CFileBytes to own the file yet, so it is closed here; `result`
	// then carries the failure to the check below.
	if (result == FileError::None && (result = system.GetSize(file, size)) != FileError::None)
		system.Close(file);
	if (result != FileError::None)
	{
		error = DecodeError::Source;
		text = std::string("cannot open the file (") +
		       (result == FileError::AccessDenied ? "not a regular file or not readable" : GetFileErrorName(result)) +
		       ")";
		return nullptr;
	}
	// From here the file belongs to the CFileBytes, which closes it even when the movie cannot be
	// opened.
	return MovieDecoderDetail::OpenBytes(
	    std::make_unique<MovieDecoderDetail::CFileBytes>(system, file, static_cast<int64_t>(size)), error, text);
}

// The memory is read in place for as long as the decoder lives, so the caller must keep it until
// then.
std::unique_ptr<IMovieDecoder> OpenMovieMemory(std::span<const uint8_t> bytes, DecodeError& error, std::string& text)
{
	return MovieDecoderDetail::OpenBytes(std::make_unique<MovieDecoderDetail::CMemoryBytes>(bytes), error, text);
}

bool EncodeMovie(const SMovieToWrite& movie, std::vector<uint8_t>& bytes, std::string& text)
{
	const SFfmpegFunctions* av = Ffmpeg();
	if (av == nullptr)
	{
		text = FfmpegLoadError();
		return false;
	}
	// The old contents go once FFmpeg is known to be there; without it the caller's vector is left
	// as it was.
	bytes.clear();
	MovieDecoderDetail::CMovieEncoder encoder(*av, bytes);
	return encoder.Encode(movie, text);
}

} // namespace Host
