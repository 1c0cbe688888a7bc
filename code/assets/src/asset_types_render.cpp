// The asset types whose objects belong to the renderer: images, scenes, texture dictionaries, collision and skins.
#include <cctype>
#include <string>

#include "asset_type_steps.h"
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
	// The pointer is never null: both branches take the address of a reference, so callers use it
	// without a test. The null renderer answers false to HasLoader, which lets the link steps
	// refuse cleanly.
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().render : &NullRenderAssets();
}

int LoadPath(CAsset& asset, const std::string& path) { return asset.LoadFromFile(path.c_str()); }

// Builds the path that scenes and collision share, with the level name as both folder and file.
// For example, name "park", isNet true and extension "scn" give levels\park\park_net.scn. followed
// by the platform word. A null name counts as empty text.
std::string LevelPath(const char* name, bool isNet, const char* extension)
{
	const std::string text = name != nullptr ? name : "";
	return "levels\\" + text + "\\" + text + (isNet ? "_net" : "") + "." + extension + "." + kPlatformWord;
}

} // namespace

// Stamps the asset with the renderer's present count before the base class marks it dead. Without
// a manager the stamp is 0, the null renderer's count.
void CRenderThreadAsset::MarkDead()
{
	IRenderAssets* render = Render(*this);
	m_presentStamp = render->GetPresentCount();
	CAsset::MarkDead();
}

// Collects the dictionaries a scene or skin may take textures from, in this order: the
// dependency's data, the entries of the dependency's own checksum table, the global dictionary,
// then a null terminator. With no dependency the list holds just the last two. It never grows
// beyond kTexDictListCapacity entries, terminator included.
std::vector<void*> BuildTexDictList(CAsset& asset)
{
	std::vector<void*> list;
	CAssMan* manager = asset.GetManager();
	CAsset* dependency = asset.GetDependency();
	if (dependency != nullptr)
	{
		list.push_back(dependency->GetData());
		CAsset* table = dependency->GetDependency();
		// The type is tested before the cast below because GetData is untyped; another kind of
		// asset here would be read as a checksum table.
		if (manager != nullptr && table != nullptr && table->GetType() == AssetType::kCrcTable &&
		    table->GetData() != nullptr)
		{
			const auto& checksums = static_cast<const CCrcTable*>(table->GetData())->GetChecksums();
			for (uint32_t checksum : checksums)
			{
				// Room is kept for the global dictionary and the terminator.
				if (list.size() + 2 >= size_t(kTexDictListCapacity))
				{
					// With a capacity of 10, the loop stops once 8 entries are in, and the two
					// pushes after it bring the list to exactly 10.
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
	// With the flag, "logo" becomes "images/logo" while "../ui/logo" becomes "ui/logo", so a
	// leading "../" is the way out of the images folder. Just one such prefix is removed. Without
	// the flag the name is kept as given.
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
	SImageLoadOptions* options = PrepareOptions(*this, context, extra, &SLoadContext::image);
	// When extra is given, a missing flag sets the option to false. With no extra, the option
	// stays as PrepareOptions left it.
	if (options != nullptr && extra != nullptr)
		options->imagesFolder = extra->ContainsFlag(LoadFlag::kImagesFolder);
}

int CImageAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	// This must come first, since the file name depends on the imagesFolder option it stores in
	// the load context.
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	return LoadPath(*this, BuildFileName(fileName, GetLoadContext()->image.imagesFolder));
}

bool CImageAsset::Link(void* data, uint32_t size)
{
	return LinkWith(*this, *Render(*this), data, size,
	                [&](IRenderAssets& render) { return render.CreateImage(data, size, GetName()); });
}

int CImageAsset::Unload()
{
	return UnloadWith(*this, [this](void* image) { Render(*this)->ReleaseImage(image); });
}

// ---- Scene

std::string CSceneAsset::BuildFileName(const char* name, bool isNet) { return LevelPath(name, isNet, "scn"); }

void CSceneAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	SSceneLoadOptions* options = PrepareOptions(*this, context, extra, &SLoadContext::scene);
	if (options == nullptr || extra == nullptr)
		return;
	// The local copy keeps options->texDict unchanged when the key is missing, whereas the flags
	// below are overwritten either way.
	uint32_t texDict = 0;
	if (extra->GetChecksum(LoadFlag::kSceneTexDict, &texDict))
		options->texDict = texDict;
	options->optionA = extra->ContainsFlag(LoadFlag::kSceneOptionA);
	options->isSky = extra->ContainsFlag(LoadFlag::kSceneIsSky);
	options->isDictionary = extra->ContainsFlag(LoadFlag::kSceneIsDictionary);
	options->isNet = extra->ContainsFlag(LoadFlag::kIsNet);
}

int CSceneAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	const std::string path = BuildFileName(fileName, GetLoadContext()->scene.isNet);
	// The checksum covers the whole built path, including any "_net" and the platform word, not
	// the bare name the caller passed. Link hands it to the renderer as the scene's name, so both
	// members must be set before the load starts.
	m_sceneName = Crc::GenerateChecksumValue(path.c_str());
	m_fromFile = true;
	return LoadPath(*this, path);
}

// Turns the loaded bytes into a renderer scene. It asks for a loader first, so a refusal leaves
// the asset's data untouched.
bool CSceneAsset::Link(void* data, uint32_t size)
{
	IRenderAssets* render = Render(*this);
	if (!render->HasLoader(GetTypeName()))
		return false;
	// A scene that did not come through LoadFile has no path to take a checksum of, so it goes by
	// its asset name.
	if (!m_fromFile)
		m_sceneName = GetName();
	// Without a load context the scene gets the default SSceneOptions.
	const SLoadContext* own = GetLoadContext();
	SSceneOptions options;
	if (own != nullptr)
	{
		options.optionA = own->scene.optionA;
		options.isSky = own->scene.isSky;
		options.isDictionary = own->scene.isDictionary;
		options.isNet = own->scene.isNet;
	}
	// The renderer sees this list as a span, which is valid only until Link returns.
	const std::vector<void*> texDicts = BuildTexDictList(*this);
	// From here the asset's data is the renderer's scene object, the pointer that MarkDead and
	// Unload pass back to the renderer.
	SetData(render->LoadScene(m_sceneName, data, size, texDicts, options));
	return CAsset::Link(data, size);
}

// Switches the scene off before the base class takes the present stamp, so the stamp is never
// older than the switch. An asset without data has nothing to switch off.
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
	return UnloadWith(*this, [this](void* scene) { Render(*this)->UnloadScene(scene); });
}

// ---- Texture dictionary

void CTexDictAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	STexDictLoadOptions* options = PrepareOptions(*this, context, extra, &SLoadContext::texDict);
	if (options == nullptr || extra == nullptr)
		return;
	options->optionD = extra->ContainsFlag(LoadFlag::kTexDictD);
	options->optionE = extra->ContainsFlag(LoadFlag::kTexDictE);
	options->optionF = extra->ContainsFlag(LoadFlag::kTexDictF);
}

bool CTexDictAsset::Link(void* data, uint32_t size)
{
	return LinkWith(*this, *Render(*this), data, size,
	                [&](IRenderAssets& render)
	                {
		                // The defaults stand when the asset has no load context.
		                STexDictLoadOptions options;
		                if (const SLoadContext* own = GetLoadContext())
			                options = own->texDict;
		                return render.CreateTexDict(GetName(), data, size, options.optionD, options.optionE,
		                                            options.optionF);
	                });
}

int CTexDictAsset::Unload()
{
	return UnloadWith(*this, [this](void* texDict) { Render(*this)->ReleaseTexDict(texDict); });
}

// ---- Collision

std::string CHavokCollAsset::BuildFileName(const char* name, bool isNet) { return LevelPath(name, isNet, "hkc"); }

void CHavokCollAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	SCollisionLoadOptions* options = PrepareOptions(*this, context, extra, &SLoadContext::collision);
	if (options == nullptr || extra == nullptr)
		return;
	uint32_t owner = 0;
	// The owner's name is replaced only when the key is present; the net flag below is set either
	// way.
	if (extra->GetChecksum(LoadFlag::kCollisionScene, &owner))
		options->ownerName = owner;
	options->isNet = extra->ContainsFlag(LoadFlag::kIsNet);
}

int CHavokCollAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (GetLoadContext() == nullptr)
		return RefuseNoLoadContext();
	return LoadPath(*this, BuildFileName(fileName, GetLoadContext()->collision.isNet));
}

// Collision makes no renderer object of its own: its bytes are added to the scene or skin it
// depends on, so that owner must be linked first. With any other dependency, or none, the loader
// is not even asked for and only the base link runs.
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
				// Without a load context the collision counts as not being for a net level.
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
	// Lowering the case first lets the searches below match ".SKIN" or ".Mdl" too. The cast to
	// unsigned char is needed because tolower is undefined for negative char values.
	for (char& c : text)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	const char* extension = "mdl";
	// The extension moves from the name to the end: "Hero.SKIN" gives "hero.skin." plus the
	// platform word, while "hero.mdl" and plain "hero" both give "hero.mdl." plus it. When a name
	// holds both, ".skin" wins.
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
	// The dictionary list is a temporary that lives until LoadMesh returns, so the span made from
	// it must not be kept.
	return LinkWith(*this, *Render(*this), data, size,
	                [&](IRenderAssets& render)
	                { return render.LoadMesh(GetName(), data, size, BuildTexDictList(*this)); });
}

// Same order as for a scene: the mesh is switched off first, then the present stamp is taken.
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
	return UnloadWith(*this, [this](void* mesh) { Render(*this)->UnloadMesh(mesh); });
}

} // namespace Ass
