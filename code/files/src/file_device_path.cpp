// Roots and paths of the file device: device prefixes, building a system
// path from a name and a location, and the root table's setters.
#include <cstring>

#include "core/text.h"
#include "files/file_device.h"

namespace File
{

namespace
{

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether `text` starts with `prefix`, ASCII letters folded. The prefix is
// lower-case and its '\' also matches '/'.
bool PathStartsWithFolded(const char* text, const char* prefix)
{
	for (; *prefix != '\0'; ++prefix, ++text)
	{
		if (*prefix == '\\' ? !IsSeparator(*text) : Text::LowerAscii(*text) != *prefix)
			return false;
	}
	return true;
}

// Copies `text` with '/' turned into '\', ending it with one '\' when
// `endWithSeparator` is set; false when it does not fit.
bool CopyInternal(char* output, size_t outputSize, const char* text, bool endWithSeparator)
{
	size_t length = 0;
	for (; text[length] != '\0'; ++length)
	{
		if (length + 1 >= outputSize)
			return false;
		output[length] = text[length] == '/' ? '\\' : text[length];
	}
	if (endWithSeparator && (length == 0 || output[length - 1] != '\\'))
	{
		if (length + 1 >= outputSize)
			return false;
		output[length++] = '\\';
	}
	output[length] = '\0';
	return true;
}

// Checks the components of a relative name: none may be ".." and none may
// be empty, except after a single trailing separator.
PathError CheckComponents(const char* rest)
{
	const char* component = rest;
	while (true)
	{
		const char* end = component;
		while (*end != '\0' && !IsSeparator(*end))
			++end;
		size_t length = static_cast<size_t>(end - component);
		// An empty component is allowed only at the very end ("folder\").
		if (length == 0 && *end != '\0')
			return PathError::EmptyComponent;
		if (length == 2 && component[0] == '.' && component[1] == '.')
			return PathError::ParentFolder;
		if (*end == '\0')
			return PathError::None;
		component = end + 1;
	}
}

} // namespace

const char* GetPathErrorName(PathError error)
{
	switch (error)
	{
	case PathError::None:
		return "none";
	case PathError::NullName:
		return "no name";
	case PathError::UnknownPrefix:
		return "unknown device prefix";
	case PathError::ParentFolder:
		return "parent folder component";
	case PathError::EmptyComponent:
		return "empty component";
	case PathError::NoRoot:
		return "no root for the location";
	case PathError::TooLong:
		return "path too long";
	}
	return "?";
}

int GetDevicePrefix(const char* text)
{
	if (text == nullptr || std::strchr(text, ':') == nullptr)
		return 0;
	static const struct
	{
		const char* text;
		int prefix;
	} kPrefixes[] = {{"game:\\", 1}, {"cache:\\", 2}, {"cont:\\", 4}};
	for (const auto& entry : kPrefixes)
	{
		for (const char* at = text; *at != '\0'; ++at)
		{
			const char* a = at;
			const char* b = entry.text;
			while (*b != '\0' && Text::LowerAscii(*a) == *b)
				++a, ++b;
			if (*b == '\0')
				return entry.prefix;
		}
	}
	return 10;
}

PathError CFileDevice::BuildPath(uint32_t location, const char* name, char* output, size_t outputSize) const
{
	int root;
	size_t baseLength;
	return BuildPathInternal(location, name, output, outputSize, root, baseLength);
}

// Names resolve under one base folder: a device prefix names it ("game:\"
// the install folder, "cache:\" the cache folder, "cont:\" the mounted
// content), else the location's root followed by the data folder (the
// mounted content at the content locations). What follows must be a
// relative name, so every built path stays inside its base folder.
PathError CFileDevice::BuildPathInternal(uint32_t location, const char* name, char* output, size_t outputSize,
                                         int& root, size_t& baseLength) const
{
	root = -1;
	baseLength = 0;
	if (output != nullptr && outputSize > 0)
		output[0] = '\0';
	if (name == nullptr)
		return PathError::NullName;
	if (output == nullptr || outputSize == 0)
		return PathError::TooLong;

	const char* base;
	const char* data = "";
	const char* rest;
	if (std::strchr(name, ':') != nullptr)
	{
		if (PathStartsWithFolded(name, "game:\\"))
		{
			root = 1;
			rest = name + 6;
		}
		else if (PathStartsWithFolded(name, "cache:\\"))
		{
			root = 2;
			rest = name + 7;
		}
		else if (PathStartsWithFolded(name, "cont:\\"))
		{
			root = kRootCount;
			rest = name + 6;
		}
		else
			return PathError::UnknownPrefix;
		base = root == kRootCount ? m_contentPath : m_roots[root];
	}
	else
	{
		rest = name;
		if (IsSeparator(*rest))
			++rest;
		if (PathStartsWithFolded(rest, "data") && rest[4] == '\\')
			rest += 5;
		uint32_t index = (location & Mode::kRootMask) >> Mode::kRootShift;
		if (index == 3 || index == 4)
		{
			root = kRootCount;
			base = m_contentPath;
		}
		else if (index <= 2)
		{
			root = static_cast<int>(index);
			base = m_roots[index];
			data = m_roots[5];
		}
		else
			return PathError::NoRoot;
	}
	if (base[0] == '\0')
	{
		root = -1;
		return PathError::NoRoot;
	}
	if (PathError error = CheckComponents(rest); error != PathError::None)
	{
		root = -1;
		return error;
	}

	size_t length = 0;
	auto append = [&](const char* text, bool lower)
	{
		for (; *text != '\0'; ++text)
		{
			if (length + 1 >= outputSize)
				return false;
			char c = *text == '/' ? '\\' : *text;
			output[length++] = lower ? Text::LowerAscii(c) : c;
		}
		return true;
	};
	if (!append(base, false) || !append(data, false))
	{
		output[0] = '\0';
		root = -1;
		return PathError::TooLong;
	}
	baseLength = length;
	if (!append(rest, true))
	{
		output[0] = '\0';
		root = -1;
		baseLength = 0;
		return PathError::TooLong;
	}
	output[length] = '\0';
	return PathError::None;
}

bool CFileDevice::SetRoot(uint32_t location, const char* path)
{
	uint32_t index = (location & Mode::kRootMask) >> Mode::kRootShift;
	if (path == nullptr || index >= kRootCount)
		return false;
	char root[kPathLength];
	if (!CopyInternal(root, sizeof root, path, false))
		return false;
	std::memcpy(m_roots[index], root, sizeof root);
	m_rootLengths[index] = std::strlen(root);
	return true;
}

bool CFileDevice::SetDataFolder(const char* folder)
{
	if (folder == nullptr || folder[0] == '\0' || IsSeparator(folder[0]) || std::strchr(folder, ':') != nullptr ||
	    CheckComponents(folder) != PathError::None)
		return false;
	char root[kPathLength];
	if (!CopyInternal(root, sizeof root, folder, true))
		return false;
	std::memcpy(m_roots[5], root, sizeof root);
	m_rootLengths[5] = std::strlen(root);
	return true;
}

const char* CFileDevice::GetRoot(int index) const { return (index >= 0 && index < kRootCount) ? m_roots[index] : ""; }

bool CFileDevice::SetContentPath(const char* path)
{
	if (path == nullptr || path[0] == '\0')
	{
		m_contentPath[0] = '\0';
		return true;
	}
	char content[kPathLength];
	if (!CopyInternal(content, sizeof content, path, true))
		return false;
	std::memcpy(m_contentPath, content, sizeof content);
	return true;
}

const char* CFileDevice::GetRelativeName(const CFileHandle* file) const
{
	if (file == nullptr || file->pathBaseLength > std::strlen(file->path))
		return "";
	return file->path + file->pathBaseLength;
}

bool CFileDevice::RebaseToGameData(char* path, size_t pathSize) const
{
	const size_t cacheLength = m_rootLengths[2];
	if (path == nullptr || cacheLength == 0 || m_rootLengths[1] == 0 ||
	    std::strncmp(path, m_roots[2], cacheLength) != 0)
		return false;
	char rebased[kPathLength];
	size_t restLength = std::strlen(path + cacheLength);
	if (m_rootLengths[1] + restLength + 1 > sizeof rebased || m_rootLengths[1] + restLength + 1 > pathSize)
		return false;
	std::memcpy(rebased, m_roots[1], m_rootLengths[1]);
	std::memcpy(rebased + m_rootLengths[1], path + cacheLength, restLength + 1);
	std::memcpy(path, rebased, m_rootLengths[1] + restLength + 1);
	return true;
}

bool CFileDevice::ToHostPath(const char* path, char* output, size_t outputSize) const
{
	size_t length = std::strlen(path);
	if (length + 1 > outputSize)
		return false;
	for (size_t i = 0; i <= length; ++i)
		output[i] = path[i] == '\\' ? '/' : path[i];
	return true;
}

} // namespace File
