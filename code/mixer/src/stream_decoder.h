// Stream decoding for the mixer: the game's file callbacks read at aligned positions, and the decoders that turn a
// stream's bytes into interleaved float frames (16-bit PCM as it stands, anything else through FFmpeg's decoder in
// host/ffmpeg_decoder.h).
//
// Used by one thread at a time: the calls' side under the mixer's lock, or the opening thread while it opens a stream
// (stream_opener.h), which hands the reader and decoder over before the calls' side uses them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/audio.h"

namespace Mix
{

// Reads a file through the callbacks: every seek lands on a multiple of the block alignment and every read asks
// for whole blocks, which are cached, so the callbacks see the access pattern of a sector device.
class CAlignedFileReader
{
public:
	static constexpr uint32_t kBlocksPerRead = 8;

	CAlignedFileReader(const AudioFileCallbacks& callbacks, uint32_t blockAlign);
	~CAlignedFileReader();
	CAlignedFileReader(const CAlignedFileReader&) = delete;
	CAlignedFileReader& operator=(const CAlignedFileReader&) = delete;

	AudioResult Open(const char* name);
	// Copies up to `size` bytes from the read position: Ok with all of them, FileEof with those before the end
	// (possibly none), or the callbacks' failure with none.
	AudioResult Read(void* output, uint32_t size, uint32_t& got);
	// Positions past the end clamp to it.
	void Seek(uint64_t position);
	uint64_t Tell() const { return m_position; }
	uint32_t GetSize() const { return m_size; }

private:
	AudioResult Fill(uint64_t position);

	AudioFileCallbacks m_callbacks;
	uint32_t m_blockAlign;
	void* m_handle = nullptr;
	bool m_open = false;
	uint32_t m_size = 0;
	uint64_t m_position = 0;
	std::vector<uint8_t> m_cache;
	uint64_t m_cacheStart = 0;
	uint32_t m_cacheBytes = 0;
};

class IStreamDecoder
{
public:
	virtual ~IStreamDecoder() = default;
	// Up to `maxFrames` frames: the count (0 at the end of the stream), or -1 on a failure whose result
	// GetLastResult gives.
	virtual int Decode(float* output, int maxFrames) = 0;
	// Back to frame `frame` (0: the start). False on a failure.
	virtual bool Seek(uint64_t frame) = 0;
	// Makes room for Decodes of up to `maxFrames` frames, so that none of them allocates.
	virtual void Reserve(uint64_t maxFrames) = 0;
	virtual int GetChannels() const = 0;
	virtual int GetSampleRate() const = 0;
	// 0 when the stream does not say.
	virtual uint64_t GetTotalFrames() const = 0;
	virtual AudioResult GetLastResult() const = 0;
};

std::unique_ptr<IStreamDecoder> OpenPcm16Decoder(std::unique_ptr<CAlignedFileReader> reader, int channels,
                                                 int sampleRate, AudioResult& result);
std::unique_ptr<IStreamDecoder> OpenContainerDecoder(std::unique_ptr<CAlignedFileReader> reader, AudioResult& result);

} // namespace Mix
