// The entry's steps of the window and the device (made by the first pass and kept) and the CPU-skinning
// ring buffers that each pass makes anew.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "app/device.h"
#include "app/entry.h"
#include "app/shell_services.h"
#include "core/linear_buffer_ring.h"
#include "entry_internal.h"

namespace App
{

// The window and the device are made by the first pass and kept.
bool StartEngine(EntryContext& context)
{
	const EntryEnvironment& environment = context.environment;
	if (context.platform == nullptr)
	{
		if (environment.video == nullptr || environment.config == nullptr)
			return FailStep(context, "no video system or configuration store");
		Sys::CPlatform* platform =
		    Sys::CPlatform::Create(true, context.services, Host::SystemCounter(), context.graphicsOptions);
		if (platform == nullptr)
			return FailStep(context, "no memory for the window and device");
		Sys::DeviceSetup setup;
		setup.video = environment.video;
		setup.config = environment.config;
		setup.title = environment.title;
		setup.defaultWindowProc = environment.defaultWindowProc;
		setup.rawEventSink = environment.rawEventSink;
		std::string error;
		if (!platform->InitializeEngine(setup, error))
		{
			Sys::CPlatform::Release();
			return FailStep(context, error);
		}
		if (platform->GetWindow() != nullptr)
			platform->GetWindow()->SetPassLimit(environment.frameLimit);
		context.platform = platform;
	}
	context.platform->SetIdleCallback(context.idleCallback);
	context.services.device = context.platform;
	return true;
}

// The sizes come from the engine parameter block, which stays zero until its
// loader is built: the buffers are then empty and every allocation from
// them fails.
bool CreateSkinningBuffers(EntryContext& context)
{
	const uint32_t kilobytes = 0;
	const uint32_t frames = 0;
	std::unique_ptr<Mem::CFrameRingBuffer>& main = context.skinningMain;
	std::unique_ptr<Mem::CFrameRingBuffer>& header = context.skinningHeader;
	main.reset();
	header.reset();
	main.reset(new (std::nothrow)
	               Mem::CFrameRingBuffer(kilobytes * 1024, frames, kSkinningMainTag, "CPU Skinning Main Buffer"));
	header.reset(new (std::nothrow)
	                 Mem::CFrameRingBuffer(kSkinningHeaderBytes, frames, 0, "CPU Skinning Header Buffer"));
	// A buffer of size or frame count 0 is meant to be empty; any other
	// buffer without storage ran out of memory.
	const bool wanted = frames != 0;
	if (main == nullptr || header == nullptr || (wanted && kilobytes != 0 && main->GetBuffer() == nullptr) ||
	    (wanted && header->GetBuffer() == nullptr))
		return FailStep(context, "no memory for the CPU-skinning ring buffers");
	return true;
}

void ReleaseSkinningBuffers(EntryContext& context)
{
	context.skinningMain.reset();
	context.skinningHeader.reset();
}

} // namespace App
