// The asset types whose objects belong to the renderer: images, scenes, texture dictionaries, collision and skins.
#include <cctype>
#include <string>

#include "assets/ass_man.h"
#include "assets/asset_types.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Ass
{

namespace
{

// An asset made without a manager has no owner to hand its data to.
IRenderAssets* Render(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().render : &NullRenderAssets();
}

int LoadPath(CAsset& asset, const std::string& path) { return asset.LoadFromFile(path.c_str()); }

std::string LevelPath(const char* name, bool isNet, const char* extension)
{
	const std::string text = name != nullptr ? name : "";
	return "levels\\" + text + "\\" + text + (isNet ? "_net" : "") + "." + extension + "." + kPlatformWord;
}

} // namespace

void CRenderThreadAsset::MarkDead()
{
	IRenderAssets* render = Render(*this);
	m_presentStamp = render->GetPresentCount();
	CAsset::MarkDead();
}

std::vector<void*> BuildTexDictList(CAsset& asset)
{
	std::vector<void*> list;
	CAssMan* manager = asset.GetManager();
	CAsset* dependency = asset.GetDependency();
	if (dependency != nullptr)
	{
		list.push_back(dependency->GetData());
		CAsset* table = dependency->GetDependency();
		if (manager != nullptr && table != nullptr && table->GetType() == AssetType::kCrcTable &&
		    table->GetData() != nullptr)
		{
			const auto& checksums = static_cast<const CCrcTable*>(table->GetData())->GetChecksums();
			for (uint32_t checksum : checksums)
			{
				// Room is kept for the global dictionary and the terminator.
				if (list.size() + 2 >= size_t(kTexDictListCapacity))
				{
					Core::Log(Core::LogChannel::Assets, Core::LogLevel::Warning,
					          "texture-dictionary list of asset 0x%08x is full (%d entries); the rest of its checksum "
					          "table is left out",
					          asset.GetName(), kTexDictListCapacity);
					break;
				}
				list.push_back(manager->GetAsset(checksum).GetData());
			}
		}
	}
	list.push_back(manager != nullptr ? manager->GetAsset(kGlobalTexDict).GetData() : nullptr);
	list.push_back(nullptr);
	return list;
}

// ---- Image

std::string CImageAsset::BuildFileName(const char* name, bool imagesFolder)
{
	std::string text = name != nullptr ? name : "";
	if (imagesFolder)
	{
		if (text.compare(0, 3, "../") == 0)
			text.erase(0, 3);
		else
			text = "images/" + text;
	}
	return text + ".img." + kPlatformWord;
}

void CImageAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	CAsset::PrepareLoad(context, extra);
	SLoadContext* own = GetLoadContext();
	if (own == nullptr)
		return;
	own->image = context != nullptr ? context->image : SImageLoadOptions{};
	if (extra != nullptr)
		own->image.imagesFolder = extra->ContainsFlag(LoadFlag::kImagesFolder);
}

int CImageAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	return LoadPath(*this, BuildFileName(fileName, GetLoadContext()->image.imagesFolder));
}

bool CImageAsset::Link(void* data, uint32_t size)
{
	IRenderAssets* render = Render(*this);
	if (!render->HasLoader(GetTypeName()))
		return false;
	SetData(render->CreateImage(data, size, GetName()));
	return CAsset::Link(data, size);
}

int CImageAsset::Unload()
{
	if (void* image = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->ReleaseImage(image);
	}
	return CAsset::Unload();
}

// ---- Scene

std::string CSceneAsset::BuildFileName(const char* name, bool isNet) { return LevelPath(name, isNet, "scn"); }

void CSceneAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	CAsset::PrepareLoad(context, extra);
	SLoadContext* own = GetLoadContext();
	if (own == nullptr)
		return;
	own->scene = context != nullptr ? context->scene : SSceneLoadOptions{};
	if (extra != nullptr)
	{
		uint32_t texDict = 0;
		if (extra->GetChecksum(LoadFlag::kSceneTexDict, &texDict))
			own->scene.texDict = texDict;
		own->scene.optionA = extra->ContainsFlag(LoadFlag::kSceneOptionA);
		own->scene.isSky = extra->ContainsFlag(LoadFlag::kSceneIsSky);
		own->scene.isDictionary = extra->ContainsFlag(LoadFlag::kSceneIsDictionary);
		own->scene.isNet = extra->ContainsFlag(LoadFlag::kIsNet);
	}
}

int CSceneAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	const std::string path = BuildFileName(fileName, GetLoadContext()->scene.isNet);
	m_sceneName = Crc::GenerateChecksumValue(path.c_str());
	m_fromFile = true;
	return LoadPath(*this, path);
}

bool CSceneAsset::Link(void* data, uint32_t size)
{
	IRenderAssets* render = Render(*this);
	if (!render->HasLoader(GetTypeName()))
		return false;
	if (!m_fromFile)
		m_sceneName = GetName();
	const SLoadContext* own = GetLoadContext();
	SSceneOptions options;
	if (own != nullptr)
	{
		options.optionA = own->scene.optionA;
		options.isSky = own->scene.isSky;
		options.isDictionary = own->scene.isDictionary;
		options.isNet = own->scene.isNet;
	}
	const std::vector<void*> texDicts = BuildTexDictList(*this);
	SetData(render->LoadScene(m_sceneName, data, size, texDicts, options));
	return CAsset::Link(data, size);
}

void CSceneAsset::MarkDead()
{
	if (void* scene = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->SetSceneActive(scene, false);
	}
	CRenderThreadAsset::MarkDead();
}

int CSceneAsset::Unload()
{
	if (void* scene = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->UnloadScene(scene);
	}
	return CAsset::Unload();
}

// ---- Texture dictionary

void CTexDictAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	CAsset::PrepareLoad(context, extra);
	SLoadContext* own = GetLoadContext();
	if (own == nullptr)
		return;
	own->texDict = context != nullptr ? context->texDict : STexDictLoadOptions{};
	if (extra != nullptr)
	{
		own->texDict.optionD = extra->ContainsFlag(LoadFlag::kTexDictD);
		own->texDict.optionE = extra->ContainsFlag(LoadFlag::kTexDictE);
		own->texDict.optionF = extra->ContainsFlag(LoadFlag::kTexDictF);
	}
}

bool CTexDictAsset::Link(void* data, uint32_t size)
{
	IRenderAssets* render = Render(*this);
	if (!render->HasLoader(GetTypeName()))
		return false;
	STexDictLoadOptions options;
	if (const SLoadContext* own = GetLoadContext())
		options = own->texDict;
	SetData(render->CreateTexDict(GetName(), data, size, options.optionD, options.optionE, options.optionF));
	return CAsset::Link(data, size);
}

int CTexDictAsset::Unload()
{
	if (void* texDict = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->ReleaseTexDict(texDict);
	}
	return CAsset::Unload();
}

// ---- Collision

std::string CHavokCollAsset::BuildFileName(const char* name, bool isNet) { return LevelPath(name, isNet, "hkc"); }

void CHavokCollAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	CAsset::PrepareLoad(context, extra);
	SLoadContext* own = GetLoadContext();
	if (own == nullptr)
		return;
	own->collision = context != nullptr ? context->collision : SCollisionLoadOptions{};
	if (extra != nullptr)
	{
		uint32_t owner = 0;
		if (extra->GetChecksum(LoadFlag::kCollisionScene, &owner))
			own->collision.ownerName = owner;
		own->collision.isNet = extra->ContainsFlag(LoadFlag::kIsNet);
	}
}

int CHavokCollAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	return LoadPath(*this, BuildFileName(fileName, GetLoadContext()->collision.isNet));
}

bool CHavokCollAsset::Link(void* data, uint32_t size)
{
	CAsset* dependency = GetDependency();
	const int ownerType = dependency != nullptr ? dependency->GetType() : AssetType::kNone;
	if (ownerType == AssetType::kScene || ownerType == AssetType::kSkin)
	{
		IRenderAssets* render = Render(*this);
		if (!render->HasLoader(GetTypeName()))
			return false;
		if (void* owner = dependency->GetData())
		{
			if (ownerType == AssetType::kScene)
			{
				const SLoadContext* own = GetLoadContext();
				render->AddSceneCollision(owner, data, size, own != nullptr && own->collision.isNet);
			}
			else
				render->AddMeshCollision(owner, data, size);
		}
	}
	return CAsset::Link(data, size);
}

// ---- Skin

std::string CSkinAsset::BuildFileName(const char* name)
{
	std::string text = name != nullptr ? name : "";
	for (char& c : text)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	const char* extension = "mdl";
	size_t at = text.find(".skin");
	if (at != std::string::npos)
	{
		text.erase(at, 5);
		extension = "skin";
	}
	else if ((at = text.find(".mdl")) != std::string::npos)
		text.erase(at, 4);
	return text + "." + extension + "." + kPlatformWord;
}

int CSkinAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	return LoadPath(*this, BuildFileName(fileName));
}

bool CSkinAsset::Link(void* data, uint32_t size)
{
	IRenderAssets* render = Render(*this);
	if (!render->HasLoader(GetTypeName()))
		return false;
	const std::vector<void*> texDicts = BuildTexDictList(*this);
	SetData(render->LoadMesh(GetName(), data, size, texDicts));
	return CAsset::Link(data, size);
}

void CSkinAsset::MarkDead()
{
	if (void* mesh = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->SetMeshSceneActive(mesh, false);
	}
	CRenderThreadAsset::MarkDead();
}

int CSkinAsset::Unload()
{
	if (void* mesh = GetData())
	{
		if (IRenderAssets* render = Render(*this))
			render->UnloadMesh(mesh);
	}
	return CAsset::Unload();
}

} // namespace Ass
