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
	// The verdict on a file the store cannot use is kept: the file is not
	// looked at again, and the line is said once.
	if (m_reportedUnusable)
		return;
	m_reportedUnusable = true;
	m_report(line);
}

std::string CConfigFile::KeepAside()
{
	const std::string first = m_path + std::string(kConfigBadSuffix);
	const auto name = [&first](unsigned number) { return number == 0 ? first : first + "." + std::to_string(number); };
	// The kept files move up a place as far as the first free name; when all
	// are taken the oldest, the last, makes room.
	unsigned free = 0;
	while (free + 1 < kMaxKeptConfigFiles && PathExists(name(free)))
		++free;
	for (unsigned number = free; number > 0; --number)
	{
		if (!RenameFile(name(number - 1), name(number)))
			return {};
	}
	return RenameFile(m_path, first) ? first : std::string();
}

CConfigDocument* CConfigFile::Document()
{
	if (m_document)
		return m_document.get();
	if (m_reportedUnusable)
		return nullptr;
	if (!m_sweptTemporaries)
	{
		m_sweptTemporaries = true;
		for (const std::string& removed : RemoveStaleReplacements(m_path))
			m_report("removed " + removed + ", left by a save of the settings that did not finish");
	}

	const std::string unusable = ": the settings keep their defaults and none can be saved";
	std::string bytes;
	++m_fileReads;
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
		// Not a configuration (an empty file is none either): keep it for the
		// user to look at rather than overwrite what may be hand-edited
		// settings, and say so. When it cannot be moved aside, it is not
		// replaced either.
		{
			const std::string what = bytes.empty() ? " is empty" : " is not a configuration file";
			if (const std::string kept = KeepAside(); !kept.empty())
				m_report(m_path + what + ": it was moved to " + kept + " and the settings start from their defaults");
			else
			{
				ReportOnce(m_path + what + " and cannot be moved aside" + unusable);
				return nullptr;
			}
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
	std::string previous;
	const bool existed = document->Get(key, previous);
	// A value the document does not take leaves it unchanged.
	if (!document->Set(key, value))
		return false;
	if (ReplaceFileContents(m_path, document->Serialize()))
		return true;
	// Not saved: the document goes back to what the file holds.
	if (existed)
		document->Set(key, previous);
	else
		document->RemoveLast(key);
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
