// The configuration file's life cycle and its number format; the XML side is
// in host_pugixml_config_store.cpp.
#include "config_store.h"

#include <locale>
#include <sstream>

#include "files.h"

namespace Wyt
{

std::unique_ptr<CConfigDocument> CConfigFile::Load()
{
	std::string bytes;
	switch (ReadWholeFile(m_path, bytes, kMaxConfigFileBytes))
	{
	case ReadResult::Failed:
		return nullptr;
	case ReadResult::Missing:
		break;
	case ReadResult::Read:
		if (auto document = CConfigDocument::Parse(bytes))
			return document;
		// Not a configuration: keep it for the user to look at rather than
		// overwrite what may be hand-edited settings. When it cannot be moved
		// aside, it is not replaced either.
		if (!bytes.empty() && !RenameFile(m_path, m_path + std::string(kConfigBadSuffix)))
			return nullptr;
		break;
	}
	// A new file; a failure to write it does not stop a get (it finds
	// nothing) and a set tries to save again.
	ReplaceFileContents(m_path, kNewConfigText);
	return CConfigDocument::New();
}

bool CConfigFile::Get(std::string_view key, std::string& value)
{
	value.clear();
	const std::unique_ptr<CConfigDocument> document = Load();
	return document && document->Get(key, value);
}

bool CConfigFile::Set(std::string_view key, std::string_view value)
{
	const std::unique_ptr<CConfigDocument> document = Load();
	if (!document || !document->Set(key, value))
		return false;
	return ReplaceFileContents(m_path, document->Serialize());
}

std::string FormatConfigNumber(double value)
{
	std::ostringstream stream;
	stream.imbue(std::locale::classic());
	stream << value;
	return stream.str();
}

bool ParseConfigNumber(std::string_view text, double& value)
{
	std::istringstream stream{std::string(text)};
	stream.imbue(std::locale::classic());
	double read = 0.0;
	if (!(stream >> read))
		return false;
	value = read;
	return true;
}

} // namespace Wyt
