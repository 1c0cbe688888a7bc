// The entry's texture steps: the texture owner over the graphics device and the game's data files, made by the
// first pass once the device exists and kept (the device is kept too), and the UI texture dictionary it loads.
#include <memory>
#include <string>
#include <vector>

#include "app/device.h"
#include "core/crc.h"
#include "core/log.h"
#include "entry_internal.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"

namespace App
{

bool CGameDataFiles::ReadWhole(const char* name, std::vector<uint8_t>& bytes)
{
	File::CAsyncFileSys* files = m_files.get();
	if (files == nullptr || !files->ReadWhole(name, File::LocationArg::kGameData, bytes))
	{
		bytes.clear();
		return false;
	}
	return true;
}

Vyn::IEffectLibraryFiles::SMapped CGameDataFiles::MapWhole(const char* name)
{
	File::CAsyncFileSys* files = m_files.get();
	std::shared_ptr<const Host::IFileView> view =
	    files != nullptr ? files->MapWhole(name, File::LocationArg::kGameData) : nullptr;
	if (view == nullptr)
		return {};
	const std::span<const uint8_t> bytes = view->Bytes();
	return {bytes, std::move(view)};
}

Vyn::CTextureSystem& MakeTextureSystem(EntryContext& context, Host::IGraphicsDevice& device)
{
	if (context.render.textures == nullptr)
		context.render.textures =
		    std::make_unique<Vyn::CTextureSystem>(Vyn::STextureServices{device, context.render.textureFiles, "xen"},
		                                          context.viewportParts.viewportOverrideSources);
	return *context.render.textures;
}

bool LoadUiTextures(EntryContext& context)
{
	Host::IGraphicsDevice* device = context.render.platform != nullptr ? context.render.platform->GetDevice() : nullptr;
	if (device == nullptr)
		return FailStep(context, "no graphics device for the textures");
	MakeTextureSystem(context, *device);
	if (context.render.textures->FindTexDict(Crc::NameChecksum(kUiTextureDictionary)) != nullptr)
		return true;
	std::string error;
	if (context.render.textures->LoadTexDict(kUiTextureDictionary, &error) == nullptr)
	{
		// The game runs on without its UI art (nothing draws it in this version); the log says why.
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "the UI texture dictionary did not load: %s",
		          error.c_str());
		return true;
	}
	return true;
}

void ReleaseTextures(EntryContext& context) { context.render.textures.reset(); }

} // namespace App
