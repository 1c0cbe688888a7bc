// The sound system's start values come from the engine parameter block: each of the seven sound keys of the
// parameter file reaches its own field.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/engine_params_sound.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/engine_params.h"

namespace EngineParamsSoundTests
{

using namespace Crc::literals;

TEST(EngineParamsSound, SoundPoolsTakeTheParametersSizes)
{
	auto* entry = new Script::CStruct;
	entry->AddChecksum("platform"_crc, "Xenon"_crc);
	entry->AddInteger("num_sound_instances"_crc, 11);
	entry->AddInteger(0x13F3447Fu, 12);
	entry->AddInteger("max_streams"_crc, 13);
	entry->AddInteger("max_sound_entries"_crc, 14);
	entry->AddInteger("max_sound_busses"_crc, 15);
	entry->AddInteger("max_sound_effects"_crc, 16);
	entry->AddInteger("sound_memory_size"_crc, 17);
	Script::CArray list;
	ASSERT_TRUE(list.SetSizeAndType(1, Script::ESymbolType::Structure));
	list.SetStructure(0, entry);
	Vyn::CEngineParams params;
	params.LoadEngineParams(&list, nullptr);

	const Sfx::SEngineSoundParams sound = App::SoundParamsFromEngine(*params.GetEngineParams());
	EXPECT_EQ(sound.numSoundInstances, 11);
	EXPECT_EQ(sound.reserved, 12);
	EXPECT_EQ(sound.maxStreams, 13);
	EXPECT_EQ(sound.maxSoundEntries, 14);
	EXPECT_EQ(sound.maxSoundBusses, 15);
	EXPECT_EQ(sound.maxSoundEffects, 16);
	EXPECT_EQ(sound.soundMemorySize, 17);
}

} // namespace EngineParamsSoundTests
