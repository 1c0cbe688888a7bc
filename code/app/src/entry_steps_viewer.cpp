// The entry's steps of the model viewer: its script functions bound to the viewer's owner, and the viewer dropped
// at the end of each pass, before the objects it shows.
#include <utility>

#include "app/task_manager.h"
#include "core/log.h"
#include "entry_internal.h"
#include "entry_script.h"
#include "entry_viewer.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"

namespace App
{

// Carries the viewer named on the command line into the script globals, and ties the viewer's
// script functions to one long-lived owner. PassViewerSwitch stores a pointer to the environment's
// switch and queues the handOver task; when the task runs, HandOver fills zub_viewer_switch and
// sets zub_viewer to 1. The pointer is borrowed, so the environment's switch must live until then.
// ReleaseViewer drops what the functions hold and leaves their registration alone.
SViewerContext::SViewerContext(EntryContext& context)
    : services{.objects = context.objectParts.objects,
               .input = context.inputs.input,
               .modules = context.core.modules,
               .tasks = context.core.tasks,
               .viewports = context.viewportParts.viewports,
               .scenes = context.render.sceneManager,
               .timer = context.core.frameTimer,
               .screenElements = context.frontend.screenElements}
{
}

bool AddViewerScriptFunctions(EntryContext& context)
{
	return AddUnboundRows(context, CViewerFunctions::Rows(), context.viewer.functions);
}

bool PassViewerSwitch(EntryContext& context)
{
	context.viewer.pending = context.environment.viewer;
	if (context.viewer.pending != nullptr && context.core.tasks != nullptr)
		context.core.tasks->GetStack1().AddTask(context.viewer.handOver);
	return true;
}

void SViewerContext::HandOver()
{
	using Crc::literals::operator""_crc;
	// Taking the pointer clears it, so a further run of the task does nothing until
	// PassViewerSwitch sets it again.
	const SViewerSwitch* viewer = std::exchange(pending, nullptr);
	if (viewer == nullptr)
		return;
	// An integer is a word of its symbol: it is changed in place.
	Script::CSymbolTableEntry* flag = Script::Lib::LookUpSymbol("zub_viewer"_crc);
	// A symbol of another type counts as missing, since only the integer value is written below.
	if (flag != nullptr && flag->GetType() != Script::ESymbolType::Integer)
		flag = nullptr;
	Script::CSymbolTableEntry* details =
	    Script::Lib::ModifiableGlobal("zub_viewer_switch"_crc, Script::ESymbolType::Structure);
	// Both globals are checked before either is written, so a failure leaves the scripts' values
	// unchanged.
	if (flag == nullptr || details == nullptr || details->value.structure == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "--viewer: the scripts have no zub_viewer and zub_viewer_switch to show \"%s\" by",
		          viewer->name.c_str());
		return;
	}
	flag->value.integer = 1;
	Script::InvalidateSymbolRef("zub_viewer"_crc);
	Script::CStruct& out = *details->value.structure;
	out.AddString("pak"_crc, viewer->package.c_str());
	// A scene is marked by a checksum under name 0 and gets no model field.
	if (viewer->scene)
		out.AddChecksum(0, "scene"_crc);
	else
		out.AddString("model"_crc, viewer->model.c_str());
	out.AddChecksum("assetcontext"_crc, viewer->context);
	// Zero means no skeleton was named, so the field is left out.
	if (viewer->skeleton != 0)
		out.AddChecksum("skeletonname"_crc, viewer->skeleton);
	Script::InvalidateSymbolRef("zub_viewer_switch"_crc);
}

bool ReleaseViewer(EntryContext& context)
{
	context.viewer.functions.Release();
	return true;
}

} // namespace App
