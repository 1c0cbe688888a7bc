// The fuzz targets share one program, zub_fuzz: each source file names its target with ZUB_FUZZ_TARGET, and the
// program runs the target its name is called by (fuzz_<name>, a link to the program, as the build makes one for
// each target) or that ZUB_FUZZ_TARGET names. One program links once, where a program for each target linked the
// engine's libraries fifty times over. The program compiles several targets as one unit, so each target's source
// keeps its names in a namespace of its own (FuzzTarget_<name>).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz
{

using TestOneInput = int (*)(const uint8_t* data, size_t size);

// Adds a target to the program's table; made by ZUB_FUZZ_TARGET at start-up.
struct SRegistration
{
	SRegistration(const char* name, TestOneInput test);
};

} // namespace Fuzz

// ZUB_FUZZ_TARGET(name) { ... }: the body libFuzzer runs for each input of target `name` (`data`, `size`).
#define ZUB_FUZZ_TARGET(name)                                                                                          \
	static int FuzzTestOneInput_##name(const uint8_t* data, size_t size);                                              \
	static const Fuzz::SRegistration kFuzzRegistration_##name(#name, FuzzTestOneInput_##name);                         \
	static int FuzzTestOneInput_##name(const uint8_t* data, size_t size)
