/*
 * Reads cutscene package files, either at once or through the file system's asynchronous load, and
 * hands back an object that the caller polls. Load makes a record that the returned load and the
 * completion callback both point to. The callback stores the result and marks the record done;
 * Poll turns that into pending, loaded or failed, and Bytes gives access to the buffer once it is
 * loaded. Since a load may be dropped before its file arrives, two flags in the record settle who
 * deletes it.
 */
#include "objects/cutscenes/cutscene_loader.h"

#include "core/log.h"
#include "core/mem_alloc.h"
#include "files/file_api.h"

namespace Obj
{
namespace CutsceneLoaderDetail
{
namespace
{

// Shared by a load and the file system's completion; whichever of them is left last deletes it.
struct SLoadRecord
{
	void* buffer = nullptr;
	int64_t result = 0;
	bool done = false;
	bool abandoned = false;

	~SLoadRecord() { Mem::AlignedFree(buffer); }
};

int Completed(File::CFileHandle*, File::RequestOp op, int64_t result, void* user, uintptr_t)
{
	if (op != File::RequestOp::Read)
		return 0;
	auto* record = static_cast<SLoadRecord*>(user);
	// The load was destroyed first, so nothing else is left to free the record and its buffer.
	if (record->abandoned)
	{
		delete record;
		return 0;
	}
	record->result = result;
	record->done = true;
	return 0;
}

class CFileLoad final : public ICutsceneLoad
{
public:
	CFileLoad(std::string path, SLoadRecord* record) : m_path(std::move(path)), m_record(record) {}
	~CFileLoad() override
	{
		// Until done is set the file system still has the record and its buffer in use, so it must
		// outlive this object; Completed then deletes it.
		if (m_record->done)
			delete m_record;
		else
			m_record->abandoned = true;
	}
	CFileLoad(const CFileLoad&) = delete;
	CFileLoad& operator=(const CFileLoad&) = delete;

	EState Poll() override
	{
		if (!m_record->done)
			return EState::Pending;
		if (m_record->result < 0 || m_record->buffer == nullptr)
		{
			if (!m_reported)
				Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "cutscene package %s could not be read",
				          m_path.c_str());
			m_reported = true;
			return EState::Failed;
		}
		return EState::Loaded;
	}
	// The span points into the record's buffer, so it must not be used after this load is
	// destroyed.
	std::span<const uint8_t> Bytes() const override
	{
		if (!m_record->done || m_record->result < 0 || m_record->buffer == nullptr)
			return {};
		return {static_cast<const uint8_t*>(m_record->buffer), static_cast<size_t>(m_record->result)};
	}

private:
	std::string m_path;
	SLoadRecord* m_record;
	bool m_reported = false;
};

} // namespace
} // namespace CutsceneLoaderDetail

std::unique_ptr<ICutsceneLoad> CFileCutsceneLoader::Load(const std::string& path)
{
	namespace Detail = CutsceneLoaderDetail;
	auto* record = new Detail::SLoadRecord;
	if (m_synchronous)
	{
		// Read at once on this thread: the load is complete (or failed) at its first poll. The size the file system
		// gives is rounded up; the read answers the bytes there are.
		record->done = true;
		// Stands until a read replaces it, so a file that does not open, has no size or is over
		// UINT32_MAX bytes polls as Failed.
		record->result = -1;
		if (File::CFileHandle* file =
		        File::Open(path.c_str(), File::OpenFlag::kSynchronous, File::LocationArg::kGameData))
		{
			const int64_t size = File::GetFileSize(file);
			if (size > 0 && size <= UINT32_MAX)
			{
				record->buffer = Mem::AlignedAlloc(static_cast<size_t>(size));
				record->result = File::Read(file, record->buffer, static_cast<uint32_t>(size));
			}
			File::Close(file);
		}
		return std::make_unique<Detail::CFileLoad>(path, record);
	}
	if (File::LoadFile(path.c_str(), &record->buffer, 0, File::LocationArg::kGameData, 0, &Detail::Completed, record) !=
	    0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "cutscene package %s: its load could not start",
		          path.c_str());
		// No CFileLoad has taken the record yet, so it is freed here.
		delete record;
		return nullptr;
	}
	return std::make_unique<Detail::CFileLoad>(path, record);
}

} // namespace Obj
