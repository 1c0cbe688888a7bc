// Our venue's package as the data build made it (pak/z_club.pak): linked, it hands the scene to the render side, the
// scene collision to that scene, and its node array to the node-array owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "asset_fakes.h"
#include "core/crc.h"
#include "packages/pak_man.h"

namespace VenuePackageTests
{

// The render side's scene and collision calls, with what they were given.
struct CVenueRender final : Ass::IRenderAssets
{
	void* CreateImage(void*, uint32_t, uint32_t) override { return nullptr; }
	void ReleaseImage(void*) override {}
	void* CreateTexDict(uint32_t, void*, uint32_t, bool, bool, bool) override { return nullptr; }
	void ReleaseTexDict(void*) override {}
	void* LoadScene(uint32_t name, void* data, uint32_t size, std::span<void* const>,
	                const Ass::SSceneOptions&) override
	{
		sceneName = name;
		sceneBytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
		return &scene;
	}
	void UnloadScene(void*) override {}
	void SetSceneActive(void*, bool) override {}
	void AddSceneCollision(void* owner, void* data, uint32_t size, bool) override
	{
		collisionOwner = owner;
		collisionBytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
	}
	void* LoadMesh(uint32_t, void*, uint32_t, std::span<void* const>) override
	{
		++meshes;
		return &mesh;
	}
	void UnloadMesh(void*) override {}
	void SetMeshSceneActive(void*, bool) override {}
	void AddMeshCollision(void* owner, void* data, uint32_t size) override
	{
		++meshCollisions;
		meshCollisionOwner = owner;
		meshCollisionBytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
	}
	uint64_t GetPresentCount() override { return 0; }

	int scene = 0;
	int mesh = 0;
	int meshes = 0;
	int meshCollisions = 0;
	void* meshCollisionOwner = nullptr;
	std::vector<uint8_t> meshCollisionBytes;
	uint32_t sceneName = 0;
	std::vector<uint8_t> sceneBytes;
	void* collisionOwner = nullptr;
	std::vector<uint8_t> collisionBytes;
};

TEST(VenuePackage, TheClubHandsItsSceneItsCollisionAndItsNodes)
{
	std::ifstream file(std::filesystem::path(ZUB_DATA_DIR) / "pak/z_club.pak.xen", std::ios::binary);
	ASSERT_TRUE(file) << "the build makes pak/z_club.pak.xen";
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	CVenueRender render; // outlives the manager, which unloads the scene
	AssetTest::SManagerRig rig;
	rig.m_renderOwner = &render;
	rig.MakeManager();
	PakMan::CPakLoader loader;
	loader.SetAssetManager(&rig.Manager());
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	PakMan::SSceneResults scenes;
	// The club's texture dictionary, the scene, its collision, its nodes and node prefixes, the models of the three
	// props (the amp's with its own collision), the roadie's spare guitar and the guitarist, the five parts appearances
	// build the guitarist from, the guitarist's skeleton, his ragdoll and his three animations, the club's region
	// (which no asset type reads: the region manager finds it in the loaded package by name) and the club's gobo.
	EXPECT_EQ(loader.LinkEntries(0, image, &scenes, nullptr, 0, 0, true), 23);
	EXPECT_EQ(render.meshes, 10) << "amp, monitor, mic stand, spare guitar, guitarist, body, two shirts, two guitars";

	EXPECT_EQ(scenes.main, &render.scene);
	EXPECT_EQ(render.sceneName, Crc::GenerateChecksumValue("levels\\z_club\\z_club.scn"));
	ASSERT_GE(render.sceneBytes.size(), 64u);
	// The collision reaches the scene it names, as our scene collision file.
	EXPECT_EQ(render.collisionOwner, &render.scene);
	ASSERT_GE(render.collisionBytes.size(), 8u);
	EXPECT_EQ(std::memcmp(render.collisionBytes.data(), "ZSCC", 4), 0);
	// The amp's collision reaches its model, as our collision file.
	EXPECT_EQ(render.meshCollisions, 1);
	EXPECT_EQ(render.meshCollisionOwner, &render.mesh);
	ASSERT_GE(render.meshCollisionBytes.size(), 8u);
	EXPECT_EQ(std::memcmp(render.meshCollisionBytes.data(), "ZCOL", 4), 0);
	EXPECT_NE(std::find(rig.m_nodeArrays.calls.begin(), rig.m_nodeArrays.calls.end(), "add level"),
	          rig.m_nodeArrays.calls.end());
}

} // namespace VenuePackageTests
