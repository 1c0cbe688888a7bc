// Save objects: what the save manager writes into a record's file and
// applies after reading one. A save object holds a summary structure (the 40
// bytes of its table record) and a data structure (the file); raw types give
// and take plain bytes instead. The game's one save object is the
// progression save of the file type "progress": its data are the game's
// global tags, kept under "globaltags".
//
// The global tags belong to gameplay, a layer above this one: the save
// system is given an IProgressionData (SSaveServices); the null one of
// saves/null_services.h gathers and applies nothing and says so (a save or
// load of "progress" fails). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Script
{
class CStruct;
}

namespace Mc
{

class CSaveFile
{
public:
	CSaveFile();
	virtual ~CSaveFile();
	CSaveFile(const CSaveFile&) = delete;
	CSaveFile& operator=(const CSaveFile&) = delete;

	// The file-type checksum.
	virtual uint32_t GetType() const = 0;
	// After a load: takes the data structure (or raw bytes) into the game.
	virtual bool Apply() = 0;
	// Before a save.
	virtual bool Prepare() = 0;
	// Fills the data structure for a save.
	virtual bool Gather(Script::CStruct* options) = 0;

	Script::CStruct* GetSummary() const { return m_summary.get(); }
	Script::CStruct* GetData() const { return m_data.get(); }
	// Raw types: the bytes given or taken.
	std::vector<uint8_t>& GetRawData() { return m_raw; }
	// Empties both structures (their records go back to the pools current
	// when they were made) and the raw bytes.
	void Clear();

private:
	struct SStructDeleter
	{
		void operator()(Script::CStruct* structure) const;
	};
	std::unique_ptr<Script::CStruct, SStructDeleter> m_summary;
	std::unique_ptr<Script::CStruct, SStructDeleter> m_data;
	std::vector<uint8_t> m_raw;
};

// The game's global tags, as gameplay keeps them.
class IProgressionData
{
public:
	virtual ~IProgressionData() = default;
	// Adds every global tag to `tags` as a structure component named after
	// the tag.
	virtual bool GatherGlobalTags(Script::CStruct& tags) = 0;
	// Replaces the global tags by the components of `tags`.
	virtual void ApplyGlobalTags(const Script::CStruct& tags) = 0;
};

// The key of the global tags in a progression save's data.
uint32_t GlobalTagsKey();
// The tag (and its component of the same name) whose value must match for a
// saved progression to be taken.
inline constexpr uint32_t kProgressVersionKey = 0x33FFBCC2;

class CProgressionSave final : public CSaveFile
{
public:
	explicit CProgressionSave(IProgressionData& progression) : m_progression(progression) {}

	uint32_t GetType() const override;
	// Takes "globaltags" from the loaded data when its version tag equals
	// the game's current one; false (nothing applied) otherwise.
	bool Apply() override;
	bool Prepare() override { return true; }
	// Adds the game's global tags under "globaltags".
	bool Gather(Script::CStruct* options) override;

private:
	IProgressionData& m_progression;
};

// The save object of a file type: a progression save over `progression` for
// "progress", null for any other type (the operation then fails).
std::unique_ptr<CSaveFile> MakeGameSaveFile(uint32_t fileType, IProgressionData& progression);

} // namespace Mc
