// The character-asset preloader: loads the parts of a character model (texture dictionary, model, an extra asset)
// synchronously through the asset manager in a given asset context, keeps a handle to each asset it loaded under
// the caller's key, and unloads them again by key. An asset that was already known when asked for is never
// recorded (unless the mode is kLoadOnly, which always loads), so a preloader only ever unloads what it loaded.
//
// Main thread only; UnloadByKey blocks until the package unloads and dying assets it caused are gone.
#pragma once

#include <cstdint>
#include <list>

#include "assets/asset.h"
#include "core/crc.h"

namespace Ass
{
class CAssMan;
}

namespace PakMan
{
class CPakLoader;
}

namespace Cas
{

using Crc::literals::operator""_crc;

// The mode that loads even when an asset of the name is known already.
inline constexpr uint32_t kLoadOnly = "load_only"_crc;
// The unload key of the preloader's unloads.
inline constexpr uint32_t kPreloadUnloadKey = 0x122A6886;

class CSyncAssetPreloader
{
public:
	// Works on the asset manager of `loader` (which must outlive the preloader) and waits for its unloads.
	explicit CSyncAssetPreloader(PakMan::CPakLoader& loader);
	virtual ~CSyncAssetPreloader();
	CSyncAssetPreloader(const CSyncAssetPreloader&) = delete;
	CSyncAssetPreloader& operator=(const CSyncAssetPreloader&) = delete;

	// Loads the model's texture dictionary ("<base>.tex"), the model and the extra asset (when given) in the asset
	// context `context`, recording each one it loaded under `key` with `value`. The number of records added.
	virtual int Preload(uint32_t context, uint32_t key, const char* model, const char* extra, uint32_t value,
	                    uint32_t mode);
	// Offers a file to the raw package being built; nothing while the raw-package key is 0, which no operation of
	// this class changes.
	virtual void AddFileToRawPak(const char* fileName);
	// Unloads the assets recorded under `key` (every record for 0).
	virtual void UnloadByKey(uint32_t key);
	virtual bool HasRecords() const { return !m_records.empty(); }

	// Loads unless the mode is not kLoadOnly and an asset of that name is known; empty when nothing was loaded.
	Ass::CAssetHandle LoadAssetIfMissing(uint32_t mode, const char* fileName, uint32_t name, uint32_t dependency,
	                                     Ass::SLoadContext* context);

	struct SRecord
	{
		uint32_t key = 0;
		Ass::CAssetHandle handle;
		uint32_t value = 0;
	};
	const std::list<SRecord>& GetRecords() const { return m_records; }

private:
	Ass::CAssMan* Assets() const;

	PakMan::CPakLoader& m_loader;
	std::list<SRecord> m_records;
	uint32_t m_rawPakKey = 0;
};

} // namespace Cas
