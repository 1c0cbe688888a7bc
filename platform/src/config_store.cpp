// The configuration file's life cycle and its number format; the XML side is
// in host_pugixml_config_store.cpp.
#include "config_store.h"

#include <locale>
#include <sstream>

#include "files.h"

namespace Wyt
{

CConfigFile::CConfigFile(std::string path, Report report) : m_path(std::move(path)), m_report(std::move(report)) {}

void CConfigFile::ReportOnce(const std::string& line)
{
	// A file the store cannot use is looked at again by every call; saying
	// so each time would fill the log.
	if (m_reportedUnusable)
		return;
	m_reportedUnusable = true;
	m_report(line);
}

std::string CConfigFile::KeepAside()
{
	const std::string first = m_path + std::string(kConfigBadSuffix);
	std::string kept = first;
	for (unsigned number = 1; number < kMaxKeptConfigFiles && PathExists(kept); ++number)
		kept = first + "." + std::to_string(number);
	return RenameFile(m_path, kept) ? kept : std::string();
}

CConfigDocument* CConfigFile::Document()
{
	if (m_document)
		return m_document.get();
	if (!m_sweptTemporaries)
	{
		m_sweptTemporaries = true;
		for (const std::string& removed : RemoveStaleReplacements(m_path))
			m_report("removed " + removed + ", left by a save of the settings that did not finish");
	}

	const std::string unusable = ": the settings keep their defaults and none can be saved";
	std::string bytes;
	switch (ReadWholeFile(m_path, bytes, kMaxConfigFileBytes))
	{
	case ReadResult::Failed:
		ReportOnce(m_path + " cannot be read" + unusable);
		return nullptr;
	case ReadResult::TooLarge:
		ReportOnce(m_path + " is larger than " + std::to_string(kMaxConfigFileBytes >> 20) + " MiB and is not read" +
		           unusable);
		return nullptr;
	case ReadResult::Missing:
		break;
	case ReadResult::Read:
		if ((m_document = CConfigDocument::Parse(bytes)))
			return m_document.get();
		// An empty file holds nothing worth keeping.
		if (bytes.empty())
			break;
		// Not a configuration: keep it for the user to look at rather than
		// overwrite what may be hand-edited settings. When it cannot be moved
		// aside, it is not replaced either.
		if (const std::string kept = KeepAside(); !kept.empty())
			m_report(m_path + " is not a configuration file: it was moved to " + kept +
			         " and the settings start from their defaults");
		else
		{
			ReportOnce(m_path + " is not a configuration file and cannot be moved aside" + unusable);
			return nullptr;
		}
		break;
	}
	// A new file; a failure to write it does not stop a get (it finds
	// nothing) and a set tries to save again.
	ReplaceFileContents(m_path, kNewConfigText);
	m_document = CConfigDocument::New();
	return m_document.get();
}

bool CConfigFile::Get(std::string_view key, std::string& value)
{
	value.clear();
	const CConfigDocument* document = Document();
	return document && document->Get(key, value);
}

bool CConfigFile::Set(std::string_view key, std::string_view value)
{
	CConfigDocument* document = Document();
	if (!document)
		return false;
	if (document->Set(key, value) && ReplaceFileContents(m_path, document->Serialize()))
		return true;
	// The document may now differ from the file (the value was taken but not
	// saved, or an allocation failed halfway): drop it and read the file again.
	m_document.reset();
	return false;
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
