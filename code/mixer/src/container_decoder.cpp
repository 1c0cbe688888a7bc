// Container streams: FFmpeg's decoder (host/ffmpeg_decoder.h) reading through the aligned reader, so through the
// game's file callbacks. A failed read gives back the callbacks' own result.
#include <memory>

#include "core/log_once.h"
#include "host/ffmpeg_decoder.h"
#include "stream_decoder.h"

namespace Mix
{

namespace
{

// The aligned reader as FFmpeg's byte source; keeps the result of the last read that failed.
class CReaderSource final : public Host::IDecodeSource
{
public:
	explicit CReaderSource(std::unique_ptr<CAlignedFileReader> reader) : m_reader(std::move(reader)) {}

	// A read that ends in FileEof still counts as a success, with `got` saying how much arrived,
	// so running out of data is not kept as a failure.
	bool Read(uint8_t* buffer, uint32_t size, uint32_t& got) override
	{
		const AudioResult result = m_reader->Read(buffer, size, got);
		if (result != AudioResult::Ok && result != AudioResult::FileEof)
		{
			// Read can only answer true or false, so the exact result is kept here for ResultOf to
			// return when the decoder reports a Source error.
			m_failure = result;
			return false;
		}
		return true;
	}
	void Seek(uint64_t position) override { m_reader->Seek(position); }
	uint64_t Tell() const override { return m_reader->Tell(); }
	uint64_t GetSize() const override { return m_reader->GetSize(); }

	// Ok until a read has failed; a later good read does not clear it.
	AudioResult GetFailure() const { return m_failure; }

private:
	std::unique_ptr<CAlignedFileReader> m_reader;
	AudioResult m_failure = AudioResult::Ok;
};

// Turns the decoder's error into an audio result. Only a Source error looks at the reader's own
// result; the return after the switch catches values outside the enumerators.
AudioResult ResultOf(Host::DecodeError error, const CReaderSource& source)
{
	switch (error)
	{
	case Host::DecodeError::None:
		return AudioResult::Ok;
	case Host::DecodeError::OutOfMemory:
		return AudioResult::OutOfMemory;
	case Host::DecodeError::Format:
		return AudioResult::Format;
	case Host::DecodeError::Read:
		return AudioResult::FileBad;
	case Host::DecodeError::Source:
		return source.GetFailure();
	case Host::DecodeError::Unavailable:
		// The caller gets the same Format result as for unrecognised bytes, so the log line is
		// what tells the two apart.
		Core::LogOnce(Core::LogChannel::Sound, "ffmpeg", Core::LogLevel::Warning,
		              "container sounds: not available (%s)", Host::GetFfmpegUnavailableReason());
		return AudioResult::Format;
	}
	return AudioResult::Format;
}

class CContainerDecoder final : public IStreamDecoder
{
public:
	CContainerDecoder(std::unique_ptr<CReaderSource> source, std::unique_ptr<Host::IAudioDecoder> decoder)
	    : m_source(std::move(source)), m_decoder(std::move(decoder))
	{
	}

	int Decode(float* output, int maxFrames) override { return m_decoder->Decode(output, maxFrames); }
	bool Seek(uint64_t frame) override { return m_decoder->Seek(frame); }
	void Reserve(uint64_t maxFrames) override { m_decoder->Reserve(maxFrames); }
	int GetChannels() const override { return m_decoder->GetChannels(); }
	int GetSampleRate() const override { return m_decoder->GetSampleRate(); }
	uint64_t GetTotalFrames() const override { return m_decoder->GetTotalFrames(); }
	// Worked out afresh on each call from the decoder's error and the source's kept failure, so
	// the source has to live as long as this object.
	AudioResult GetLastResult() const override { return ResultOf(m_decoder->GetError(), *m_source); }

private:
	// The decoder reads the source, so it is made after it and destroyed before it.
	std::unique_ptr<CReaderSource> m_source;
	std::unique_ptr<Host::IAudioDecoder> m_decoder;
};

} // namespace

// Takes over the reader and sets `result` on success and on failure alike. When null is returned,
// the source and the reader inside it are destroyed here.
std::unique_ptr<IStreamDecoder> OpenContainerDecoder(std::unique_ptr<CAlignedFileReader> reader, AudioResult& result)
{
	// On the heap, so that the address handed to the FFmpeg decoder stays the same when ownership
	// moves into CContainerDecoder.
	auto source = std::make_unique<CReaderSource>(std::move(reader));
	Host::DecodeError error = Host::DecodeError::None;
	std::unique_ptr<Host::IAudioDecoder> decoder = Host::OpenFfmpegDecoder(*source, kMaxSoundChannels, error);
	// Has to come before the move below, which leaves `source` empty.
	result = ResultOf(error, *source);
	if (decoder == nullptr)
		return nullptr;
	return std::make_unique<CContainerDecoder>(std::move(source), std::move(decoder));
}

} // namespace Mix
