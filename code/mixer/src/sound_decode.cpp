// Whole sounds decoded from memory: the bytes are served through file callbacks of our own to the same decoders
// that streams use.
#include "mixer/sound_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "stream_decoder.h"

namespace Mix
{

namespace
{

// Decodes a whole sound held in memory into one vector of float samples. The callbacks serve the
// caller's bytes through a small cursor object, whose address travels first as the user pointer
// and then as the file handle, so the container decoder reads memory as it would a file.
// DecodeSoundFile pulls blocks until the decoder reports the end, and fills the output only once
// all of them have succeeded.
struct SMemoryFile
{
	std::span<const uint8_t> bytes;
	uint32_t position = 0;
};

AudioResult OpenMemory(const char*, uint32_t& fileSize, void*& handle, void* user)
{
	auto* file = static_cast<SMemoryFile*>(user);
	fileSize = static_cast<uint32_t>(file->bytes.size());
	handle = file;
	return AudioResult::Ok;
}

AudioResult CloseMemory(void*, void*) { return AudioResult::Ok; }

AudioResult ReadMemory(void* handle, void* buffer, uint32_t size, uint32_t& bytesRead, void*)
{
	auto* file = static_cast<SMemoryFile*>(handle);
	// With 10 bytes and the position at 8, a read of 8 copies 2 and returns FileEof. A read ending
	// exactly on the last byte still returns Ok; the next one copies nothing and returns FileEof.
	const size_t left = file->bytes.size() - std::min<size_t>(file->position, file->bytes.size());
	bytesRead = static_cast<uint32_t>(std::min<size_t>(size, left));
	if (bytesRead > 0)
		std::memcpy(buffer, file->bytes.data() + file->position, bytesRead);
	file->position += bytesRead;
	return bytesRead < size ? AudioResult::FileEof : AudioResult::Ok;
}

AudioResult SeekMemory(void* handle, uint32_t position, void*)
{
	auto* file = static_cast<SMemoryFile*>(handle);
	if (position > file->bytes.size())
		return AudioResult::FileEof;
	file->position = position;
	return AudioResult::Ok;
}

} // namespace

AudioResult DecodeSoundFile(std::span<const uint8_t> bytes, SDecodedSound& out)
{
	out = SDecodedSound{};
	// Sizes and positions are 32-bit in the callbacks, so a larger span could not be described to
	// the reader.
	if (bytes.empty() || bytes.size() > UINT32_MAX)
		return AudioResult::Format;
	// The callbacks keep a pointer to this object, so it has to outlive the reader and the decoder
	// that takes the reader over.
	SMemoryFile file{bytes, 0};
	AudioFileCallbacks callbacks;
	callbacks.open = &OpenMemory;
	callbacks.close = &CloseMemory;
	callbacks.read = &ReadMemory;
	callbacks.seek = &SeekMemory;
	callbacks.user = &file;
	auto reader = std::make_unique<CAlignedFileReader>(callbacks, 1);
	AudioResult result = reader->Open("memory");
	if (result != AudioResult::Ok)
		return result;
	std::unique_ptr<IStreamDecoder> decoder = OpenContainerDecoder(std::move(reader), result);
	if (decoder == nullptr)
		return result == AudioResult::Ok ? AudioResult::Format : result;
	const int channels = decoder->GetChannels();
	constexpr int kBlockFrames = 4096;
	std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels));
	std::vector<float> samples;
	for (;;)
	{
		const int frames = decoder->Decode(block.data(), kBlockFrames);
		if (frames < 0)
			return decoder->GetLastResult() == AudioResult::Ok ? AudioResult::Format : decoder->GetLastResult();
		if (frames == 0)
			break;
		const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
		// Tested before the insert, so the vector never grows past the limit; `out` is still empty
		// here, as on the other failures.
		if (samples.size() + count > kMaxDecodedSamples)
			return AudioResult::OutOfMemory;
		samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
	}
	if (samples.empty())
		return AudioResult::Format;
	out.samples = std::move(samples);
	out.channels = channels;
	out.sampleRate = decoder->GetSampleRate();
	return AudioResult::Ok;
}

} // namespace Mix
