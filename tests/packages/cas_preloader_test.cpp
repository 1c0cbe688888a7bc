// The character-asset preloader over asset files on the test file system: it records only what it loaded and
// unloads by key.
#include <gtest/gtest.h>

#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "async_file_fixture.h"
#include "core/crc.h"
#include "packages/cas_preloader.h"
#include "packages/pak_man.h"

namespace CasPreloaderTests
{

using Crc::NameChecksum;
using namespace Crc::literals;
using FileDeviceTest::Bytes;

// Preloads models and textures from small files through the pak loader and checks which of them
// end up in the asset manager. The preloader keeps a record, with key, value and handle, for each
// asset it brought in itself, and unloading by key or destroying the preloader drops those assets.
// SetUp writes the files the preloads need and binds the loader to the rig's manager, where the
// tests look for the result.
class Preloader : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		m_loader.SetAssetManager(&Manager());
		WriteFile(GameData("guy.tex.xen"), Bytes(40, 3));
		WriteFile(GameData("guy.mdl.xen"), Bytes(64, 1));
		WriteFile(GameData("hat.tex.xen"), Bytes(40, 5));
	}

	bool Loaded(const char* name)
	{
		// An asset that was let go may stay in the manager until the dead ones are processed, so
		// without this call an unloaded asset could still be found.
		Manager().ProcessDeadAssets();
		return Manager().FindAsset(NameChecksum(name)) != nullptr;
	}

	PakMan::CPakLoader m_loader;
};

TEST_F(Preloader, RecordsWhatItLoadedAndUnloadsByKey)
{
	Cas::CSyncAssetPreloader preloader(m_loader);
	EXPECT_FALSE(preloader.HasRecords());
	// Two names give three assets, because loading the model brings in its texture guy.tex as
	// well. In the records that texture comes last, after both named files.
	EXPECT_EQ(preloader.Preload(0, 7, "guy.mdl", "hat.tex", 70, 0), 3);
	ASSERT_TRUE(Loaded("guy.tex"));
	ASSERT_TRUE(Loaded("guy.mdl"));
	std::vector<uint32_t> recorded;
	for (const auto& record : preloader.GetRecords())
	{
		EXPECT_EQ(record.key, 7u);
		EXPECT_EQ(record.value, 70u);
		recorded.push_back(record.handle.GetAsset()->GetName());
	}
	EXPECT_EQ(recorded, (std::vector<uint32_t>{"guy.mdl"_crc, "hat.tex"_crc, "guy.tex"_crc}));
	// No record has key 8, so nothing may be unloaded.
	preloader.UnloadByKey(8);
	EXPECT_TRUE(Loaded("guy.mdl"));
	preloader.UnloadByKey(7);
	EXPECT_FALSE(preloader.HasRecords());
	EXPECT_FALSE(Loaded("guy.mdl"));
	EXPECT_FALSE(Loaded("guy.tex"));
	EXPECT_FALSE(Loaded("hat.tex"));
}

TEST_F(Preloader, AnAssetAlreadyLoadedIsNeitherRecordedNorUnloaded)
{
	// This handle keeps the texture loaded from outside the preloader for the whole test.
	Ass::CAssetHandle texture;
	Manager().LoadAsset(texture, "guy.tex");
	ASSERT_TRUE(texture);
	{
		Cas::CSyncAssetPreloader preloader(m_loader);
		// Only the model counts, since its texture was there before. That is why the texture must
		// outlive the preloader below.
		EXPECT_EQ(preloader.Preload(0, 1, "guy.mdl", nullptr, 0, 0), 1);
		ASSERT_EQ(preloader.GetRecords().size(), 1u);
		EXPECT_EQ(preloader.GetRecords().front().handle.GetAsset()->GetName(), "guy.mdl"_crc);
		// A second preload of the same model finds it loaded and records nothing.
		EXPECT_EQ(preloader.Preload(0, 2, "guy.mdl", nullptr, 0, 0), 0);
	} // the destructor unloads what it recorded
	EXPECT_FALSE(Loaded("guy.mdl"));
	EXPECT_TRUE(Loaded("guy.tex"));
	texture.Release();
}

TEST_F(Preloader, LoadOnlyModeLoadsEvenWhenKnown)
{
	Ass::CAssetHandle texture;
	Manager().LoadAsset(texture, "guy.tex");
	ASSERT_TRUE(texture);
	Cas::CSyncAssetPreloader preloader(m_loader);
	// With kLoadOnly the check for an asset already loaded is passed over and a handle comes back.
	// With mode 0 the same call finds the texture loaded and returns an empty handle.
	Ass::CAssetHandle again = preloader.LoadAssetIfMissing(Cas::kLoadOnly, "guy.tex", "guy.tex"_crc, 0, nullptr);
	EXPECT_TRUE(again);
	EXPECT_TRUE(preloader.LoadAssetIfMissing(0, "guy.tex", "guy.tex"_crc, 0, nullptr).IsEmpty());
	again.Release();
	texture.Release();
}

} // namespace CasPreloaderTests
