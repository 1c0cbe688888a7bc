// Save objects and the progression save.
#include "saves/save_file.h"

#include <optional>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Mc
{

namespace
{

IProgressionData* sProgression = nullptr;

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

bool ProgressionAvailable()
{
	if (sProgression != nullptr)
		return true;
	Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
	          "progression save: the game's global tags are not available");
	return false;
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

void SetProgressionData(IProgressionData* data) { sProgression = data; }

IProgressionData* GetProgressionData() { return sProgression; }

uint32_t GlobalTagsKey() { return Crc::NameChecksum("globaltags"); }

uint32_t CProgressionSave::GetType() const { return Crc::NameChecksum("progress"); }

bool CProgressionSave::Gather(Script::CStruct*)
{
	if (!ProgressionAvailable())
		return false;
	Script::CStruct tags;
	if (!sProgression->GatherGlobalTags(tags))
		return false;
	GetData()->AddStructure(GlobalTagsKey(), &tags);
	return true;
}

bool CProgressionSave::Apply()
{
	if (!ProgressionAvailable())
		return false;
	Script::CStruct* loaded = nullptr;
	if (!GetData()->GetStructure(GlobalTagsKey(), &loaded) || loaded == nullptr)
		return false;
	Script::CStruct current;
	if (!sProgression->GatherGlobalTags(current) || ProgressVersion(current) != ProgressVersion(*loaded))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "progression save of another version: nothing applied");
		return false;
	}
	sProgression->ApplyGlobalTags(*loaded);
	return true;
}

std::unique_ptr<CSaveFile> MakeGameSaveFile(uint32_t fileType)
{
	if (fileType == Crc::NameChecksum("progress"))
		return std::make_unique<CProgressionSave>();
	return nullptr;
}

} // namespace Mc
