// The effects' lookups and the registry that loads, swaps and hands out the
// program's one material library.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "render/core/material_library.h"

namespace Vyn
{

// A plain scan in stored order, so the table needs no sorting; of two entries with the same
// checksum the first wins.
const sEffectParam* CEffect::FindEffectParam(uint32_t checksum) const
{
	for (uint32_t i = 0; i < paramCount; ++i)
	{
		if (params[i].nameChecksum == checksum)
			return &params[i];
	}
	return nullptr;
}

// Tries the technique's passes in order and returns the first match. Null means either that
// GetTechnique gave no record or that no pass has the parameter.
const sShaderParam* CEffect::FindParameter(uint32_t checksum, uint32_t technique) const
{
	const sTechnique* record = GetTechnique(technique);
	if (record == nullptr)
		return nullptr;
	for (uint32_t p = 0; p < record->passCount; ++p)
	{
		const sPass& pass = record->passes[p];
		const sShaderParam* end = pass.shaderParams + pass.shaderParamCount;
		// The binary search relies on the pass's parameters being in ascending nameChecksum order;
		// out of order, a parameter that is there could be missed. An empty pass gives found ==
		// end and is passed over.
		const sShaderParam* found =
		    std::lower_bound(pass.shaderParams, end, checksum,
		                     [](const sShaderParam& param, uint32_t key) { return param.nameChecksum < key; });
		if (found != end && found->nameChecksum == checksum)
			return found;
	}
	return nullptr;
}

// The name is hashed once and the techniques are tried by index, so a parameter that several of
// them have comes back as the record of the lowest one.
const sShaderParam* CEffect::FindParameterByName(std::string_view parameterName) const
{
	const uint32_t checksum = Crc::NameChecksum(parameterName);
	for (uint32_t t = 0; t < techniqueCount; ++t)
	{
		if (const sShaderParam* found = FindParameter(checksum, t))
			return found;
	}
	return nullptr;
}

// Goes through the parameters one by one because their order follows nameChecksum, not the alias.
// Name and alias are tested together, so an earlier parameter's alias wins over a later
// parameter's own name.
const sShaderParam* CEffect::FindParameterOrAlias(uint32_t checksum, uint32_t technique) const
{
	const sTechnique* record = GetTechnique(technique);
	if (record == nullptr)
		return nullptr;
	for (uint32_t p = 0; p < record->passCount; ++p)
	{
		const sPass& pass = record->passes[p];
		for (uint32_t i = 0; i < pass.shaderParamCount; ++i)
		{
			const sShaderParam& param = pass.shaderParams[i];
			if (param.nameChecksum == checksum)
				return &param;
			if (param.alias != nullptr && param.alias[0] != '\0' && Crc::NameChecksum(param.alias) == checksum)
				return &param;
		}
	}
	return nullptr;
}

// An effect with a single technique gives 0 for any name, even one that differs. Otherwise the
// match is exact and -1 means that no technique has the name.
int CEffect::FindTechnique(std::string_view techniqueName) const
{
	if (techniqueCount == 1)
		return 0;
	for (uint32_t t = 0; t < techniqueCount; ++t)
	{
		if (techniques[t].name != nullptr && techniqueName == techniques[t].name)
			return static_cast<int>(t);
	}
	return -1;
}

const sPassVariant* CEffect::GetVariant(uint32_t technique, uint32_t passType) const
{
	const sTechnique* record = GetTechnique(technique);
	if (record == nullptr || passType >= kShaderPassTypeCount)
		return nullptr;
	return &record->variants[passType];
}

// Only the low byte of the first variant's pixel shader cost is kept, not a capped value: 0x1FF
// gives 255, but 0x100 gives 0.
uint8_t CEffect::GetSortCost(uint32_t technique) const
{
	const sTechnique* record = GetTechnique(technique);
	return record != nullptr ? static_cast<uint8_t>(record->variants[0].pixelShader.cost & 0xFFu) : 0;
}

CEffectLibrary::CEffectLibrary(IEffectLibraryFiles& files, IShaderEntries& shaders) : m_files(files), m_shaders(shaders)
{
}

CEffectLibrary::~CEffectLibrary() = default;

CEffect* CEffectLibrary::FindEffect(std::string_view effectName)
{
	// The registry hands out its records for reading only; the interface
	// keeps the non-const pointer its users already hold.
	return m_loaded != nullptr ? const_cast<CEffect*>(m_loaded->FindEffect(effectName)) : nullptr;
}

CEffect* CEffectLibrary::FindEffectByChecksum(uint32_t checksum)
{
	return m_loaded != nullptr ? const_cast<CEffect*>(m_loaded->FindEffectByChecksum(checksum)) : nullptr;
}

// Turns the -1 for an unknown name into 0, so callers get the first technique instead of a
// failure.
int CEffectLibrary::FindTechnique(CEffect& effect, std::string_view techniqueName)
{
	return std::max(effect.FindTechnique(techniqueName), 0);
}

// Maps the file if it can and otherwise reads it whole. The loaded library is replaced only once
// the new one is complete, so a failure leaves the effects in use untouched.
bool CEffectLibrary::Load(std::string_view fileName)
{
	// A string_view need not end in a zero, and both file calls and the log take a C string.
	const std::string name(fileName);
	std::string error;
	std::unique_ptr<CMaterialLibrary> library;
	if (IEffectLibraryFiles::SMapped mapped = m_files.MapWhole(name.c_str()); !mapped.bytes.empty())
	{
		// The keeper goes along with the mapped bytes, so this function no longer holds the
		// mapping.
		library = CMaterialLibrary::Load(mapped.bytes, std::move(mapped.keeper), m_byteSwap, m_shaders, error);
	}
	else
	{
		std::vector<uint8_t> bytes;
		if (!m_files.ReadWhole(name.c_str(), bytes) || bytes.empty())
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "material library \"%s\": the file cannot be read; the loaded library stays", name.c_str());
			return false;
		}
		library = CMaterialLibrary::Load(std::move(bytes), m_byteSwap, m_shaders, error);
	}
	if (library == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "material library \"%s\" refused: %s; the loaded library stays", name.c_str(), error.c_str());
		return false;
	}
	Swap(std::move(library));
	return true;
}

// Logs nothing: the reason for a refusal goes back in error, and the loaded library stays.
bool CEffectLibrary::LoadImage(std::span<const uint8_t> image, std::string& error)
{
	std::unique_ptr<CMaterialLibrary> library = CMaterialLibrary::Load(image, m_byteSwap, m_shaders, error);
	if (library == nullptr)
		return false;
	Swap(std::move(library));
	return true;
}

// The holders resolve against an empty registry here, so their lookups return null and they can
// drop their effects before the library is freed.
void CEffectLibrary::Unload() { Swap(nullptr); }

void CEffectLibrary::Swap(std::unique_ptr<CMaterialLibrary> library)
{
	// The old library is freed only after every holder has its effects from
	// the new one, so no holder sees a freed effect in between.
	std::unique_ptr<CMaterialLibrary> old = std::move(m_loaded);
	m_loaded = std::move(library);
	// A holder must not add or remove holders from within ResolveEffects, since that would
	// invalidate this loop's iterators.
	for (IEffectHolder* holder : m_holders)
		holder->ResolveEffects(*this);
	old.reset();
}

// Adding the same holder twice keeps one entry, so a swap resolves it once. Its effects are not
// resolved here. The pointer is not owned, so the holder must be removed before it is destroyed.
void CEffectLibrary::AddHolder(IEffectHolder& holder)
{
	if (std::find(m_holders.begin(), m_holders.end(), &holder) == m_holders.end())
		m_holders.push_back(&holder);
}

void CEffectLibrary::RemoveHolder(IEffectHolder& holder) { std::erase(m_holders, &holder); }

} // namespace Vyn
