// The aligned file reader and the 16-bit PCM decoder.
#include <algorithm>
#include <cstring>
#include <span>

#include "core/byte_reader.h"
#include "stream_decoder.h"

namespace Mix
{

// Turns reads of any size and position into block-aligned callback reads, and decodes raw 16-bit
// PCM on top of them. Seek only moves the read position; Read copies from the cache and calls Fill
// when the position lies outside it, so the callbacks are not touched until bytes are needed. The
// PCM decoder owns its reader and maps frames to byte positions by the channel count. Open must
// succeed before the first Read.
CAlignedFileReader::CAlignedFileReader(const AudioFileCallbacks& callbacks, uint32_t blockAlign)
    : m_callbacks(callbacks), m_blockAlign(blockAlign == 0 ? 1 : blockAlign)
{
}

CAlignedFileReader::~CAlignedFileReader()
{
	// A handle is closed only if its open succeeded.
	if (m_open && m_callbacks.close != nullptr)
		m_callbacks.close(m_handle, m_callbacks.user);
}

AudioResult CAlignedFileReader::Open(const char* name)
{
	if (m_callbacks.open == nullptr || m_callbacks.read == nullptr || m_callbacks.seek == nullptr)
		return AudioResult::FileBad;
	const AudioResult result = m_callbacks.open(name, m_size, m_handle, m_callbacks.user);
	// Callers see just two failures from the open callback: an ejected disk as it is, and
	// everything else as a missing file.
	if (result != AudioResult::Ok)
		return result == AudioResult::FileDiskEjected ? result : AudioResult::FileNotFound;
	m_open = true;
	// A read callback may fill whole blocks past the end of the file, so the cache is whole blocks and one more.
	m_cache.resize(static_cast<size_t>(m_blockAlign) * (kBlocksPerRead + 1));
	return AudioResult::Ok;
}

AudioResult CAlignedFileReader::Fill(uint64_t position)
{
	// With blocks of 2048 bytes, position 5000 rounds down to 4096 and the read below asks for
	// 16384 bytes from there. The constructor turns an alignment of 0 into 1, so the remainder is
	// always defined.
	const uint64_t aligned = position - position % m_blockAlign;
	m_cacheStart = aligned;
	// Emptied before the callbacks run: if either fails, the old bytes are not taken for those at
	// the new start, and the next Read fills again.
	m_cacheBytes = 0;
	AudioResult result = m_callbacks.seek(m_handle, static_cast<uint32_t>(aligned), m_callbacks.user);
	if (result != AudioResult::Ok)
		return result;
	uint32_t got = 0;
	result = m_callbacks.read(m_handle, m_cache.data(), m_blockAlign * kBlocksPerRead, got, m_callbacks.user);
	if (result != AudioResult::Ok && result != AudioResult::FileEof)
		return result;
	// A callback that reports more than it was asked for is held to the request, which keeps the
	// cached range inside the buffer.
	m_cacheBytes = std::min<uint32_t>(got, m_blockAlign * kBlocksPerRead);
	return result;
}

AudioResult CAlignedFileReader::Read(void* output, uint32_t size, uint32_t& got)
{
	got = 0;
	auto* out = static_cast<uint8_t*>(output);
	while (got < size)
	{
		if (m_position >= m_size)
			return AudioResult::FileEof;
		// An empty cache fails this test for every position, so the first Read always fills.
		if (m_position < m_cacheStart || m_position >= m_cacheStart + m_cacheBytes)
		{
			const AudioResult filled = Fill(m_position);
			if (filled != AudioResult::Ok && filled != AudioResult::FileEof)
			{
				got = 0;
				return filled;
			}
			if (m_position >= m_cacheStart + m_cacheBytes)
				return AudioResult::FileEof; // the file is shorter than its open said
		}
		const uint64_t inCache = m_cacheStart + m_cacheBytes - m_position;
		// A request that spans the end of the cache is served in pieces, with a new Fill for each
		// further stretch.
		const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(inCache, size - got));
		std::memcpy(out + got, m_cache.data() + (m_position - m_cacheStart), take);
		got += take;
		m_position += take;
	}
	return AudioResult::Ok;
}

void CAlignedFileReader::Seek(uint64_t position) { m_position = std::min<uint64_t>(position, m_size); }

namespace
{

class CPcm16Decoder final : public IStreamDecoder
{
public:
	CPcm16Decoder(std::unique_ptr<CAlignedFileReader> reader, int channels, int sampleRate)
	    : m_reader(std::move(reader)), m_channels(channels), m_rate(sampleRate)
	{
	}

	int Decode(float* output, int maxFrames) override
	{
		const uint32_t frameBytes = static_cast<uint32_t>(m_channels) * 2;
		m_bytes.resize(static_cast<size_t>(maxFrames) * frameBytes);
		uint32_t got = 0;
		const AudioResult result = m_reader->Read(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()), got);
		if (result != AudioResult::Ok && result != AudioResult::FileEof)
		{
			m_last = result;
			return -1;
		}
		// Only whole frames count: 10 bytes of stereo give 2 frames, and the last 2 bytes are
		// dropped. At the end of the file nothing is read, and the 0 returned tells the caller so.
		const uint32_t frames = got / frameBytes;
		Core::CByteReader samples(std::span<const uint8_t>(m_bytes.data(), static_cast<size_t>(frames) * frameBytes));
		// Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
		for (uint32_t i = 0; i < frames * static_cast<uint32_t>(m_channels); ++i)
			output[i] = static_cast<float>(static_cast<int16_t>(samples.ReadU16LE())) / 32768.0f;
		return static_cast<int>(frames);
	}

	bool Seek(uint64_t frame) override
	{
		// The reader clamps a position past the end, so such a seek succeeds too and the next
		// Decode returns 0.
		m_reader->Seek(frame * static_cast<uint64_t>(m_channels) * 2);
		return true;
	}

	void Reserve(uint64_t maxFrames) override
	{
		// Decode resizes this buffer to its request, which stays free of allocation up to the size
		// reserved here.
		m_bytes.reserve(static_cast<size_t>(maxFrames) * static_cast<size_t>(m_channels) * 2);
	}

	int GetChannels() const override { return m_channels; }
	int GetSampleRate() const override { return m_rate; }
	uint64_t GetTotalFrames() const override { return m_reader->GetSize() / (static_cast<uint32_t>(m_channels) * 2); }
	AudioResult GetLastResult() const override { return m_last; }

private:
	std::unique_ptr<CAlignedFileReader> m_reader;
	int m_channels;
	int m_rate;
	std::vector<uint8_t> m_bytes;
	AudioResult m_last = AudioResult::Ok;
};

} // namespace

std::unique_ptr<IStreamDecoder> OpenPcm16Decoder(std::unique_ptr<CAlignedFileReader> reader, int channels,
                                                 int sampleRate, AudioResult& result)
{
	// At least one channel is required because the decoder divides by the frame size. On a refusal
	// the reader is destroyed with the parameter, which closes its file.
	if (channels < 1 || channels > kMaxSoundChannels || sampleRate < 1)
	{
		result = AudioResult::InvalidParam;
		return nullptr;
	}
	result = AudioResult::Ok;
	return std::make_unique<CPcm16Decoder>(std::move(reader), channels, sampleRate);
}

} // namespace Mix
