#include "app/entry_qb_source.h"

#include <cstdlib>
#include <string_view>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "files/file_api.h"

namespace App
{

bool CFileQbSource::ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out)
{
	if (path == nullptr || out == nullptr)
		return false;
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = manager != nullptr && heapName != 0 ? manager->GetHeapByName(heapName) : nullptr;
	int64_t size = 0;
	void* data = nullptr;
	{
		const Mem::ScopedContext context(heap);
		// Only the image the header declares is read: bytes after its end
		// offset cost nothing.
		data = File::LoadToMemoryByExtent(path, &size, Script::kQbHeaderSize, &Script::QbImageExtent);
	}
	if (data == nullptr)
		return false;
	const auto* bytes = static_cast<const uint8_t*>(data);
	out->assign(bytes, bytes + (size > 0 ? size : 0));
	Mem::AlignedFree(data);
	return true;
}

namespace
{

// Calls `take` with each checksum and text of the names table the build writes beside the game data; false when
// the table cannot be read.
template <typename Take> bool ReadNameTable(Take&& take)
{
	int64_t size = 0;
	void* data = File::LoadToMemory("script_names.txt", &size, nullptr);
	if (data == nullptr)
		return false;
	// Disk files come padded with zeros: the text ends at the first one.
	std::string_view text(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0);
	text = text.substr(0, text.find('\0'));
	while (!text.empty())
	{
		const size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
		const size_t space = line.find(' ');
		if (space == std::string_view::npos || !line.starts_with("0x"))
			continue;
		char* parsed = nullptr;
		const std::string number(line.substr(2, space - 2));
		const unsigned long checksum = std::strtoul(number.c_str(), &parsed, 16);
		if (number.empty() || parsed == nullptr || *parsed != '\0' || checksum > UINT32_MAX)
			continue;
		take(static_cast<uint32_t>(checksum), line.substr(space + 1));
	}
	Mem::AlignedFree(data);
	return true;
}

} // namespace

const char* CFileQbSource::FileNameOf(uint32_t fileName)
{
	if (!m_namesRead)
	{
		m_namesRead = true;
		ReadNameTable(
		    [this](uint32_t checksum, std::string_view name)
		    {
			    if (name.ends_with(".qb"))
				    m_fileNames.emplace(checksum, std::string(name));
		    });
	}
	const auto found = m_fileNames.find(fileName);
	return found != m_fileNames.end() ? found->second.c_str() : nullptr;
}

std::string NameOfChecksum(uint32_t checksum)
{
	std::string name;
	ReadNameTable(
	    [&](uint32_t entry, std::string_view text)
	    {
		    if (entry == checksum && name.empty())
			    name = text;
	    });
	return name;
}

} // namespace App
