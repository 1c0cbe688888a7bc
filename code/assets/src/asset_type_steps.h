// The steps that the asset types whose object another subsystem makes from the data share: their load options,
// their link and their unload.
#pragma once

#include <cstdint>

#include "assets/asset.h"

namespace Ass
{

// PrepareLoad for a type with options of its own in the load context (the `member` of SLoadContext): the base's,
// then the options copied from `context` (defaults without one). The options to fill in further, or null where no
// load context was free.
template <class Options>
Options* PrepareOptions(CAsset& asset, SLoadContext* context, const Script::CStruct* extra,
                        Options SLoadContext::*member)
{
	asset.CAsset::PrepareLoad(context, extra);
	SLoadContext* own = asset.GetLoadContext();
	if (own == nullptr)
		return nullptr;
	own->*member = context != nullptr ? context->*member : Options{};
	return &(own->*member);
}

// Link: false where `service` has no loader for the type, otherwise the asset's data is what `make` gives (null
// included) and the link goes on as every asset's.
template <class Service, class Make>
bool LinkWith(CAsset& asset, Service& service, void* data, uint32_t size, Make make)
{
	if (!service.HasLoader(asset.GetTypeName()))
		return false;
	asset.SetData(make(service));
	return asset.CAsset::Link(data, size);
}

// Unload: hands the data, where there is any, to `release` first.
template <class Release> int UnloadWith(CAsset& asset, Release release)
{
	if (void* data = asset.GetData())
		release(data);
	return asset.CAsset::Unload();
}

} // namespace Ass
