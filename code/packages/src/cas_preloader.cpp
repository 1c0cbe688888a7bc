// The character-asset preloader.

#include "packages/cas_preloader.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "gel/scripting/loading/checksum_names.h"
#include "packages/pak_man.h"

namespace Cas
{

namespace
{

bool EndsWith(const std::string& lower, const char* suffix)
{
	const std::string tail(suffix);
	// The size test comes first so that the subtraction cannot wrap for a name shorter than the
	// suffix. Case is the caller's job: both texts must already be lowercase.
	return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

// The model name without ".skin" or ".mdl", and whether it named a skin.
std::string ModelBase(const char* model, bool* skin)
{
	std::string name(model);
	// The lowercase copy serves the suffix tests alone; the result is cut from the original, so
	// "Hat.SKIN" gives "Hat" and sets skin.
	std::string lower = name;
	std::transform(lower.begin(), lower.end(), lower.begin(),
	               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	*skin = EndsWith(lower, ".skin");
	if (*skin)
		return name.substr(0, name.size() - 5);
	if (EndsWith(lower, ".mdl"))
		return name.substr(0, name.size() - 4);
	return name;
}

uint32_t RecordName(const std::string& text)
{
	const uint32_t name = Crc::GenerateChecksumValue(text.c_str());
	Script::AddChecksumName(name, text.c_str());
	return name;
}

} // namespace

CSyncAssetPreloader::CSyncAssetPreloader(PakMan::CPakLoader& loader) : m_loader(loader) {}

// Key 0 selects every record, so all recorded assets are given back here; m_loader is still used
// and must be alive.
CSyncAssetPreloader::~CSyncAssetPreloader()
{
	UnloadByKey(0);
	m_records.clear();
}

Ass::CAssMan* CSyncAssetPreloader::Assets() const { return m_loader.GetAssetManager(); }

void CSyncAssetPreloader::AddFileToRawPak(const char*)
{
	if (m_rawPakKey == 0)
		return;
}

// An empty handle means a failure or, in any mode but kLoadOnly, that an asset of this name is
// already present; the caller cannot tell the two apart.
Ass::CAssetHandle CSyncAssetPreloader::LoadAssetIfMissing(uint32_t mode, const char* fileName, uint32_t name,
                                                          uint32_t dependency, Ass::SLoadContext* context)
{
	Ass::CAssetHandle handle;
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr || fileName == nullptr)
		return handle;
	if (mode != kLoadOnly && assets->GetAsset(name))
		return handle;
	assets->LoadAsset(handle, fileName, 0, name, dependency, context, nullptr);
	return handle;
}

int CSyncAssetPreloader::Preload(uint32_t context, uint32_t key, const char* model, const char* extra, uint32_t value,
                                 uint32_t mode)
{
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr || model == nullptr)
		return 0;
	Ass::CScopedAssetContext scoped(assets, context);
	// The previous lock state is saved and put back at the end, so a caller that had assets locked
	// finds them locked again.
	const bool locked = assets->AreAssetsLocked();
	assets->SetAssetsLocked(false);

	bool skin = false;
	const std::string texName = ModelBase(model, &skin) + ".tex";
	const uint32_t texChecksum = RecordName(texName);
	const uint32_t modelChecksum = RecordName(model);
	AddFileToRawPak(texName.c_str());
	AddFileToRawPak(model);
	if (extra != nullptr)
	{
		RecordName(extra);
		AddFileToRawPak(extra);
	}

	int added = 0;
	auto record = [&](Ass::CAssetHandle& handle)
	{
		// An empty handle gets no record, so UnloadByKey leaves alone an asset that was already
		// present and not loaded by this call.
		if (!handle)
			return;
		m_records.push_back({key, handle, value});
		++added;
	};
	// The texture loads before the mesh, which names it as its dependency. It is recorded last, so
	// UnloadByKey, going front to back, unloads it after the mesh.
	Ass::CAssetHandle texture = LoadAssetIfMissing(mode, texName.c_str(), texChecksum, 0, nullptr);
	Ass::SLoadContext modelContext;
	Ass::CAssetHandle mesh = LoadAssetIfMissing(mode, model, modelChecksum, texChecksum, &modelContext);
	record(mesh);
	if (extra != nullptr)
	{
		Ass::SLoadContext extraContext;
		extraContext.scene.optionA = false;
		extraContext.scene.isSky = skin;
		Ass::CAssetHandle other = LoadAssetIfMissing(mode, extra, Crc::GenerateChecksumValue(extra), 0, &extraContext);
		record(other);
	}
	record(texture);
	assets->SetAssetsLocked(locked);
	return added;
}

// Key 0 matches every record. Without an asset manager the records are still dropped, but no
// unload is requested.
void CSyncAssetPreloader::UnloadByKey(uint32_t key)
{
	Ass::CAssMan* assets = Assets();
	bool removed = false;
	for (auto it = m_records.begin(); it != m_records.end();)
	{
		if (key != 0 && it->key != key)
		{
			++it;
			continue;
		}
		if (assets != nullptr && it->handle)
			assets->UnloadAsset(it->handle, kPreloadUnloadKey);
		it->handle.Release();
		it = m_records.erase(it);
		removed = true;
	}
	// Waits once for the whole batch, and not at all when no record matched.
	if (removed)
		m_loader.WaitForAllUnloads();
}

} // namespace Cas
