// What the window hook does to the world outside the library: the shell's
// event queue, the screen saver and the end of the process. The SDL2
// implementation serves the process-wide instance; tests record the calls.
#pragma once

#include <cstdint>
#include <vector>

namespace Wyt
{

class IWindowHost
{
public:
	virtual ~IWindowHost() = default;
	// Puts a quit request into the shell's event queue.
	virtual void PostQuit() = 0;
	// Keeps the screen saver and display power-down off, or allows them again.
	virtual void InhibitScreenSaver(bool inhibit) = 0;
	// Ends the process with the code; the clean-up has already run.
	virtual void EndProcess(unsigned exitCode) = 0;
	// The default handling of a message the hook passes on.
	virtual std::intptr_t DefaultProcedure(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// Over SDL2: the quit request is an SDL_QUIT event (it reaches the shell once
// it runs SDL's event loop), the screen saver is switched with
// SDL_DisableScreenSaver / SDL_EnableScreenSaver, the process ends with
// std::exit, and the default procedure does nothing and gives 0.
class CSdlWindowHost final : public IWindowHost
{
public:
	void PostQuit() override;
	void InhibitScreenSaver(bool inhibit) override;
	void EndProcess(unsigned exitCode) override;
	std::intptr_t DefaultProcedure(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
};

class CRecordingWindowHost final : public IWindowHost
{
public:
	struct Passed
	{
		unsigned message;
		std::uintptr_t wParam;
	};

	void PostQuit() override { ++quits; }
	void InhibitScreenSaver(bool inhibit) override { screenSaver.push_back(inhibit); }
	void EndProcess(unsigned exitCode) override { ended.push_back(exitCode); }
	std::intptr_t DefaultProcedure(unsigned message, std::uintptr_t wParam, std::intptr_t) override
	{
		passed.push_back({message, wParam});
		return defaultResult;
	}

	int quits = 0;
	std::vector<bool> screenSaver; // every switch, in order
	std::vector<unsigned> ended;
	std::vector<Passed> passed;
	std::intptr_t defaultResult = 0;
};

} // namespace Wyt
