// Data buffers: named fixed-size byte buffers that scripts fill and read word by word, and save to or load from
// files under the user folder. The song frame records each frame's pad state into the buffer named `replay` and
// plays it back from there (pad_record.h).
//
// A table holds at most kMaxDataBuffers buffers in creation order, never freed; a buffer is found by name from
// the first, so a second buffer of an existing name is made but never found. Access rule: a put of n bytes needs
// cursor + n < capacity, a get of n bytes cursor + n < length (strictly below: the last n bytes before the limit are
// never used, so a file's last word is never read back); on success the cursor moves by n. Words are 32-bit
// little-endian. A text field has a fixed size n: a put writes the text's low bytes into n zero-filled bytes and is
// refused when the text needs n or more bytes (the field keeps a terminator); a get widens n bytes.
//
// Buffer files hold the bytes alone, no header. Their names come from scripts, so they are checked: a name is made
// of letters, digits, '_', '-' and '.', with '\' or '/' between components, no empty or ".." component and no
// leading separator; it is resolved under the user folder only. A refused name is logged and the call answers
// false. Main thread only; file transfers are synchronous.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"

namespace Host
{
class IFileSystem;
}

namespace Game
{

using Crc::literals::operator""_crc;

inline constexpr int kMaxDataBuffers = 32;
// The buffer the song frame records into and replays from.
inline constexpr uint32_t kReplayBufferName = "replay"_crc;

class CDataBuffer
{
public:
	CDataBuffer(uint32_t name, uint32_t capacity);

	uint32_t GetName() const { return m_name; }
	uint32_t GetCapacity() const { return static_cast<uint32_t>(m_storage.size()); }
	uint32_t GetLength() const { return m_length; }
	uint32_t GetCursor() const { return m_cursor; }
	void Rewind() { m_cursor = 0; }

	bool PutWord(uint32_t word);
	bool GetWord(uint32_t& word);
	bool PutFloat(float value);
	bool GetFloat(float& value);
	// Low bytes of each character into `bytes` zero-filled bytes; refused when the text needs `bytes` or more.
	bool PutText(std::u16string_view text, uint32_t bytes);
	bool GetText(uint32_t bytes, std::u16string& text);

	// Bytes 0 .. cursor, what a save writes.
	std::span<const uint8_t> Written() const { return {m_storage.data(), m_cursor}; }
	// Replaces the contents with the first `capacity` bytes of `bytes`: length = that count, cursor 0.
	void Load(std::span<const uint8_t> bytes);

private:
	// Whether `bytes` more from the cursor stay strictly below `limit`.
	bool Fits(uint32_t bytes, uint32_t limit) const;

	uint32_t m_name;
	uint32_t m_length;
	uint32_t m_cursor = 0;
	std::vector<uint8_t> m_storage;
};

class CDataBufferTable
{
public:
	// Null when kMaxDataBuffers exist already (or the size is 0).
	CDataBuffer* Allocate(uint32_t name, uint32_t kilobytes);
	// The first buffer of that name; null when there is none.
	CDataBuffer* Find(uint32_t name);
	int GetCount() const { return static_cast<int>(m_buffers.size()); }

private:
	std::vector<std::unique_ptr<CDataBuffer>> m_buffers;
};

// Buffer files, by names relative to the user folder ('/' separators).
class IBufferFiles
{
public:
	virtual ~IBufferFiles() = default;
	virtual bool Exists(const std::string& name) = 0;
	virtual bool MakeFolder(const std::string& name) = 0;
	// Whole-file replace: a temporary file, flushed, renamed over the name.
	virtual bool Save(const std::string& name, std::span<const uint8_t> bytes) = 0;
	// At most `limit` bytes from the start; the file's whole size in `size`. Nothing when it cannot be opened.
	virtual std::optional<std::vector<uint8_t>> Load(const std::string& name, uint32_t limit, uint64_t& size) = 0;
	// Removes the temporary file that a Save of the name stopped halfway (a killed process) left; true when there
	// was one. Files that a save writes in one piece leave none.
	virtual bool RemoveLeftover(const std::string&) { return false; }
	// Why the last MakeFolder or Save failed, in the system's words ("no space left on device"); empty when no
	// reason is known.
	virtual std::string LastFailure() const { return {}; }
};

// Buffer files in a folder of a file system (the user folder).
class CFolderBufferFiles final : public IBufferFiles
{
public:
	CFolderBufferFiles(Host::IFileSystem& system, std::string folder);
	bool Exists(const std::string& name) override;
	bool MakeFolder(const std::string& name) override;
	bool Save(const std::string& name, std::span<const uint8_t> bytes) override;
	std::optional<std::vector<uint8_t>> Load(const std::string& name, uint32_t limit, uint64_t& size) override;
	bool RemoveLeftover(const std::string& name) override;
	std::string LastFailure() const override { return m_failure; }

private:
	std::string Path(const std::string& name) const;
	// Keeps the reason of a failed call (the file layer's name of the error when the system left no errno).
	bool Fail(const char* errorName, int code);

	Host::IFileSystem& m_system;
	std::string m_folder;
	std::string m_failure;
};

// A script's file name made safe: '\' turned into '/'; nothing for a name outside the rule above.
std::optional<std::string> SafeBufferFileName(std::string_view name);
// "buffers/<prefix><number as three digits>.rep"; nothing when the prefix is no single safe component.
std::optional<std::string> BufferFileName(std::string_view prefix, int number);

// The file operations of the script functions. WriteDataBuffer saves bytes 0 .. cursor to the first free number
// (making the folder "buffers" when missing); ReadDataBuffer loads at most the capacity (length = bytes loaded,
// cursor 0) and is false when the file cannot be opened; GetBufferFileCount is the first missing number from 000,
// nothing when 000 is missing. Each removes what a save killed halfway left of the file it reads or of the first
// free number (where a write of the prefix would have gone).
bool WriteBufferFile(IBufferFiles& files, const CDataBuffer& buffer, std::string_view prefix);
bool ReadBufferFile(IBufferFiles& files, CDataBuffer& buffer, std::string_view name);
std::optional<int> CountBufferFiles(IBufferFiles& files, std::string_view prefix);

} // namespace Game
