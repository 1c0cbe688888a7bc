// The engine's start-up parameters: sound voices and pools, CPU-skinning buffers, screen size, text objects made
// at start, job-queue settings and a few render values, read from the script data of
// "scripts\engine\engine_params.qb" instead of being compiled in.
//
// `Vyn::CEngineParams` holds the parameter block; the program makes one and keeps it for the whole run.
// LoadEngineParams takes the two global lists of the file (the base list, then the override list), picks from
// each the first entry whose "platform" is Xenon, merges them (the override entry's values replace the base
// entry's) and copies the values into the block. A key the data lacks leaves its field as it was: the defaults on
// the first load (zero, except the few given below), the previous value on a later load. One warning line names
// every key a load did not find. An array longer than the block has room for is cut to that room, with a warning.
// Main thread only; the block's address stays valid for the owner's life.
#pragma once

#include <array>
#include <cstdint>

#include "gel/scripting/values/script_fwd.h"

namespace Vyn
{

// The global lists of the parameter file, and the keys of the entries they hold.
inline constexpr uint32_t kEngineParamsBaseList = 0x08123851u;
inline constexpr uint32_t kEngineParamsOverrideList = 0xAFB711D4u;

inline constexpr uint32_t kJobQueueValueCount = 8;
inline constexpr uint32_t kSmallTableRoom = 6;

// The parameter block. Fields named "kept" have no reader: they stay in the block so that the data's keys remain
// readable.
struct SEngineParams
{
	int32_t kept0 = 0;                 // key 0x8A15165C
	int32_t deviceValue = 0;           // key 0x517643F3: copied into the device-state block
	int32_t textObjects = 0;           // key 0xE50BACCF: platform text objects made at engine start
	int32_t kept3 = 0;                 // key 0x85B997F8
	float keptFloat4 = 0.0f;           // key 0x4B642ED1
	int32_t switch5 = 1;               // key 0x3C57F851: "true" 1, "false" 0, anything else 1
	int32_t soundInstances = 0;        // key 0x4F90C3E4 (num_sound_instances)
	int32_t soundReserved = 0;         // key 0x13F3447F
	int32_t soundStreams = 0;          // key 0x64F3DF41 (max_streams): optional, defaults to soundReserved
	int32_t soundEntries = 0;          // key 0x5896FB30 (max_sound_entries)
	int32_t soundBusses = 0;           // key 0x30F61FB6 (max_sound_busses)
	int32_t soundEffects = 0;          // key 0x3D65745F (max_sound_effects)
	int32_t soundMemory = 0;           // key 0x77D944BB (sound_memory_size)
	int32_t kept13 = 0;                // key 0xC1B85902
	int32_t skinningMainKilobytes = 0; // key 0x80F1090C: "CPU Skinning Main Buffer", in KB
	int32_t skinningFrames = 0;        // key 0xE5554469: frames of both CPU-skinning ring buffers
	float screenWidth = 0.0f;          // key 0x8F371665
	float screenHeight = 0.0f;         // key 0xB1458F5F
	int32_t jobQueueMode = 0;          // key 0x91FB0E74
	int32_t jobQueueCount = 0;         // elements of the array under key 0xF24857EA
	std::array<int32_t, kJobQueueValueCount> jobQueueValues{};
	std::array<int32_t, 3> kept28{}; // keys 0x08146F0C, 0x2066994C, 0xD79C5CC8
};

// The small integer table handed to the engine: a count (key 0x569A2EF8, then the length of the array under key
// 0x1681F9C1) and up to six entries.
struct SEngineSmallTable
{
	int32_t count = 3;
	std::array<int32_t, kSmallTableRoom> entries{-1, -1, -1, -1, -1, -1};
};

// The five values handed to the render core's frame lists: keys 0x49836821, 0xF23E8081, 0x37D88C82 (1 when
// absent), a fourth value that is always 1, and key 0x009EC87A (0 when absent).
struct SEngineListRecord
{
	std::array<int32_t, 5> values{1, 1, 1, 1, 0};
};

class CEngineParams
{
public:
	// Loads the block from the two lists (either may be null: it adds nothing).
	void LoadEngineParams(const Script::CArray* baseList, const Script::CArray* overrideList);
	// The block, for the life of this owner.
	const SEngineParams* GetEngineParams() const { return &m_params; }
	const SEngineSmallTable& GetSmallTable() const { return m_smallTable; }
	// Far distance of the spatial structure (key 0x5CA62F8F), also copied into the device-state block.
	float GetSpatialFar() const { return m_spatialFar; }
	const SEngineListRecord& GetListRecord() const { return m_listRecord; }

private:
	void ReadBlock(const Script::CStruct& merged);

	SEngineParams m_params;
	SEngineSmallTable m_smallTable;
	float m_spatialFar = 0.0f;
	SEngineListRecord m_listRecord;
};

} // namespace Vyn
