// Stream sets: a bank of sub-sounds ("<name>.fsb.xen") with its big-endian index ("<name>.dat.xen"), opened with a
// fixed number of stream records that voices take to play the set's streams.
//
// Our bank: "ZSB1", the sub-sound count, then per sub-sound its offset and length in the bank (big-endian u32),
// then the payloads (each a file the stream decoder recognises by its contents: WAV with 16-bit PCM or IMA ADPCM,
// Ogg Vorbis). The index: entry count, bank length, then 20 bytes per stream (name checksum, sub-sound, 0,
// frequency, 0). A set whose index and bank disagree on the count opens as failed.
//
// Main thread only; the stream file callbacks read the bank under the set's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/sfx.h"
#include "core/thread.h"

namespace File
{
class CFileDevice;
}

namespace Sfx
{

inline constexpr uint32_t kBankMagic = 0x5A534231; // "ZSB1"

struct CStreamSet
{
	int index = 0;
	std::vector<CStreamIndexEntry> entries; // sorted by id
	std::unique_ptr<IStreamFile> bankFile;
	std::unique_ptr<Sys::CCriticalSection> bankLock;
	uint32_t bankLength = 0;
	std::vector<CStreamRecord> records;
	std::vector<CStreamFileRecord> fileRecords; // what the file callbacks see, one per record
	struct SubSound
	{
		uint32_t offset = 0;
		uint32_t length = 0;
	};
	std::vector<SubSound> subSounds;
	bool bankReadable = false; // the bank's header was read and its table lies inside the bank
	bool checked = false;
	bool failed = false;
};

// The file layer's open flags of a device code: codes 3xx and 4xx open at 512, 5xx at 768, 6xx at 1024, any other
// at 256.
uint32_t GetStreamDeviceFlags(int device);

// Reads the big-endian index. False (out untouched) when it is shorter than its count says.
bool ParseStreamIndex(std::span<const uint8_t> bytes, uint32_t& bankLength, std::vector<CStreamIndexEntry>& out);
// Reads the bank's header and sub-sound table. False when the magic is wrong or an entry lies outside `bankLength`.
bool ParseBankHeader(std::span<const uint8_t> header, uint32_t bankLength, std::vector<CStreamSet::SubSound>& out);

// Stream sets from the file layer's device.
class CDeviceStreamSetFiles final : public IStreamSetFiles
{
public:
	explicit CDeviceStreamSetFiles(File::CFileDevice& device) : m_device(device) {}
	bool Exists(const char* name, uint32_t flags) override;
	std::unique_ptr<IStreamFile> Open(const char* name, uint32_t flags) override;

private:
	File::CFileDevice& m_device;
};

} // namespace Sfx
