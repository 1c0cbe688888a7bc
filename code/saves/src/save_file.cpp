// Save objects and the progression save.
#include "saves/save_file.h"

#include <optional>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Mc
{

using namespace Crc::literals;

namespace
{

// The version a set of global tags carries: the name component of the
// version tag, when there is one.
std::optional<uint32_t> ProgressVersion(const Script::CStruct& tags)
{
	Script::CStruct* tag = nullptr;
	uint32_t version = 0;
	if (!tags.GetStructure(kProgressVersionKey, &tag) || tag == nullptr ||
	    !tag->GetChecksum(kProgressVersionKey, &version))
		return std::nullopt;
	return version;
}

} // namespace

void CSaveFile::SStructDeleter::operator()(Script::CStruct* structure) const { delete structure; }

CSaveFile::CSaveFile() : m_summary(new Script::CStruct), m_data(new Script::CStruct) {}

CSaveFile::~CSaveFile() = default;

void CSaveFile::Clear()
{
	m_summary->Clear();
	m_data->Clear();
	m_raw.clear();
}

uint32_t GlobalTagsKey() { return "globaltags"_crc; }

uint32_t CProgressionSave::GetType() const { return "progress"_crc; }

bool CProgressionSave::Gather(Script::CStruct*)
{
	Script::CStruct tags;
	if (!m_progression.GatherGlobalTags(tags))
		return false;
	GetData()->AddStructure(GlobalTagsKey(), &tags);
	return true;
}

bool CProgressionSave::Apply()
{
	// The game's tags first: without them (the null tags) nothing is applied.
	Script::CStruct current;
	if (!m_progression.GatherGlobalTags(current))
		return false;
	Script::CStruct* loaded = nullptr;
	if (!GetData()->GetStructure(GlobalTagsKey(), &loaded) || loaded == nullptr)
		return false;
	if (ProgressVersion(current) != ProgressVersion(*loaded))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "progression save of another version: nothing applied");
		return false;
	}
	m_progression.ApplyGlobalTags(*loaded);
	return true;
}

std::unique_ptr<CSaveFile> MakeGameSaveFile(uint32_t fileType, IProgressionData& progression)
{
	if (fileType == "progress"_crc)
		return std::make_unique<CProgressionSave>(progression);
	return nullptr;
}

} // namespace Mc
