/*
 * Handles a set of geoms as one object that is drawn, hidden, coloured and hit-tested together.
 * Geoms come in through AddGeom or AddGeomFromFile and meet in Append, where a late geom is given
 * the lights, outline and flag the model already has. Keyed operations go through ForMatching,
 * which picks entries by name. m_hideMask runs beside m_entries by index, so removing an entry
 * also shifts the mask. Render decides which geoms are active and hands them the scaled matrix,
 * while sphere and collision queries combine the answers of the entries.
 */
#include "render/scene/model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "assets/ass_man.h"
#include "core/log_once.h"
#include "render/platform/bvs_debug.h"
#include "render/platform/tex_dict.h"
#include "render/platform/texture.h"
#include "render/scene/geom.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/skeleton.h"

namespace Vyn
{

namespace ModelDetail
{
namespace
{

// Room the material operations ask a geom for.
constexpr std::size_t kMaterialsPerGeom = 32;
// The texture-name buffers of the texture replacements.
constexpr std::size_t kTextureNameSize = 512;

// Red sits in the lowest byte and alpha in the highest: opaque red is 0xFF0000FF.
uint32_t PackColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
	return uint32_t{red} | (uint32_t{green} << 8) | (uint32_t{blue} << 16) | (uint32_t{alpha} << 24);
}

// Rounds to the nearest byte and clamps: 0.5 gives 128, 1.2 gives 255.
uint8_t ChannelByte(float channel)
{
	const float value = channel * 255.0f + 0.5f;
	// Written as a negated test so that a NaN ends here as 0 too, instead of reaching the cast.
	if (!(value > 0.0f))
		return 0;
	return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Copies `name` lower-cased into `out` (cut to fit); the length written.
std::size_t CopyLower(const char* name, char (&out)[kTextureNameSize])
{
	std::size_t n = 0;
	if (name != nullptr)
		for (; name[n] != '\0' && n + 1 < kTextureNameSize; ++n)
			out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
	out[n] = '\0';
	return n;
}

void AppendPng(char (&out)[kTextureNameSize], std::size_t length)
{
	static constexpr char kPng[] = ".png";
	// sizeof(kPng) counts the closing zero, so a length of 507 still fits and 508 leaves the name
	// without an ending.
	if (length + sizeof(kPng) <= kTextureNameSize)
		std::memcpy(out + length, kPng, sizeof(kPng));
}

// The target name lower-cased and cut at its ".png" or ".dds".
void TargetName(const char* name, char (&out)[kTextureNameSize])
{
	CopyLower(name, out);
	// The cuts follow one another, so "a.dds.png" first becomes "a.dds" and then "a".
	for (const char* ext : {".png", ".dds"})
		if (char* at = std::strstr(out, ext))
			*at = '\0';
}

// The best hit of the entries' collision shapes: `test` runs one shape, `better` says whether a hit beats the best so
// far. A hit with no bone (below 0) is no hit; with none at all the answer's bone stays below 0.
template <class Hit, class Entries, class Test, class Better>
Hit BestCollisionHit(const Entries& entries, Test test, Better better)
{
	Hit best;
	for (const auto& entry : entries)
	{
		if (entry->collision == nullptr)
			continue;
		const Hit hit = test(*entry->collision);
		// Both callers compare with a strict "less than", so on a tie the earlier entry keeps its
		// place.
		if (hit.bone >= 0 && (best.bone < 0 || better(hit, best)))
			best = hit;
	}
	return best;
}

} // namespace
} // namespace ModelDetail

CModel::CModel(const SModelServices& services) : m_services(services)
{
	if (AcceptRenderMode(kRenderModeNone))
		m_renderMode = kRenderModeNone;
}

CModel::~CModel()
{
	// The lights go first, while the geoms still exist to be told that they have none.
	RemoveModelLights();
	ClearGeoms();
}

// A fixed sphere that does not look at the geoms: its centre is 36 up the y axis, with radius 48
// once there are bones and 1200 while there are none. CXboxModel has its own version, which merges
// the geoms' spheres.
Mth::Vector CModel::ComputeBoundingSphere() { return {0.0f, 36.0f, 0.0f, m_boneCount <= 0 ? 1200.0f : 48.0f}; }

// The first skeleton with matrices stays: later calls change nothing and still give true, while an
// empty one leaves the way open for another. Only a pointer to the matrices is kept, so their
// storage has to outlive its use here.
bool CModel::SetSkeleton(const SModelSkeleton& skeleton)
{
	if (m_boneMatrices != nullptr)
		return true;
	m_boneCount = static_cast<int>(skeleton.matrices.size());
	OnBoneCount(m_boneCount);
	m_boneMatrices = skeleton.matrices.empty() ? nullptr : skeleton.matrices.data();
	return true;
}

CGeom* CModel::GetGeomByIndex(int n) const
{
	if (n < 0 || n >= GetNumGeoms())
		return nullptr;
	return m_entries[static_cast<std::size_t>(n)]->geom;
}

CGeom* CModel::GetGeomByName(uint32_t name) const
{
	for (const auto& entry : m_entries)
		if (entry->name == name)
			return entry->geom;
	return nullptr;
}

uint32_t CModel::GetGeomName(int n) const
{
	if (n < 0 || n >= GetNumGeoms())
		return 0;
	return m_entries[static_cast<std::size_t>(n)]->name;
}

// The common end of both ways to add a geom. Settings made on the model earlier are repeated on
// the new geom here, so a new model-wide setting that must reach late geoms needs a line here too.
CGeom* CModel::Append(std::unique_ptr<SEntry> entry, bool fromFile)
{
	CGeom* geom = entry->geom;
	// A set bit means shown, so a new geom starts visible. The index wraps at 32: geoms 0 and 32
	// share bit 0 and are shown or hidden together.
	m_hideMask |= 1u << (m_entries.size() % 32);
	if (m_lights != nullptr)
		geom->SetModelLights(m_lights);
	if ((m_flags & kFlagInstance8000) != 0)
		geom->SetInstanceFlag8000(true);
	if (m_outline)
		geom->SetOutlineFlag(true);
	if (m_renderMode != kRenderModeGeoms && AcceptRenderMode(kRenderModeGeoms))
		m_renderMode = kRenderModeGeoms;
	// A first geom from AddGeom has no asset name, hence 0; for a file geom AddGeomFromFile writes
	// the name after this call.
	if (m_entries.empty())
		m_firstName = fromFile ? m_firstName : 0;
	m_entries.push_back(std::move(entry));
	if (fromFile)
		++m_fileGeomCount;
	return geom;
}

// Once added, the geom is the model's to destroy, through m_services.geoms in RemoveGeom or
// ClearGeoms. When null comes back it was not taken.
CGeom* CModel::AddGeom(CGeom* geom, uint32_t name, bool)
{
	if (geom == nullptr)
		return nullptr;
	std::unique_ptr<SEntry> entry(new (std::nothrow) SEntry);
	if (entry == nullptr)
		return nullptr;
	m_flags &= static_cast<uint8_t>(~kFlagSphereValid);
	entry->geom = geom;
	entry->name = name;
	return Append(std::move(entry), false);
}

// Nothing joins m_entries until the geometry, the optional extra asset and the geom have all been
// obtained, so a failure at any step returns null with the list as it was. The entry is made first
// because its handle receives the asset.
CGeom* CModel::AddGeomFromFile(uint32_t assetName, uint32_t entryName, uint32_t extraName, bool flag)
{
	m_flags &= static_cast<uint8_t>(~kFlagSphereValid);
	std::unique_ptr<SEntry> entry(new (std::nothrow) SEntry);
	if (entry == nullptr)
		return nullptr;
	CModelGeometry* geometry = m_services.assets.GetModelGeometry(assetName, entry->asset);
	if (geometry == nullptr)
		return nullptr;
	if (extraName != 0)
	{
		// The extra data only has to exist: nothing of this version reads it.
		Ass::CAssetHandle extra;
		if (m_services.assets.GetResource(extraName, extra) == nullptr)
			return nullptr;
	}
	CGeom* geom = m_services.geoms.CreateGeom(*geometry, *this, flag);
	if (geom == nullptr)
		return nullptr;
	// Noted before Append, after which the list is no longer empty.
	const bool first = m_entries.empty();
	entry->geom = geom;
	entry->geometry = geometry;
	entry->texDict = m_services.geometry.GetTexDict(*geometry);
	entry->name = entryName;
	Append(std::move(entry), true);
	if (first)
		m_firstName = assetName;
	return geom;
}

void CModel::ClearGeoms()
{
	for (auto& entry : m_entries)
	{
		// A collision set holds a reference for its entry: given back with the entry, so that the set is freed
		// once its last user goes.
		if (entry->collision != nullptr)
			m_services.collision.Release(*entry->collision);
		// The geom was made from the asset's geometry, so it is destroyed before the handle lets
		// the asset go.
		m_services.geoms.DestroyGeom(entry->geom);
		entry->asset.Release();
	}
	m_entries.clear();
	m_fileGeomCount = 0;
	OnGeomsCleared();
	m_flags &= static_cast<uint8_t>(~kFlagSphereValid);
}

// Takes out the first entry of that name only; others sharing the name stay. False when there is
// none.
bool CModel::RemoveGeom(uint32_t name)
{
	const auto it = std::find_if(m_entries.begin(), m_entries.end(),
	                             [name](const std::unique_ptr<SEntry>& entry) { return entry->name == name; });
	if (it == m_entries.end())
		return false;
	SEntry& entry = **it;
	const size_t index = static_cast<size_t>(it - m_entries.begin());
	// The hook runs while the geom is still alive, as CXboxModel asks it for its instance to see
	// whether its own pointer must be cleared.
	OnGeomRemoved(*entry.geom);
	if (entry.collision != nullptr)
		m_services.collision.Release(*entry.collision);
	m_services.geoms.DestroyGeom(entry.geom);
	entry.asset.Release();
	if (entry.geometry != nullptr && m_fileGeomCount > 0)
		--m_fileGeomCount;
	m_entries.erase(it);
	// Geom i keeps hide bit i: the bits above the removed one move down by one.
	if (index < 32)
	{
		// Removing index 1 from mask 1011 (binary) keeps bit 0 as below = 001 and moves bits 2 and
		// 3 down as above = 100, which gives 101.
		const uint32_t below = m_hideMask & ((1u << index) - 1u);
		// Index 31 has nothing above it and is kept out of the shift, since shifting a 32-bit
		// value by 32 is undefined.
		const uint32_t above = index + 1 < 32 ? (m_hideMask >> (index + 1)) << index : 0u;
		m_hideMask = below | above;
	}
	if (m_entries.empty())
		OnGeomsCleared();
	m_flags &= static_cast<uint8_t>(~kFlagSphereValid);
	return true;
}

void CModel::SetScale(const Mth::Vector& scale)
{
	m_scale = scale;
	// The flag is set only when some axis differs from exactly 1, so Render can skip the
	// multiplication for an unscaled model.
	SetScaleFlag(!(scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f));
}

void CModel::SetScaleFlag(bool on)
{
	if (on)
		m_flags |= kFlagScaled;
	else
		m_flags &= static_cast<uint8_t>(~kFlagScaled);
}

// The cached sphere serves only models without bone matrices; with them it is worked out again on
// each call, whatever the flag says.
Mth::Vector CModel::GetBoundingSphere()
{
	if ((m_flags & kFlagSphereValid) == 0 || m_boneMatrices != nullptr)
	{
		m_sphere = ComputeBoundingSphere();
		m_flags |= kFlagSphereValid;
	}
	return m_sphere;
}

// The given sphere is not stored as the model's own: it goes to PassBoundingSphere, and the next
// GetBoundingSphere computes a new one.
void CModel::SetBoundingSphereDirty(const Mth::Vector& sphere)
{
	m_flags &= static_cast<uint8_t>(~kFlagSphereValid);
	PassBoundingSphere(sphere);
}

void CModel::SetOutlineFlag(bool on)
{
	// Remembered so that Append can give the outline to geoms added later.
	m_outline = on;
	for (auto& entry : m_entries)
		entry->geom->SetOutlineFlag(on);
}

// The request is kept in m_flags as well as passed on, because Append and CXboxModel::SetInstance
// read it there for geoms and instances that arrive later.
void CModel::SetInstanceFlag8000Request(bool on)
{
	if (on)
		m_flags |= kFlagInstance8000;
	else
		m_flags &= static_cast<uint8_t>(~kFlagInstance8000);
	SetInstanceFlag8000(on);
}

// A hidden model refuses to become active and gives false; asking for the state it already has
// gives true and leaves the geoms alone.
bool CModel::SetActive(bool active)
{
	if (active && IsHidden())
		return false;
	if (active == IsActive())
		return true;
	for (auto& entry : m_entries)
		entry->geom->SetActive(active);
	if (active)
		m_flags |= kFlagActive;
	else
		m_flags &= static_cast<uint8_t>(~kFlagActive);
	return true;
}

void CModel::SetHidden(bool hidden)
{
	if (hidden)
		m_flags |= kFlagHidden;
	else
		m_flags &= static_cast<uint8_t>(~kFlagHidden);
	// The hidden flag has to be updated before this call, since SetActive(true) refuses while it
	// is set. Unhiding also activates a model that was inactive before it was hidden.
	SetActive(!hidden);
}

bool CModel::SetRenderMode(int mode)
{
	if (!AcceptRenderMode(mode))
		return false;
	m_renderMode = mode;
	return true;
}

// Calls back for each entry whose name equals the key, or for all of them with kAllGeoms, and
// tells whether there was one. Names may repeat, so one key can reach several geoms. The index is
// passed along for the hide bits.
template <typename Call> bool CModel::ForMatching(uint32_t key, Call&& call) const
{
	bool any = false;
	for (std::size_t i = 0; i < m_entries.size(); ++i)
	{
		SEntry& entry = *m_entries[i];
		if (key == kAllGeoms || entry.name == key)
		{
			any = true;
			call(entry, i);
		}
	}
	return any;
}

// Changes only the mask; the geoms themselves follow at the next Render, which turns the bits into
// their active state.
bool CModel::HideGeom(uint32_t key, bool hide)
{
	return ForMatching(key,
	                   [&](SEntry&, std::size_t i)
	                   {
		                   const uint32_t bit = 1u << (i % 32);
		                   if (hide)
			                   m_hideMask &= ~bit;
		                   else
			                   m_hideMask |= bit;
	                   });
}

// A name counts as hidden only when no entry bearing it is shown, so a name the model does not
// have counts as hidden too.
bool CModel::IsGeomHidden(uint32_t name) const
{
	for (std::size_t i = 0; i < m_entries.size(); ++i)
		if (m_entries[i]->name == name && (m_hideMask & (1u << (i % 32))) != 0)
			return false;
	return true;
}

bool CModel::SetVisibility(uint32_t mask)
{
	for (auto& entry : m_entries)
		entry->geom->SetVisibility(mask);
	return true;
}

// The union over the geoms: masks 1 and 4 give 5, and a model without geoms gives 0.
uint32_t CModel::GetVisibility() const
{
	uint32_t mask = 0;
	for (const auto& entry : m_entries)
		mask |= entry->geom->GetVisibility();
	return mask;
}

// Channels run from 0 to 1 here, not 0 to 255 as in SetColor, and alpha is fixed at 255. False
// when no geom matches.
bool CModel::SetGeomColor(uint32_t key, float red, float green, float blue)
{
	const uint32_t colour = ModelDetail::PackColour(ModelDetail::ChannelByte(red), ModelDetail::ChannelByte(green),
	                                                ModelDetail::ChannelByte(blue), 0xFF);
	return ForMatching(key, [&](SEntry& entry, std::size_t) { entry.geom->SetColor(colour, -1); });
}

bool CModel::SetColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
	const uint32_t colour = ModelDetail::PackColour(red, green, blue, alpha);
	for (auto& entry : m_entries)
		entry->geom->SetColor(colour, -1);
	return true;
}

bool CModel::ClearGeomColor(uint32_t key)
{
	return ForMatching(key, [](SEntry& entry, std::size_t) { entry.geom->ClearColor(); });
}

// Gives true even when the key matches nothing, unlike SetGeomColor and HideGeom, so the result
// does not show whether a geom was reached.
bool CModel::SetGeomMaterialParam4(uint32_t key, uint32_t material, uint32_t parameter, float x, float y, float z,
                                   float w)
{
	const std::array<float, 4> value{x, y, z, w};
	ForMatching(key, [&](SEntry& entry, std::size_t) { entry.geom->SetMaterialParam(material, parameter, value); });
	return true;
}

bool CModel::SetGeomMaterialParam4All(uint32_t key, uint32_t parameter, float x, float y, float z, float w)
{
	const std::array<float, 4> value{x, y, z, w};
	ForMatching(key,
	            [&](SEntry& entry, std::size_t)
	            {
		            // The list has room for 32 materials, so that is the most this call can set on
		            // one geom.
		            std::array<uint32_t, ModelDetail::kMaterialsPerGeom> materials{};
		            const uint32_t count = entry.geom->GetMaterialList(materials);
		            for (uint32_t m = 0; m < count; ++m)
			            entry.geom->SetMaterialParam(materials[m], parameter, value);
	            });
	return true;
}

bool CModel::SetGeomMaterialParamX(uint32_t key, uint32_t material, uint32_t parameter, float x)
{
	ForMatching(key,
	            [&](SEntry& entry, std::size_t)
	            {
		            std::array<float, 4> value{};
		            // The current value is read first so that only x changes and y, z and w go
		            // back as they were. A geom without this parameter is skipped, as there is
		            // nothing to keep.
		            if (!entry.geom->GetMaterialParam(material, parameter, value))
			            return;
		            value[0] = x;
		            entry.geom->SetMaterialParam(material, parameter, value);
	            });
	return true;
}

bool CModel::SetGeomMaterialParam(uint32_t key, uint32_t parameter, float x)
{
	ForMatching(key,
	            [&](SEntry& entry, std::size_t)
	            {
		            std::array<uint32_t, ModelDetail::kMaterialsPerGeom> materials{};
		            const uint32_t count = entry.geom->GetMaterialList(materials);
		            for (uint32_t m = 0; m < count; ++m)
		            {
			            std::array<float, 4> value{};
			            // A material lacking the parameter is passed over, and the others of the
			            // geom are still set.
			            if (!entry.geom->GetMaterialParam(materials[m], parameter, value))
				            continue;
			            value[0] = x;
			            entry.geom->SetMaterialParam(materials[m], parameter, value);
		            }
	            });
	return true;
}

void CModel::SetGeomMaterialParamScalar(uint32_t key, uint32_t material, float x)
{
	const std::array<float, 4> value{x, 0.0f, 0.0f, 0.0f};
	ForMatching(key, [&](SEntry& entry, std::size_t)
	            { entry.geom->SetMaterialParam(material, kMaterialParamScalar, value); });
}

bool CModel::SetGeomUVMatrix(uint32_t key, uint32_t material, int which, const Mth::Matrix& matrix)
{
	// Holds the x column of the four rows, then the y column; z and w are left out. An identity
	// matrix with (5, 6) as its last row's x and y becomes {1, 0, 0, 5, 0, 1, 0, 6}.
	std::array<float, 8> value{};
	for (int c = 0; c < 2; ++c)
		for (int r = 0; r < 4; ++r)
		{
			const Mth::Vector& row = matrix[r];
			const float v[4] = {row.x, row.y, row.z, row.w};
			value[static_cast<std::size_t>(c * 4 + r)] = v[c];
		}
	// Any value of which other than 1 means the first matrix.
	const uint32_t parameter = which == 1 ? kMaterialParamUVMatrix1 : kMaterialParamUVMatrix;
	ForMatching(key, [&](SEntry& entry, std::size_t) { entry.geom->SetMaterialParam(material, parameter, value); });
	return true;
}

// Gathers the distinct materials of the matching geoms and returns how many were written. A full
// span ends the gathering silently, so a count equal to its size may mean that some were left out.
uint32_t CModel::GetGeomMaterials(uint32_t key, std::span<uint32_t> out) const
{
	uint32_t count = 0;
	ForMatching(key,
	            [&](SEntry& entry, std::size_t)
	            {
		            std::array<uint32_t, ModelDetail::kMaterialsPerGeom> materials{};
		            const uint32_t found = entry.geom->GetMaterialList(materials);
		            for (uint32_t m = 0; m < found && count < out.size(); ++m)
			            if (std::find(out.begin(), out.begin() + count, materials[m]) == out.begin() + count)
				            out[count++] = materials[m];
	            });
	return count;
}

// The first geom that has the parameter answers for the whole model; out then holds that geom's
// value.
bool CModel::GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const
{
	for (const auto& entry : m_entries)
		if (entry->geom->GetMaterialParam(material, parameter, out))
			return true;
	return false;
}

void CModel::MakeMaterialUnique(uint32_t key)
{
	ForMatching(key,
	            [&](SEntry& entry, std::size_t)
	            {
		            std::array<uint32_t, ModelDetail::kMaterialsPerGeom> materials{};
		            const uint32_t count = GetGeomMaterials(entry.name, materials);
		            for (uint32_t m = 0; m < count; ++m)
			            entry.geom->MakeMaterialUnique(materials[m]);
	            });
}

bool CModel::MakeMaterialUniqueOn(uint32_t key, uint32_t material)
{
	return ForMatching(key, [&](SEntry& entry, std::size_t) { entry.geom->MakeMaterialUnique(material); });
}

// The source is matched as a full file name and the target as a bare one: "Skin" becomes
// "skin.png" while "New.DDS" becomes "new". Entries named 0 take part whatever the key is. True
// when at least one dictionary replaced something.
bool CModel::ReplaceTexture(uint32_t key, const char* source, const char* target, int)
{
	BeginChange();
	char from[ModelDetail::kTextureNameSize];
	const std::size_t length = ModelDetail::CopyLower(source, from);
	if (std::strstr(from, ".png") == nullptr && std::strstr(from, ".dds") == nullptr)
		ModelDetail::AppendPng(from, length);
	char to[ModelDetail::kTextureNameSize];
	ModelDetail::TargetName(target, to);
	// In the loop the call stands left of the ||, so it runs for each matching dictionary; the
	// other way round, the first success would skip the rest.
	bool any = false;
	for (auto& entry : m_entries)
		if ((entry->name == key || key == kAllGeoms || entry->name == 0) && entry->texDict != nullptr)
			any = m_services.textures.ReplaceByName(*entry->texDict, from, to) || any;
	EndChange();
	return any;
}

// Takes the new image from a loaded texture asset instead of a file name. If the asset is not
// found no dictionary is touched and the answer is false, but EndChange still runs to close
// BeginChange.
bool CModel::ReplaceTextureWith(uint32_t key, const char* source, uint32_t textureAsset)
{
	BeginChange();
	char from[ModelDetail::kTextureNameSize];
	const std::size_t length = ModelDetail::CopyLower(source, from);
	if (std::strstr(from, ".png") == nullptr)
		ModelDetail::AppendPng(from, length);
	Ass::CAssetHandle handle;
	CTexture* texture = m_services.assets.GetTexture(textureAsset, handle);
	handle.Release();
	bool any = false;
	if (texture != nullptr)
		for (auto& entry : m_entries)
			if ((entry->name == key || key == kAllGeoms) && entry->texDict != nullptr)
				any = m_services.textures.ReplaceByTexture(*entry->texDict, from, *texture) || any;
	EndChange();
	return any;
}

bool CModel::ApplyModelLights()
{
	// A model keeps one set: applying again keeps the set it has rather than losing it.
	if (m_lights == nullptr)
		m_lights = m_services.lights.CreateModelLights();
	if (m_lights == nullptr)
		return false;
	for (auto& entry : m_entries)
		entry->geom->SetModelLights(m_lights);
	return true;
}

// May be called without a light set, as the destructor does: nothing is released then, and the
// geoms are simply told null again.
bool CModel::RemoveModelLights()
{
	if (m_lights != nullptr)
		m_services.lights.ReleaseModelLights(m_lights);
	m_lights = nullptr;
	for (auto& entry : m_entries)
		entry->geom->SetModelLights(nullptr);
	return true;
}

uint32_t CModel::GetFaceHideMask() const
{
	uint32_t mask = 0;
	for (const auto& entry : m_entries)
		if (entry->geometry != nullptr)
			mask |= m_services.geometry.GetFaceHideMask(*entry->geometry);
	return mask;
}

// Every geom gets the union of all masks, so what one geometry asks to hide is also hidden on the
// others.
bool CModel::ApplyFaceHiding()
{
	const uint32_t mask = GetFaceHideMask();
	for (auto& entry : m_entries)
		entry->geom->HideFaces(mask);
	return true;
}

// Only a model with exactly one geom from a file has a clear answer; with none or several it is 0.
uint32_t CModel::GetGeometryInfo() const
{
	if (m_fileGeomCount != 1)
		return 0;
	for (const auto& entry : m_entries)
		if (entry->geometry != nullptr)
			return m_services.geometry.GetInfoWord(*entry->geometry);
	return 0;
}

// The latest frame over the geoms, where -1 stands for not drawn. A latest frame of 0 is reported
// as -1 as well.
int CModel::GetLastRenderFrame() const
{
	int last = -1;
	for (const auto& entry : m_entries)
	{
		const int frame = entry->geom->GetLastRenderFrame();
		if (frame != -1)
			last = std::max(last, frame);
	}
	return last > 0 ? last : -1;
}

void CModel::TouchGeoms()
{
	for (auto& entry : m_entries)
		entry->geom->TouchMeshes();
}

// Attaches a collision set to the first entry, and only if that has none. The reference taken here
// is given back when the entry goes, in RemoveGeom or ClearGeoms.
bool CModel::SetFirstGeomData(Gfx::IModelCollCapsules* set)
{
	if (m_entries.empty() || set == nullptr || m_entries.front()->collision != nullptr)
		return false;
	if (!m_services.collision.AddRef(*set))
		return false;
	m_entries.front()->collision = set;
	return true;
}

Gfx::IModelCollCapsules* CModel::GetFirstGeomData() const
{
	return m_entries.empty() ? nullptr : m_entries.front()->collision;
}

bool CModel::SetBoneVolumes(const Gfx::SCollSkeleton& skeleton)
{
	// Tested before Acquire, so that no set is obtained for a model that could not take it.
	if (m_entries.empty() || m_entries.front()->collision != nullptr)
		return false;
	Gfx::IModelCollCapsules* set = m_services.collision.Acquire(skeleton);
	if (set == nullptr)
		return false;
	// The first geom takes its own reference; the one acquired here goes back (the last one frees a set that was
	// not taken).
	const bool attached = SetFirstGeomData(set);
	m_services.collision.Release(*set);
	return attached;
}

// The hit with the smallest depth wins. Returns its bone, or a value below 0 with depth, parameter
// and contact untouched, so callers must check the result before reading them.
int CModel::FindNearestHit(const Mth::Line& segment, const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world,
                           uint32_t bone, float scale, float extra, float& depth, float& parameter,
                           Mth::Vector* contact) const
{
	const auto best = ModelDetail::BestCollisionHit<Gfx::SCapsuleSegmentHit>(
	    m_entries, [&](auto& collision) { return collision.TestSegment(segment, skeleton, world, bone, scale, extra); },
	    [](const auto& hit, const auto& than) { return hit.depth < than.depth; });
	if (best.bone >= 0)
	{
		depth = best.depth;
		parameter = best.parameter;
		if (contact != nullptr)
			*contact = best.contact;
	}
	return best.bone;
}

// Ranks hits by parameter, where FindNearestHit ranks by depth.
int CModel::FindNearestSphereHit(const Mth::Vector& centre, float radius, const Gfx::SCollSkeleton& skeleton,
                                 const Mth::Matrix& world, uint32_t bone, float scale, float extra, float& parameter,
                                 float& depth) const
{
	// A capsule with both ends at one point is a sphere, so the capsule test serves here.
	const Gfx::SCapsuleShape sphere{centre, centre, radius};
	const auto best = ModelDetail::BestCollisionHit<Gfx::SCapsuleHit>(
	    m_entries, [&](auto& collision) { return collision.TestCapsule(sphere, skeleton, world, bone, scale, extra); },
	    [](const auto& hit, const auto& than) { return hit.parameter < than.parameter; });
	if (best.bone >= 0)
	{
		parameter = best.parameter;
		depth = best.depth;
	}
	return best.bone;
}

// No hit is weighed against another: the last entry hit gives both the bone and the offset.
// Without a hit the answer is -1 and offset keeps its old value.
int CModel::FindPointHit(const Mth::Vector& point, const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world,
                         uint32_t bone, float scale, float extra, Mth::Vector& offset) const
{
	int last = -1;
	for (const auto& entry : m_entries)
	{
		if (entry->collision == nullptr)
			continue;
		const Gfx::SCapsulePointHit hit = entry->collision->TestPoint(point, skeleton, world, bone, scale, extra);
		if (hit.bone >= 0)
		{
			last = hit.bone;
			offset = hit.offset;
		}
	}
	return last;
}

// Only the first entry with a collision set is asked; volumes are not summed over the geoms.
float CModel::GetBoneVolume(const Gfx::SCollSkeleton& skeleton, const Mth::Matrix& world, uint32_t bone) const
{
	for (const auto& entry : m_entries)
		if (entry->collision != nullptr)
			return entry->collision->GetBoneVolume(skeleton, world, bone);
	return 0.0f;
}

// Settles the active state of the geoms first, in every mode, and then either draws debug shapes
// or passes the matrix and bone constants on. Gives true on all paths.
bool CModel::Render(const Mth::Matrix& world, bool withoutBones, const SModelSkeleton* skeleton,
                    const void* boneConstants)
{
	// This replaces whatever active state a geom had: it stays on only in geom mode, with the
	// model active and its hide bit set. In the other modes all geoms are switched off before the
	// early return below.
	for (std::size_t i = 0; i < m_entries.size(); ++i)
		m_entries[i]->geom->SetActive(m_renderMode == kRenderModeGeoms && IsActive() &&
		                              (m_hideMask & (1u << (i % 32))) != 0);
	Mth::Matrix m = world;
	if ((m_flags & kFlagScaled) != 0)
	{
		// Only the three axis rows are scaled. Row 3, the position, is left alone, so the model
		// grows around its own origin.
		m[0] *= m_scale.x;
		m[1] *= m_scale.y;
		m[2] *= m_scale.z;
	}
	// Mode 1 draws the skeleton and mode 5 (and any mode outside 0-6) a box of +-10 around the model's place, both
	// through the debug drawing; the other modes draw nothing.
	if (m_renderMode != kRenderModeGeoms)
	{
		IDebugPrimitives* debug = m_services.debug;
		if (debug == nullptr)
			return true;
		if (m_renderMode == kRenderModeSkeleton && skeleton != nullptr && skeleton->skeleton != nullptr)
			skeleton->skeleton->DebugDraw(m, kDebugSkeletonColour, *debug);
		else if (m_renderMode == kRenderModeDebugBox || m_renderMode < kRenderModeGeoms ||
		         m_renderMode > kRenderModeNone)
		{
			const Mth::Vector reach{kDebugBoxReach, kDebugBoxReach, kDebugBoxReach, 0.0f};
			const Mth::Vector at{m[3].x, m[3].y, m[3].z, 1.0f};
			debug->DrawBox(at - reach, at + reach, kDebugBoxColour);
		}
		return true;
	}
	// Sets the last column to 0, 0, 0, 1, so the geoms receive a plain affine matrix whatever the
	// caller or the scaling left there.
	m[0].w = 0.0f;
	m[1].w = 0.0f;
	m[2].w = 0.0f;
	m[3].w = 1.0f;
	// Stays null, so the geoms get no bone constants, when there is no skeleton or the caller asks
	// to draw without bones.
	const void* constants = nullptr;
	if (skeleton != nullptr && !withoutBones)
	{
		GetSkinData(static_cast<int>(skeleton->matrices.size()));
		constants = boneConstants;
	}
	for (auto& entry : m_entries)
		entry->geom->Render(m, constants);
	return true;
}

bool CDictTextureReplacer::ReplaceByName(CTexDict& dict, const char* source, const char* target)
{
	return dict.ReplaceTextureFromFile(source, target);
}

bool CDictTextureReplacer::ReplaceByTexture(CTexDict& dict, const char* source, CTexture& texture)
{
	// The dictionary's own texture object stays and has the other copied into it. An unknown name
	// gives false.
	CTexture* old = dict.FindTextureByName(source);
	return old != nullptr && old->CopyTextureFrom(texture);
}

// The smallest sphere around two, with the radius in w. When one already holds the other it is
// returned unchanged.
Mth::Vector MergeSpheres(const Mth::Vector& first, const Mth::Vector& second)
{
	const Mth::Vector c1{first.x, first.y, first.z, 0.0f};
	const Mth::Vector c2{second.x, second.y, second.z, 0.0f};
	const float r1 = first.w;
	const float r2 = second.w;
	const float d = (c2 - c1).Length();
	if (r1 >= r2 + d)
		return first;
	if (r2 >= r1 + d)
		return second;
	// d > 0 here: with d == 0 one of the radii holds the other.
	const float t = (r2 - r1) / d;
	// The centre slides toward the larger sphere. Radius 1 at x = 0 and radius 3 at x = 4 give d =
	// 4 and t = 0.5, so the centre is x = 3 and the radius 4, covering -1 to 7.
	const Mth::Vector centre = (c1 + c2 + (c2 - c1) * t) * 0.5f;
	return {centre.x, centre.y, centre.z, (r1 + r2 + d) * 0.5f};
}

// Merges the spheres one after another, so the result encloses every geom but may be larger than
// the tightest sphere. Without geoms the radius is 0.
Mth::Vector CXboxModel::ComputeBoundingSphere()
{
	if (m_entries.empty())
		return {0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector sphere = m_entries.front()->geom->GetBoundingSphere();
	for (std::size_t i = 1; i < m_entries.size(); ++i)
		sphere = MergeSpheres(sphere, m_entries[i]->geom->GetBoundingSphere());
	return sphere;
}

void CXboxModel::PassBoundingSphere(const Mth::Vector& sphere)
{
	for (auto& entry : m_entries)
		entry->geom->SetBoundingSphere(sphere);
}

void CXboxModel::ForwardSlot54(uint32_t a, uint32_t b)
{
	for (auto& entry : m_entries)
		entry->geom->Slot54(a, b);
}

void CXboxModel::InvalidateGeoms()
{
	for (auto& entry : m_entries)
		entry->geom->Invalidate();
}

void CXboxModel::SetInstanceFlag4000(bool on)
{
	for (auto& entry : m_entries)
		entry->geom->SetInstanceFlag4000(on);
}

void CXboxModel::SetInstanceByte(uint8_t value)
{
	for (auto& entry : m_entries)
		entry->geom->SetInstanceByte(value);
}

void CXboxModel::MarkInstancesDirty()
{
	for (auto& entry : m_entries)
		entry->geom->MarkInstanceDirty();
}

void CXboxModel::SetInstanceFlag8000(bool on)
{
	// The instance linked through SetInstance is flagged directly, besides the geoms.
	if (m_instance != nullptr)
		m_instance->SetFlag(kInstanceFlag8000, on);
	for (auto& entry : m_entries)
		entry->geom->SetInstanceFlag8000(on);
}

void CXboxModel::OnGeomRemoved(CGeom& geom)
{
	// The instance belongs to the geom that made it: forgotten with that geom.
	const auto* plat = dynamic_cast<const CPlatGeom*>(&geom);
	if (plat != nullptr && plat->GetInstance() == m_instance)
		m_instance = nullptr;
}

// CPlatGeom::LinkInstanceToModel calls this with an instance the geom owns, so the pointer is only
// borrowed and the latest link replaces an earlier one. The instance at once takes the flag state
// requested on the model.
void CXboxModel::SetInstance(CRenderInstance* instance)
{
	m_instance = instance;
	if (instance != nullptr)
		instance->SetFlag(kInstanceFlag8000, (m_flags & kFlagInstance8000) != 0);
}

// A type below 0 accepts any asset. On each failure the handle is released, so a null result never
// leaves the caller holding a reference.
void* CModelAssets::Find(uint32_t name, int type, Ass::CAssetHandle& handle)
{
	if (m_assets == nullptr)
	{
		handle.Release();
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
		                     "no model asset is found");
		return nullptr;
	}
	handle = m_assets->GetAsset(name);
	Ass::CAsset* asset = handle.GetAsset();
	if (asset == nullptr || (type >= 0 && asset->GetType() != type) || handle.GetData() == nullptr)
	{
		handle.Release();
		return nullptr;
	}
	return handle.GetData();
}

CModelGeometry* CModelAssets::GetModelGeometry(uint32_t name, Ass::CAssetHandle& handle)
{
	return static_cast<CModelGeometry*>(Find(name, Ass::AssetType::kSkin, handle));
}

void* CModelAssets::GetResource(uint32_t name, Ass::CAssetHandle& handle) { return Find(name, -1, handle); }

CTexture* CModelAssets::GetTexture(uint32_t name, Ass::CAssetHandle& handle)
{
	return static_cast<CTexture*>(Find(name, Ass::AssetType::kImage, handle));
}

// Ownership passes to the caller as a raw pointer, which DestroyGeom later deletes.
CGeom* CModelGeoms::CreateGeom(CModelGeometry& geometry, CModel& model, bool)
{
	// Both values of the flag make the same geom.
	return CPlatGeom::CreateFromModelGeometry(geometry, &model, 0, m_bvs).release();
}

void CModelGeoms::DestroyGeom(CGeom* geom) { delete geom; }

CTexDict* CModelGeometryInfo::GetTexDict(const CModelGeometry& geometry) const { return geometry.GetTexDict(); }

// Converts x, y and z (180 gives about 3.14159) and carries w over unchanged.
Mth::Vector DegreesToRadians(const Mth::Vector& degrees)
{
	constexpr float kRadians = 0.017453292f;
	return {degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians, degrees.w};
}

// Turns (1, 2, 3) into (-1, -3, 2) and keeps w. It is not its own inverse: a second pass gives (1,
// -2, -3).
Mth::Vector SwapExportAxes(const Mth::Vector& v) { return {-v.x, -v.z, v.y, v.w}; }

} // namespace Vyn
