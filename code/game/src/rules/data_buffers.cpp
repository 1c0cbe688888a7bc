/*
 * Moves raw bytes between fixed-size in-memory buffers and numbered files in the "buffers" folder.
 * A buffer has one cursor shared by reads and writes: each successful put or get moves it on by
 * the field's full width, and a refused one leaves it alone, so fields must be read in the order
 * and widths they were written. The file functions at the end build or check a name first, then go
 * through IBufferFiles, whose folder-backed version writes to a temporary name and renames it when
 * complete. Failures come back as false, null or an empty optional.
 */
#include "game/rules/data_buffers.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/log.h"
#include "host/files.h"

namespace Game
{

namespace
{

constexpr char kBufferFolder[] = "buffers";
constexpr int kMaxFileNumber = 999;

bool IsSafeCharacter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
	       c == '.';
}

} // namespace

// The readable length starts at the full capacity, so a buffer that was never loaded can still be
// read across its whole storage; Load later narrows it to what arrived.
CDataBuffer::CDataBuffer(uint32_t name, uint32_t capacity) : m_name(name), m_length(capacity), m_storage(capacity) {}

// The sum is made in 64 bits because a large byte count added to the cursor could wrap in 32 bits
// and pass the test.
bool CDataBuffer::Fits(uint32_t bytes, uint32_t limit) const { return static_cast<uint64_t>(m_cursor) + bytes < limit; }

bool CDataBuffer::PutWord(uint32_t word)
{
	if (!Fits(4, GetCapacity()))
		return false;
	// Low byte first, whatever the host's byte order: 0x11223344 is stored as 44 33 22 11, which
	// ReadU32LE in GetWord turns back into the same word.
	for (int i = 0; i < 4; ++i)
		m_storage[m_cursor + i] = static_cast<uint8_t>(word >> (8 * i));
	m_cursor += 4;
	return true;
}

// Reads are bounded by the loaded length, not the capacity, so bytes beyond a short file are not
// returned. On failure the output and the cursor keep their values.
bool CDataBuffer::GetWord(uint32_t& word)
{
	Core::CByteReader reader(std::span<const uint8_t>(m_storage.data(), m_length));
	if (!Fits(4, m_length) || !reader.Seek(m_cursor) || !reader.Has(4))
		return false;
	word = reader.ReadU32LE();
	m_cursor += 4;
	return true;
}

// The float's bit pattern travels as a word, so GetFloat restores exactly the same value, with no
// rounding.
bool CDataBuffer::PutFloat(float value) { return PutWord(std::bit_cast<uint32_t>(value)); }

bool CDataBuffer::GetFloat(float& value)
{
	uint32_t word = 0;
	if (!GetWord(word))
		return false;
	value = std::bit_cast<float>(word);
	return true;
}

// Writes a fixed-width field whatever the text's length. The text must be shorter than the field,
// so at least one zero byte ends it: a field of 8 takes up to 7 characters.
bool CDataBuffer::PutText(std::u16string_view text, uint32_t bytes)
{
	if (text.size() >= bytes || !Fits(bytes, GetCapacity()))
		return false;
	// Clearing the whole field first removes older bytes behind a short text, which would
	// otherwise end up in the saved file.
	std::fill_n(m_storage.begin() + m_cursor, bytes, uint8_t{0});
	// Only the low byte of each character is kept, so characters above 0xFF do not survive the
	// round trip: 0x0141 comes back as 0x41.
	for (size_t i = 0; i < text.size(); ++i)
		m_storage[m_cursor + i] = static_cast<uint8_t>(text[i] & 0xFF);
	m_cursor += bytes;
	return true;
}

// The text ends at the first zero byte, but the cursor skips the entire field, matching PutText. A
// field without a zero yields all its bytes as characters.
bool CDataBuffer::GetText(uint32_t bytes, std::u16string& text)
{
	Core::CByteReader reader(std::span<const uint8_t>(m_storage.data(), m_length));
	if (!Fits(bytes, m_length) || !reader.Seek(m_cursor) || !reader.Has(bytes))
		return false;
	const std::span<const uint8_t> field = reader.ViewBytes(bytes);
	text.clear();
	for (uint8_t byte : field)
	{
		if (byte == 0)
			break;
		text.push_back(static_cast<char16_t>(byte));
	}
	m_cursor += bytes;
	return true;
}

// Replaces the content from the start and rewinds the cursor. Input beyond the storage is dropped;
// after shorter input the old tail stays in storage, but the new length keeps the getters away
// from it.
void CDataBuffer::Load(std::span<const uint8_t> bytes)
{
	const size_t count = std::min(bytes.size(), m_storage.size());
	std::copy_n(bytes.begin(), count, m_storage.begin());
	m_length = static_cast<uint32_t>(count);
	m_cursor = 0;
}

// The table owns the buffers. Each sits in its own heap block, so a returned pointer stays valid
// while the list grows. Names are not compared here; if one is allocated twice, Find returns the
// older buffer.
CDataBuffer* CDataBufferTable::Allocate(uint32_t name, uint32_t kilobytes)
{
	// The largest size accepted, 0x10000 kilobytes, is 67108864 bytes, so the multiplication below
	// cannot overflow 32 bits.
	if (m_buffers.size() >= kMaxDataBuffers || kilobytes == 0 || kilobytes > 0x10000)
		return nullptr;
	m_buffers.push_back(std::make_unique<CDataBuffer>(name, kilobytes * 1024u));
	return m_buffers.back().get();
}

CDataBuffer* CDataBufferTable::Find(uint32_t name)
{
	for (const auto& buffer : m_buffers)
	{
		if (buffer->GetName() == name)
			return buffer.get();
	}
	return nullptr;
}

// ---- Files

CFolderBufferFiles::CFolderBufferFiles(Host::IFileSystem& system, std::string folder)
    : m_system(system), m_folder(std::move(folder))
{
}

std::string CFolderBufferFiles::Path(const std::string& name) const
{
	if (m_folder.empty())
		return name;
	return m_folder.back() == '/' ? m_folder + name : m_folder + "/" + name;
}

// Any error counts as absent, not just a missing file.
bool CFolderBufferFiles::Exists(const std::string& name)
{
	Host::FileAttributes attributes;
	return m_system.GetAttributes(Path(name).c_str(), attributes) == Host::FileError::None;
}

// Keeps the reason for LastFailure and returns false so callers can return the call itself. The
// system's text for errno wins; the error's own name serves when errno stayed 0.
bool CFolderBufferFiles::Fail(const char* errorName, int code)
{
	m_failure = code != 0 ? std::strerror(code) : errorName;
	return false;
}

bool CFolderBufferFiles::MakeFolder(const std::string& name)
{
	errno = 0;
	const Host::FileError error = m_system.CreateDirectory(Path(name).c_str());
	if (error == Host::FileError::None || error == Host::FileError::AlreadyExists)
		return true;
	return Fail(Host::GetFileErrorName(error), errno);
}

// Writes everything under a temporary name and renames it only after a successful flush, so a
// failed write never leaves a half-filled file under the final name.
bool CFolderBufferFiles::Save(const std::string& name, std::span<const uint8_t> bytes)
{
	const std::string path = Path(name);
	const std::string temporary = path + Host::kReplacementSuffix;
	int file = Host::kInvalidFile;
	Host::FileOpenOptions options;
	options.access = Host::FileAccess::Write;
	options.disposition = Host::FileDisposition::CreateAlways;
	errno = 0;
	if (const Host::FileError error = m_system.Open(temporary.c_str(), options, file); error != Host::FileError::None)
		return Fail(Host::GetFileErrorName(error), errno);
	Host::FileError error = Host::FileError::None;
	size_t done = 0;
	errno = 0;
	while (error == Host::FileError::None && done < bytes.size())
	{
		uint32_t moved = 0;
		// At most 1 MiB per call, which also keeps the count within the 32-bit parameter.
		const auto chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 20));
		error = m_system.Write(file, bytes.data() + done, chunk, moved);
		// A write that succeeds but moves nothing would loop forever, so it is turned into an
		// error.
		if (error == Host::FileError::None && moved == 0)
			error = Host::FileError::DiskFull;
		done += moved;
	}
	if (error == Host::FileError::None)
		error = m_system.Flush(file);
	// Saved before Close, which may change errno and hide the cause of a failed write or flush.
	int code = errno;
	m_system.Close(file);
	if (error == Host::FileError::None)
	{
		errno = 0;
		error = m_system.Rename(temporary.c_str(), path.c_str());
		code = errno;
	}
	if (error != Host::FileError::None)
	{
		m_system.DeleteFile(temporary.c_str());
		return Fail(Host::GetFileErrorName(error), code);
	}
	return true;
}

bool CFolderBufferFiles::RemoveLeftover(const std::string& name)
{
	return Host::RemoveReplacementLeftover(m_system, Path(name).c_str());
}

// Reads at most limit bytes but reports the file's full size, so the caller can tell that it was
// cut. If reading stops early, the vector shrinks to the bytes that arrived.
std::optional<std::vector<uint8_t>> CFolderBufferFiles::Load(const std::string& name, uint32_t limit, uint64_t& size)
{
	int file = Host::kInvalidFile;
	if (m_system.Open(Path(name).c_str(), Host::FileOpenOptions{}, file) != Host::FileError::None)
		return std::nullopt;
	size = 0;
	if (m_system.GetSize(file, size) != Host::FileError::None)
	{
		m_system.Close(file);
		return std::nullopt;
	}
	std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, limit)));
	size_t done = 0;
	while (done < bytes.size())
	{
		uint32_t moved = 0;
		if (m_system.Read(file, bytes.data() + done, static_cast<uint32_t>(bytes.size() - done), moved) !=
		        Host::FileError::None ||
		    moved == 0)
			break;
		done += moved;
	}
	m_system.Close(file);
	bytes.resize(done);
	return bytes;
}

// Accepts a relative path and turns both kinds of slash into '/'. Each component must be
// non-empty, made of the permitted characters and not "." or "..". A leading, doubled or trailing
// slash makes an empty component and is refused, as is a drive letter's colon.
std::optional<std::string> SafeBufferFileName(std::string_view name)
{
	if (name.empty() || name.size() > 256)
		return std::nullopt;
	std::string out;
	std::string_view rest = name;
	while (true)
	{
		const size_t end = rest.find_first_of("\\/");
		const std::string_view component = rest.substr(0, end);
		if (component.empty() || component == "." || component == ".." ||
		    !std::all_of(component.begin(), component.end(), IsSafeCharacter))
			return std::nullopt;
		out.append(component);
		if (end == std::string_view::npos)
			return out;
		out.push_back('/');
		rest.remove_prefix(end + 1);
	}
}

// Prefix "run" and number 7 give "buffers/run007.rep". The longest result, 8 + 200 + 3 + 4 = 215
// characters, stays within the 256 that SafeBufferFileName accepts. An empty prefix is allowed and
// gives "buffers/000.rep".
std::optional<std::string> BufferFileName(std::string_view prefix, int number)
{
	if (number < 0 || number > kMaxFileNumber || prefix.size() > 200 ||
	    !std::all_of(prefix.begin(), prefix.end(), IsSafeCharacter) || prefix == "." || prefix == "..")
		return std::nullopt;
	char digits[8];
	std::snprintf(digits, sizeof(digits), "%03d", number);
	return std::string(kBufferFolder) + "/" + std::string(prefix) + digits + ".rep";
}

bool WriteBufferFile(IBufferFiles& files, const CDataBuffer& buffer, std::string_view prefix)
{
	// Number 0 stands in for all of them: once it passes, the prefix is good for the entire range,
	// and the loop below may dereference the name unchecked.
	if (!BufferFileName(prefix, 0))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "WriteDataBuffer: file name '%.*s' refused (letters, digits, '_', '-' and '.' only)",
		          static_cast<int>(prefix.size()), prefix.data());
		return false;
	}
	if (!files.Exists(kBufferFolder) && !files.MakeFolder(kBufferFolder))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "WriteDataBuffer: cannot make the folder '%s' (%s)",
		          kBufferFolder, files.LastFailure().c_str());
		return false;
	}
	// Takes the lowest free number, so a gap is filled first: with 000 and 002 present it writes
	// 001. A failed save ends the search instead of trying the next number.
	for (int number = 0; number <= kMaxFileNumber; ++number)
	{
		const std::string name = *BufferFileName(prefix, number);
		if (files.Exists(name))
			continue;
		files.RemoveLeftover(name);
		if (files.Save(name, buffer.Written()))
			return true;
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "WriteDataBuffer: cannot write '%s' (%s)",
		          name.c_str(), files.LastFailure().c_str());
		return false;
	}
	Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "WriteDataBuffer: every number of '%.*s' is taken",
	          static_cast<int>(prefix.size()), prefix.data());
	return false;
}

// The buffer is touched only after the file was opened and read, so a refused name or a failed
// open leaves its content and cursor as they were.
bool ReadBufferFile(IBufferFiles& files, CDataBuffer& buffer, std::string_view name)
{
	const std::optional<std::string> safe = SafeBufferFileName(name);
	if (!safe)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "ReadDataBuffer: file name '%.*s' refused (a relative name under the user folder)",
		          static_cast<int>(name.size()), name.data());
		return false;
	}
	files.RemoveLeftover(*safe);
	uint64_t size = 0;
	// Passing the capacity as the limit keeps an oversized file from being read into memory whole;
	// it only causes the warning below.
	const std::optional<std::vector<uint8_t>> bytes = files.Load(*safe, buffer.GetCapacity(), size);
	if (!bytes)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "ReadDataBuffer: cannot open '%s'", safe->c_str());
		return false;
	}
	if (size > buffer.GetCapacity())
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "ReadDataBuffer: '%s' holds %llu bytes; the buffer takes the first %u", safe->c_str(),
		          static_cast<unsigned long long>(size), buffer.GetCapacity());
	buffer.Load(*bytes);
	return true;
}

// Counts the unbroken run from 000: with 000, 001, 002 and 004 present the answer is 3. No file
// 000 gives an empty optional rather than 0, and a full range gives 1000.
std::optional<int> CountBufferFiles(IBufferFiles& files, std::string_view prefix)
{
	if (!BufferFileName(prefix, 0) || !files.Exists(kBufferFolder) || !files.Exists(*BufferFileName(prefix, 0)))
		return std::nullopt;
	int number = 1;
	while (number <= kMaxFileNumber && files.Exists(*BufferFileName(prefix, number)))
		++number;
	// The first free number is where WriteBufferFile will save next. The check skips a full range,
	// for which BufferFileName returns nothing to dereference.
	if (number <= kMaxFileNumber)
		files.RemoveLeftover(*BufferFileName(prefix, number));
	return number;
}

} // namespace Game
