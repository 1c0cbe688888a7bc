// File names from scripts and package data turned into system paths. Checks,
// for any name and location: a built path lies inside its base folder (no
// ".." component, no empty component) and fits its buffer; a refused name
// leaves the output empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/file_device.h"
#include "fuzz_target.h"

namespace FuzzTarget_build_path
{

namespace
{

File::CFileDevice& Device()
{
	static File::CFileDevice* device = []
	{
		File::DeviceFolders folders;
		folders.install = "/opt/zub";
		folders.temp = "/run/user/1000/Talvo1 Zub";
		folders.userVisible = "/home/u/.local/share/Talvo/Zub";
		folders.userNonVisible = "/home/u/.config/Talvo/Zub";
		auto* created = new File::CFileDevice(Host::SystemFileSystem(), folders, 1);
		created->SetContentPath("/home/u/.local/share/Talvo/Zub/Save/Slot}{One");
		return created;
	}();
	return *device;
}

bool InsideBase(const std::string& path, const std::string& base)
{
	if (path.compare(0, base.size(), base) != 0)
		return false;
	std::string rest = path.substr(base.size());
	size_t start = 0;
	while (true)
	{
		size_t end = rest.find('\\', start);
		std::string component = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
		if (component == "..")
			return false;
		if (component.empty() && end != std::string::npos)
			return false;
		if (end == std::string::npos)
			return true;
		start = end + 1;
	}
}

} // namespace

ZUB_FUZZ_TARGET(build_path)
{
	if (size < 2)
		return 0;
	File::CFileDevice& device = Device();
	// The first byte picks the location's root number and the output size.
	const uint32_t location = static_cast<uint32_t>(data[0] & 0x0F) << 8;
	const size_t outputSize = (data[0] & 0x80) ? 64 : File::kPathLength;
	std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
	name = name.c_str(); // up to the first zero

	char output[File::kPathLength + 1];
	std::memset(output, 'Z', sizeof output);
	File::PathError error = device.BuildPath(location, name.c_str(), output, outputSize);
	if (output[outputSize] != 'Z' || std::memchr(output, '\0', outputSize) == nullptr)
		__builtin_trap();
	const std::string path = output;
	if (error != File::PathError::None)
	{
		if (!path.empty())
			__builtin_trap();
		return 0;
	}
	const std::string install = device.GetRoot(1);
	const std::string bases[] = {install, install + "data\\", device.GetRoot(2) + std::string("data\\"),
	                             device.GetRoot(2), device.GetContentPath()};
	for (const std::string& base : bases)
		if (InsideBase(path, base))
			return 0;
	__builtin_trap();
}

} // namespace FuzzTarget_build_path
