/*
 * Runs start-up, passes and teardown as tables of steps that share one EntryContext. RunStartUp
 * goes through the start-up table; RunPasses repeats the pass table followed by the teardown table
 * until a pass fails, the exit flag is set or the limit is reached. RunSteps drives the tables in
 * order, notes the steps that have no function and leaves error text in the context. The
 * destructor finishes the teardown of a failed pass.
 */
#include "app/entry.h"

#include <algorithm>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/script_functions.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

// A line for the platform's log file only (the full boot record).
void LogToPlatformFile(const EntryContext& context, const std::string& line)
{
	if (context.environment.report)
		Talvo::Log((line + "\n").c_str());
}

} // namespace

// Finds the first "-n" anywhere in the text, even inside a word, and stops there. "-n" alone sets
// only the first flag and "-nc" sets both; in "-n -nc" the second match is never reached, so the
// second flag stays false.
StartScriptFlags ScanStartScriptFlags(std::string_view commandLine)
{
	StartScriptFlags flags;
	// Adding to i keeps the bound right for an empty line, where size() - 1 would wrap to a huge
	// unsigned value.
	for (size_t i = 0; i + 1 < commandLine.size(); ++i)
	{
		if (commandLine[i] == '-' && commandLine[i + 1] == 'n')
		{
			flags.first = true;
			flags.second = i + 2 < commandLine.size() && commandLine[i + 2] == 'c';
			break;
		}
	}
	return flags;
}

// Always returns false, so a step can store its reason and fail in one return statement; RunSteps
// picks the text up from the context.
bool FailStep(EntryContext& context, const std::string& reason)
{
	context.error = reason;
	return false;
}

void ReportBoot(EntryContext& context)
{
	if (!context.environment.report)
		return;
	// Every line goes to the platform's log file too, which every boot
	// appends to: the unbound names (a thousand at first) are listed only on
	// request, so the file does not grow by them at each boot.
	std::string steps;
	for (const std::string& step : context.skipped)
		steps += (steps.empty() ? "" : "; ") + step;
	if (context.skipped.empty())
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "every start-up step ran");
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
		          "%zu start-up steps skipped (their subsystems are not built in this version): %s",
		          context.skipped.size(), steps.c_str());
	const std::vector<Script::SMissingFunction> missing = Script::MissingScriptFunctions();
	// Waiting functions are part of the missing total, not added to it: 10 missing with 3 of them
	// waiting prints 10 and 3.
	const size_t waiting = static_cast<size_t>(std::count_if(missing.begin(), missing.end(),
	                                                         [](const Script::SMissingFunction& function)
	                                                         { return function.waitsFor != nullptr; }));
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
	          "%zu of %u script functions missing, %zu of them bound but waiting for a service (%s)", missing.size(),
	          Script::kScriptFunctionCount, waiting,
	          context.environment.listMissing ? "listed below" : "--list-missing lists them");
	if (context.environment.listMissing)
		Script::LogMissingScriptFunctionNames();
}

bool CExitReport::IsActive() { return m_next != nullptr && m_next->IsActive(); }

void CExitReport::ExitProcess(unsigned exitCode)
{
	const int32_t counted = GetScriptInteger(Crc::GenerateChecksumValue(kFrameCountGlobal), -1);
	if (counted >= 0)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
		          "exit %u after %llu presented frames; the per-frame script counted %d", exitCode,
		          static_cast<unsigned long long>(Sys::GetPresentCount()), counted);
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
		          "exit %u after %llu presented frames; the per-frame script counts nothing", exitCode,
		          static_cast<unsigned long long>(Sys::GetPresentCount()));
	// Passed on last, because nothing could be logged here once the next handler has ended the
	// process.
	if (m_next != nullptr)
		m_next->ExitProcess(exitCode);
}

CEntry::CEntry(const EntryEnvironment& environment) : m_context(std::make_unique<EntryContext>(environment)) {}

CEntry::~CEntry()
{
	EntryContext& context = *m_context;
	// A failed pass stopped before its teardown; its steps release what the pass made (each release step skips
	// what is not there), quietly, as the process's exit would, while the services they call still exist.
	if (context.passFailed)
	{
		// The steps are called directly, not through RunSteps, so a failing one is neither logged
		// nor keeps the remaining ones from running.
		for (const EntryStep& step : TeardownSteps())
		{
			if (step.call != nullptr)
				step.call(context);
		}
	}
	ReleaseEntryObjects(context);
}

bool CEntry::RunStartUp() { return RunSteps(StartUpSteps(), 0, false, true); }

// A limit of 0 means no limit. The limit counts the passes of this call, while context.pass keeps
// rising across calls: after a call that ran 2 passes, the next call goes on with the third
// number.
bool CEntry::RunPasses(int passLimit)
{
	EntryContext& context = *m_context;
	for (int passes = 0; passLimit == 0 || passes < passLimit; ++passes)
	{
		++context.pass;
		if (!RunSteps(PassSteps(), context.pass, false, true))
		{
			context.passFailed = true;
			return false;
		}
		// The main loop came back: an engine reset, or a test's exit.
		RunSteps(TeardownSteps(), context.pass, true, false);
		// Tested after the teardown, so a pass that asked to exit is still torn down.
		if (context.exited)
			return true;
	}
	return true;
}

// With stopOnFailure the first failing step ends the run and leaves "name: reason" in the context.
// Without it the failure is logged, the later steps still run and the result is false at the end.
// A skipped step does not count as a failure.
bool CEntry::RunSteps(std::span<const EntryStep> steps, int pass, bool teardown, bool stopOnFailure)
{
	EntryContext& context = *m_context;
	bool succeeded = true;
	for (const EntryStep& step : steps)
	{
		EntryStepOutcome outcome = EntryStepOutcome::Done;
		if (step.call == nullptr)
		{
			outcome = EntryStepOutcome::Skipped;
			LogToPlatformFile(context, "Zub: pass " + std::to_string(pass) + ": skipped " + step.name + " (" +
			                               (step.missing != nullptr ? step.missing : "its subsystem") +
			                               " not built in this version)");
			// The passes repeat the same tables, so a name is stored once however often its step
			// is skipped.
			bool known = false;
			for (const std::string& name : context.skipped)
				known = known || name == step.name;
			if (!known)
				context.skipped.emplace_back(step.name);
		}
		else
		{
			// Cleared so that text left by an earlier step is not reported as this step's reason.
			context.error.clear();
			if (!step.call(context))
				outcome = EntryStepOutcome::Failed;
		}
		// Told before a failure can return, so the observer also hears of the step that stopped
		// the run.
		if (context.environment.observer != nullptr)
			context.environment.observer->OnStep(pass, teardown, step, outcome);
		if (outcome != EntryStepOutcome::Failed)
			continue;
		const std::string reason = context.error.empty() ? std::string("it failed") : context.error;
		if (stopOnFailure)
		{
			context.error = std::string(step.name) + ": " + reason;
			return false;
		}
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "teardown step %s: %s", step.name, reason.c_str());
		succeeded = false;
	}
	return succeeded;
}

const std::string& CEntry::GetError() const { return m_context->error; }

int CEntry::GetPassCount() const { return m_context->pass; }

StartScriptFlags CEntry::GetStartScriptFlags() const { return m_context->flags; }

const SongSettings& CEntry::GetSongSettings() const { return m_context->gameplayParts.songSettings; }

std::vector<std::string> CEntry::GetSkippedSteps() const { return m_context->skipped; }

Mem::CFrameRingBuffer* CEntry::GetSkinningMainBuffer() const { return m_context->render.skinningMain.get(); }

Mem::CFrameRingBuffer* CEntry::GetSkinningHeaderBuffer() const { return m_context->render.skinningHeader.get(); }

PakMan::CPackages& CEntry::GetPackages() { return m_context->files.packages; }

Obj::CObjectSystem* CEntry::GetObjects() const { return m_context->objectParts.objects.get(); }

Ass::CAssMan* CEntry::GetAssets() const { return m_context->files.assets; }

Obj::CProximManager* CEntry::GetProximity() const { return m_context->objectParts.proximity; }

Vyn::CTextureSystem* CEntry::GetTextures() const { return m_context->render.textures.get(); }

std::vector<std::string> CEntry::GetMissingScriptFunctions()
{
	std::vector<std::string> names;
	for (const Script::SMissingFunction& function : Script::MissingScriptFunctions())
		names.emplace_back(function.name);
	return names;
}

} // namespace App
