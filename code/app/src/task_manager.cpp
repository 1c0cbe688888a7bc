#include "app/task_manager.h"

#include <cstring>

#include "core/crc.h"
#include "core/linear_buffer.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Tsk
{

using namespace Crc::literals;

namespace
{

// Bits of stack 1's skip mask are set by the front end while the game is
// paused; see Mdl::FrontEnd.

Script::CArray* FindScriptArray(uint32_t name)
{
	const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(name);
	if (entry == nullptr || entry->GetType() != Script::ESymbolType::Array)
		return nullptr;
	return entry->value.array;
}

} // namespace

Manager::Manager(const App::Services& services) : m_services(services) {}

Manager::~Manager() = default;

Manager* Manager::Create(bool create, const App::Services& services)
{
	return Spt::Singleton<Manager>::Create(create, services);
}

bool Manager::Release() { return Spt::Singleton<Manager>::Release(); }

void Manager::SetProfileFrames(int frames)
{
	m_profileFrames = frames;
	m_profileFlag = 0;
}

Manager::PassEnd Manager::MainLoop()
{
	const uint8_t saved = m_quit;
	m_quit = 0;
	PassEnd end = PassEnd::Continue;
	while (end == PassEnd::Continue)
		end = RunPass();
	m_quit = saved;
	return end;
}

Manager::PassEnd Manager::RunPass()
{
	App::ShellState& state = *m_services.state;
	const int metricsMode = state.metricsMode;

	if (m_services.device->TestDevice() != App::IFrameDevice::Status::Ok)
	{
		// Nothing is drawn, updated or presented this pass; the window
		// stays responsive.
		m_services.device->RecoverLostDevice();
	}
	else
	{
		if (!m_services.device->TakeSkipDraw())
			m_services.device->BeginFrame();

		if (m_profileFrames > 0)
		{
			--m_profileFrames;
			m_profileFlag = 1;
		}
		m_stack3.Process(m_profileFlag != 0);
		if (m_services.frameBuffer != nullptr)
			m_services.frameBuffer->Flip();
		m_services.render->UpdatePlatformRender();
		m_stack1.Process(m_profileFlag != 0);
		m_services.render->AdvanceFrameCounter();

		if (!state.gamePaused)
			m_services.physics->PreBuild();
		m_services.device->EndFrame();
		m_services.physics->Update();

		if (m_services.device->PresentRequested())
		{
			const App::IFrameDevice::Status presented = m_services.device->Present();
			m_services.clock->OnPresent();
			if (presented != App::IFrameDevice::Status::Ok)
				m_services.device->RecoverLostDevice();
		}
		m_services.clock->EndFrameTiming();

		m_services.scripts->RunScript(kFrameScript, nullptr);
		m_profileFlag = 0;

		if (metricsMode == kMetricsPageMode)
			ShowMetricsPage();
		m_services.packages->Update();
	}

	if (m_services.device->PumpMessages())
		m_quit = 1;

	if (m_quit != 0)
	{
		ExitProcess();
		return PassEnd::Exited;
	}

	HandleFocus();

	return m_quit != 0 ? PassEnd::Leave : PassEnd::Continue;
}

// The window closed or the engine was reset: the process ends here, without
// the entry function's teardown. The file thread may be in the middle of a
// request (a save being written); no new request is started from here and the
// exit waits, bounded, for the ones under way, so a save is either completed
// or never begun.
void Manager::ExitProcess()
{
	m_services.advertising->Shutdown();
	m_services.files->StopNewRequests();
	m_services.clock->Sleep(kExitSleepMs);
	uint32_t waited = 0;
	while (m_services.files->IsWorkInFlight() && waited < kExitFileWaitMs)
	{
		m_services.clock->Sleep(1);
		++waited;
	}
	if (m_services.files->IsWorkInFlight())
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "file requests still running after %u ms; exiting anyway", kExitFileWaitMs);
	m_services.platform->ExitProcess(0);
}

void Manager::HandleFocus()
{
	App::ShellState& state = *m_services.state;
	state.focusPause = App::GetScriptInteger(kFocusPauseSetting) != 0;
	const bool active = m_services.platform->IsActive();

	if (active && state.focusLost)
	{
		state.focusLost = false;
		m_services.input->EnableControllers(true);
		m_services.sound->ResumeAllSounds();
		if (!state.focusPause)
			m_services.movie->ResumeMovie(0);
	}

	// While either hold is set a loss of focus waits; it is handled in the
	// first pass in which both are clear and the window is still inactive.
	if (!active && !state.focusLost && App::GetScriptInteger(kFocusHoldA) == 0 &&
	    App::GetScriptInteger(kFocusHoldB) == 0)
	{
		state.focusLost = true;
		m_services.input->EnableControllers(false);
		m_services.input->UnacquireDevices();
		if (App::GetScriptInteger(kFocusPauseAll) != 0)
		{
			m_services.sound->PauseAllSounds();
			m_services.scripts->RunScript(kFocusLostAllScript, nullptr);
		}
		else if (state.focusPause)
		{
			if (!state.gamePaused)
				m_services.scripts->RunScript(kFocusLostPauseScript, nullptr);
		}
		else
		{
			m_services.sound->PauseAllSounds();
			if (m_services.movie->IsMoviePlaying(0))
				m_services.movie->PauseMovie(0);
		}
	}
}

// The metrics page: the pages are an array of arrays of line structures, each
// line a "text" and a "color" of four bytes. The pages are looked up each
// pass, not kept, so unloading the script data behind them is harmless.
void Manager::ShowMetricsPage()
{
	const Script::CArray* pages = FindScriptArray(kMetricsPages);
	if (pages == nullptr || pages->GetSize() == 0 || pages->GetType() != Script::ESymbolType::Array)
		return;
	const int pageCount = static_cast<int>(pages->GetSize());
	int page = App::GetScriptInteger(kMetricsPage);
	if (page < 0)
		page = pageCount - 1;
	else if (page >= pageCount)
		page = 0;
	const Script::CArray* lines = pages->GetArray(static_cast<uint32_t>(page));
	if (lines == nullptr || lines->GetType() != Script::ESymbolType::Structure)
		return;

	const uint32_t lineCount = lines->GetSize() < kMetricsLines ? lines->GetSize() : kMetricsLines;
	for (uint32_t i = 0; i < lineCount; ++i)
	{
		const Script::CStruct* line = lines->GetStructure(i);
		const char* text = nullptr;
		if (line == nullptr || !line->GetString("text"_crc, &text) || text == nullptr)
			continue;
		char clipped[kMetricsLineLength + 1];
		std::strncpy(clipped, text, kMetricsLineLength);
		clipped[kMetricsLineLength] = '\0';

		uint8_t color[4] = {128, 128, 128, 128};
		Script::CArray* colorArray = nullptr;
		if (line->GetArray("color"_crc, &colorArray) && colorArray != nullptr &&
		    colorArray->GetType() == Script::ESymbolType::Integer)
		{
			for (uint32_t c = 0; c < 4 && c < colorArray->GetSize(); ++c)
				color[c] = static_cast<uint8_t>(colorArray->GetInteger(c));
		}
		m_services.render->QueueDebugText(clipped, 48.0f, 16.0f + 48.0f * static_cast<float>(i), 0.5f, color);
	}
}

void AddToMainStack(Manager* manager, BaseTask& task, const char* what)
{
	if (manager == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "task manager", what);
		return;
	}
	manager->GetStack1().AddTask(task);
}

} // namespace Tsk
