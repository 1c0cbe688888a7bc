// Vyn::CTextureSystem: the owner of the engine's textures, made by the entry with its services (the graphics
// device, the data files): the global texture dictionary, the texture dictionaries loaded from files by name, and
// the texture overrides.
//
// A dictionary file is "<name>.<suffix>" ("textures/zub_ui.tex" -> "textures/zub_ui.tex.xen"), kept under the
// checksum of its name; loading a name again adds a reference, unloading takes one (the dictionary goes at zero).
// A file that is missing or refused loads nothing and says why (the error text). Textures are found by checksum
// in the global dictionary first, then in the loaded ones in load order.
//
// Main thread only, but for the override calls that CTextureOverrides allows from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/platform/tex_dict.h"
#include "render/platform/texture_services.h"
#include "render/scene/tex_override.h"

namespace Vyn
{

class CTextureSystem
{
public:
	CTextureSystem(const STextureServices& services, IOverrideSources& overrideSources);
	~CTextureSystem();
	CTextureSystem(const CTextureSystem&) = delete;
	CTextureSystem& operator=(const CTextureSystem&) = delete;

	const STextureServices& GetServices() const { return m_services; }

	// A new empty platform dictionary with its own table. It tells this owner's overrides of every texture it
	// deletes, so it must go before this owner does.
	std::unique_ptr<CXboxTexDict> CreateTexDict(uint32_t name);
	CXboxTexDict& GetGlobalDictionary() { return *m_global; }
	CTexture* FindInGlobal(uint32_t checksum) const { return m_global->FindTexture(checksum); }

	CXboxTexDict* LoadTexDict(const char* name, std::string* error = nullptr);
	CXboxTexDict* FindTexDict(uint32_t name) const;
	// False when no dictionary of that name is loaded. Overrides of its textures go with it (the dictionary tells
	// the overrides of each texture it deletes).
	bool UnloadTexDict(uint32_t name);
	size_t GetLoadedCount() const { return m_loaded.size(); }

	CTexture* FindTexture(uint32_t checksum) const;

	CTextureOverrides& GetOverrides() { return m_overrides; }

private:
	struct SLoaded
	{
		uint32_t name = 0;
		std::unique_ptr<CXboxTexDict> dictionary;
	};

	// Declared before the dictionaries so that it outlives them: each dictionary tells it of every texture it
	// deletes (the services' watch), so no override keeps a deleted texture.
	CTextureOverrides m_overrides;
	STextureServices m_services;
	std::unique_ptr<CXboxTexDict> m_global;
	std::vector<SLoaded> m_loaded;
};

} // namespace Vyn
