// The entry points libFuzzer calls, for every target of the program: the start-up hook chooses the target by the
// name the program was called by (fuzz_<name>) or by ZUB_FUZZ_TARGET, and silences the engine log (readers refuse
// most fuzz inputs, and a message for each would write hundreds of megabytes); each input goes to that target.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "fuzz_target.h"

namespace
{

std::vector<std::pair<std::string, Fuzz::TestOneInput>>& Targets()
{
	static std::vector<std::pair<std::string, Fuzz::TestOneInput>> targets;
	return targets;
}

Fuzz::TestOneInput g_chosen = nullptr;

} // namespace

Fuzz::SRegistration::SRegistration(const char* name, TestOneInput test) { Targets().emplace_back(name, test); }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
	std::string name;
	if (const char* chosen = std::getenv("ZUB_FUZZ_TARGET"); chosen != nullptr && *chosen != '\0')
		name = chosen;
	else if (*argc > 0)
	{
		const char* program = (*argv)[0];
		const char* slash = std::strrchr(program, '/');
		name = slash != nullptr ? slash + 1 : program;
		if (name.rfind("fuzz_", 0) == 0)
			name.erase(0, 5);
	}
	for (const auto& [targetName, test] : Targets())
	{
		if (targetName == name)
			g_chosen = test;
	}
	if (g_chosen == nullptr)
	{
		std::fprintf(stderr,
		             "zub_fuzz: no fuzz target named \"%s\"; run it as fuzz_<name> or set ZUB_FUZZ_TARGET to "
		             "one of:",
		             name.c_str());
		for (const auto& entry : Targets())
			std::fprintf(stderr, " %s", entry.first.c_str());
		std::fprintf(stderr, "\n");
		std::exit(2);
	}
	Core::SetLogSink(Core::NullLogSink());
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_chosen(data, size); }
