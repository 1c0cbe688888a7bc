// FX material updates: scripts change the look of materials at run time (EngineUpdateFXMaterial, whose parameters
// hold the list "material_array"). Each material structure of the list becomes a request (sFXMaterialRequest: blend
// mode, flag word, technique, alpha cut-off, sort group, draw order, terrain word and effect parameters of each type,
// textures bound to samplers); CFXMaterialUpdater finds the named material through IFXMaterialScenes (in one scene, in
// the loaded scenes, or everywhere it occurs, at most kMaxFXMaterialMatches places) and writes the request into every
// material found.
//
// Failures: a structure that names no material, or a parameter whose type key carries a value of the wrong kind
// (or has no type key), is refused as a whole, nothing written, with one log line; an unknown scene or material, a
// parameter the material's effect lacks and a texture that is not loaded are skipped without a word. A material
// without an effect ends the walk over the targets. The match list is fixed: places beyond it are refused and
// counted, never written over. Main thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/core/engine_services.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{
class CTexture;
}

namespace VynXenon
{

struct sMaterial;

inline constexpr uint32_t kMaxFXMaterialMatches = 16;

// An effect parameter's value: type is the checksum of "int", "float", "bool", "texture" or "vector"; an integer,
// float or boolean sits in values[0] (a float as its bits), a vector in values[0..3] (x, y, z, w).
struct sFXMaterialParam
{
	uint32_t name = 0;
	uint32_t type = 0;
	uint32_t texture = 0;
	uint32_t values[4] = {};
};

struct sFXMaterialRequest
{
	uint32_t material = 0;
	uint32_t blend = 0;   // blend-mode name; 0 keeps the material's blend mode
	uint32_t terrain = 0; // written when non-zero
	uint32_t scene = 0;   // 0: search everywhere
	uint32_t flags = 0;
	uint32_t alphaCutoff = 0; // low byte used
	uint32_t sortGroup = 0;   // low byte used
	uint32_t technique = 0;
	float drawOrder = 0.0f;
	std::vector<sFXMaterialParam> params;
};

// Fills `out` from one material structure of a script's list. False, with the reason in `error`, for a structure
// without a material name or with a parameter of a bad type (see the contract above); parameters without a name,
// and those that carry a "string" value, are left out.
bool BuildFXMaterialRequest(const Script::CStruct& entry, sFXMaterialRequest& out, std::string& error);

// The places a material name was found: at most kMaxFXMaterialMatches, in the order added.
class CFXMaterialMatches
{
public:
	void Clear() { m_count = 0; }
	// False, counted in GetRefused, when the list is full.
	bool Add(sMaterial* material);
	uint32_t GetCount() const { return m_count; }
	sMaterial* Get(uint32_t index) const { return index < m_count ? m_materials[index] : nullptr; }
	bool Contains(const sMaterial* material) const
	{
		return std::find(m_materials.begin(), m_materials.begin() + m_count, material) != m_materials.begin() + m_count;
	}
	uint32_t GetRefused() const { return m_refused; }

private:
	std::array<sMaterial*, kMaxFXMaterialMatches> m_materials{};
	uint32_t m_count = 0;
	uint32_t m_refused = 0;
};

// What the update needs of the loaded scenes, their material sections and the texture dictionaries.
class IFXMaterialScenes
{
public:
	virtual ~IFXMaterialScenes() = default;
	// The material of that name in the loaded scene of that name: false when no such scene is loaded, else true
	// with `out` the material or null.
	virtual bool FindSceneMaterial(uint32_t scene, uint32_t name, sMaterial** out) = 0;
	// The first material of that name in the loaded scenes' lists, then the global list; null when none.
	virtual sMaterial* FindMaterial(uint32_t name) = 0;
	// Adds every place the name occurs: the meshes' scenes first, then the live render instances.
	virtual void FindAllMaterials(uint32_t name, CFXMaterialMatches& matches) = 0;
	// The texture of that name among the loaded texture dictionaries, or null.
	virtual Vyn::CTexture* FindTexture(uint32_t name) = 0;
	// Sets whether name lookups also search dynamically loaded assets; the old setting.
	virtual bool SetDynamicLookup(bool on) = 0;
};

// No scenes given (a run without the scene manager): every lookup finds nothing and says once that none was started.
class CNullFXMaterialScenes final : public IFXMaterialScenes
{
public:
	bool FindSceneMaterial(uint32_t scene, uint32_t name, sMaterial** out) override;
	sMaterial* FindMaterial(uint32_t name) override;
	void FindAllMaterials(uint32_t name, CFXMaterialMatches& matches) override;
	Vyn::CTexture* FindTexture(uint32_t name) override;
	bool SetDynamicLookup(bool on) override;
};

class CFXMaterialUpdater final : public Vyn::IFxMaterialUpdates
{
public:
	explicit CFXMaterialUpdater(IFXMaterialScenes& scenes) : m_scenes(scenes) {}

	// Reads the list "material_array" of material structures and applies each in order; a structure that is refused
	// (see the contract above) is logged and skipped. True, also when the list is missing or empty.
	bool Update(Script::CStruct* params) override;
	// Builds the request from one material structure (a refusal is logged) and applies it; the number written.
	uint32_t UpdateOne(const Script::CStruct& entry);
	// Writes the request into every material it names; the number written.
	uint32_t Apply(const sFXMaterialRequest& request);

	// The places the last search without a scene found.
	const CFXMaterialMatches& GetMatches() const { return m_matches; }

private:
	void WriteMaterial(sMaterial& material, const sFXMaterialRequest& request);

	IFXMaterialScenes& m_scenes;
	CFXMaterialMatches m_matches;
};

} // namespace VynXenon
