// Silences the engine log in a fuzz target. Readers refuse most fuzz inputs,
// and a message for each would write hundreds of megabytes, so every target
// that links the engine includes this header once, in its only source file:
// it defines libFuzzer's start-up hook, which installs the null sink before
// the first input.
#pragma once

#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
	Core::SetLogSink(Core::NullLogSink());
	return 0;
}
