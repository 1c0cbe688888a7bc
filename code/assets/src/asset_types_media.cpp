// The asset types whose objects belong to animation, physics, fonts and sound.
#include <span>
#include <string>

#include "asset_type_steps.h"
#include "assets/ass_man.h"
#include "assets/asset_types.h"
#include "assets/null_services.h"
#include "codec/lzss.h"
#include "gel/scripting/values/struct.h"

namespace Ass
{

namespace
{

// An asset made without a manager has no owner to hand its data to.
IAnimationAssets* Animation(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().animation : &NullAnimationAssets();
}

IPhysicsAssets* Physics(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().physics : &NullPhysicsAssets();
}

IFontAssets* Fonts(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().fonts : &NullFontAssets();
}

ISoundAssets* Sound(const CAsset& asset)
{
	return asset.GetManager() != nullptr ? &asset.GetManager()->GetServices().sound : &NullSoundAssets();
}

std::span<const uint8_t> MediaBytes(const void* data, uint32_t size)
{
	return {static_cast<const uint8_t*>(data), data != nullptr ? size : 0};
}

// The font options that the load's extra structure sets, where there is one and a load context was free.
void ReadFontFlags(SFontLoadOptions* options, const Script::CStruct* extra)
{
	// Null options mean that no load context was free; LoadPlaced or LoadFile then refuses the
	// load after PrepareLoad returns.
	if (options == nullptr || extra == nullptr)
		return;
	// Both options are overwritten whenever an extra structure is given, so a flag missing from it
	// turns off an option that the caller's context had set.
	options->optionG = extra->ContainsFlag(LoadFlag::kFontG);
	options->optionH = extra->ContainsFlag(LoadFlag::kFontH);
}

std::string Describe(const SParseError& error) { return error.reason + " at byte " + std::to_string(error.offset); }

} // namespace

// ---- Animation: the header is read into native form; the data itself is never patched.

bool CAnimAsset::Link(void* data, uint32_t size)
{
	SAnimHeader header;
	SParseError error;
	// A bad header is refused with a log line before the animation subsystem is asked for
	// anything; a missing loader fails later in LinkWith, without a message.
	if (!ParseAnimHeader(MediaBytes(data, size), &header, &error))
		return Refuse(Describe(error).c_str());
	// Frame data that does not initialise leaves the asset loaded without data.
	return LinkWith(*this, *Animation(*this), data, size,
	                [&](IAnimationAssets& animation) { return animation.CreateFrameData(data, size, header); });
}

int CAnimAsset::Unload()
{
	// The frame data goes back to its maker before the base Unload frees the file bytes it was
	// created from. An asset that loaded without frame data skips this call.
	return UnloadWith(*this, [this](void* frameData) { Animation(*this)->DestroyFrameData(frameData); });
}

// ---- Skeleton

bool CSkeletonAsset::Link(void* data, uint32_t size)
{
	IAnimationAssets* animation = Animation(*this);
	if (!animation->HasLoader(GetTypeName()))
		return false;
	void* skeleton = animation->LoadSkeleton(data, size, GetName());
	// A null skeleton fails the load, whereas LinkWith would accept it and leave the asset loaded
	// without data. That is why the steps are written out here.
	if (skeleton == nullptr)
		return Refuse("the skeleton data did not load");
	SetData(skeleton);
	return CAsset::Link(data, size);
}

int CSkeletonAsset::Unload()
{
	return UnloadWith(*this, [this](void* skeleton) { Animation(*this)->DeleteSkeleton(skeleton); });
}

// ---- Ragdoll

bool CHavokRagdollAsset::Link(void* data, uint32_t size)
{
	// A null ragdoll is accepted: the asset still becomes Loaded, and UnloadWith later finds
	// nothing to release.
	return LinkWith(*this, *Physics(*this), data, size,
	                [&](IPhysicsAssets& physics) { return physics.LoadRagdoll(GetName(), data, size); });
}

int CHavokRagdollAsset::Unload()
{
	return UnloadWith(*this, [this](void* ragdoll) { Physics(*this)->ReleaseRagdoll(ragdoll); });
}

// ---- Font

void CFontAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	// The order sets the precedence: the context's font options are copied first, then the extra
	// structure's flags replace two of them.
	ReadFontFlags(PrepareOptions(*this, context, extra, &SLoadContext::font), extra);
}

bool CFontAsset::Link(void* data, uint32_t size)
{
	return LinkWith(*this, *Fonts(*this), data, size,
	                [&](IFontAssets& fonts)
	                {
		                // LinkWith runs this function before the base Link, so the load context
		                // and its font options are still there to read.
		                SFontLoadOptions options;
		                if (const SLoadContext* own = GetLoadContext())
			                options = own->font;
		                return fonts.LoadFontFromData(GetName(), data, size, options.reserved, options.optionG,
		                                              options.optionH);
	                });
}

int CFontAsset::Unload()
{
	// The font is unloaded by name, so the data pointer serves only to tell whether one was
	// loaded.
	return UnloadWith(*this, [this](void*) { Fonts(*this)->UnloadFont(GetName()); });
}

// ---- Compressed font: keeps the stream until the font subsystem asks for the font.

void CCompressedFontAsset::PrepareLoad(SLoadContext* context, const Script::CStruct* extra)
{
	ReadFontFlags(PrepareOptions(*this, context, extra, &SLoadContext::font), extra);
}

bool CCompressedFontAsset::Link(void* data, uint32_t size)
{
	SCompressedFontHeader header;
	SParseError error;
	// Null data arrives as an empty span and fails here, so the pointer arithmetic below starts
	// from real bytes.
	if (!ParseCompressedFontHeader(MediaBytes(data, size), &header, &error))
		return Refuse(Describe(error).c_str());
	// The options outlive the load in m_options, because Decompress needs them after the context
	// has gone back to its pool.
	if (const SLoadContext* own = GetLoadContext())
		m_options = own->font;
	m_unpackedSize = header.unpackedSize;
	// This points into the linked bytes without copying them, so they must stay in place until
	// Decompress has run. SetData is not called, so linking does not make GetData return the
	// stream.
	m_stream = static_cast<const uint8_t*>(data) + header.streamOffset;
	m_streamLength = header.streamLength;
	return CAsset::Link(data, size);
}

// Unpacks into the caller's buffer and returns the font made from it, or null. Calls that fail
// leave the asset's state alone, so a caller may try again, for instance with a larger buffer.
void* CCompressedFontAsset::Decompress(void* destination, size_t capacity)
{
	if (m_stream == nullptr || destination == nullptr)
	{
		Refuse("no compressed font data to decompress");
		return nullptr;
	}
	// The size is checked before any decoding: a font of 5000 bytes is refused for a 4096-byte
	// destination, which stays unwritten.
	if (m_unpackedSize > capacity)
	{
		const std::string reason = "its unpacked size " + std::to_string(m_unpackedSize) +
		                           " exceeds the destination's " + std::to_string(capacity) + " bytes";
		Refuse(reason.c_str());
		return nullptr;
	}
	const File::LzssResult result = File::LzssDecodeExact(m_stream, m_streamLength, destination, m_unpackedSize);
	// Output that does not match m_unpackedSize counts as a failure, so the font loader is not
	// given a partly filled buffer.
	if (!result.Succeeded())
	{
		const std::string reason = std::string("the stream does not decode to its unpacked size (") +
		                           File::GetLzssStatusName(result.status) + ")";
		Refuse(reason.c_str());
		return nullptr;
	}
	IFontAssets* fonts = Fonts(*this);
	// A missing loader gives null without a log line, unlike the refusals above.
	if (!fonts->HasLoader(GetTypeName()))
		return nullptr;
	return fonts->LoadFontFromData(GetName(), destination, m_unpackedSize, m_options.reserved, m_options.optionG,
	                               m_options.optionH);
}

// ---- Sound: registered with the sound system, which plays it from the data in place.

int CSoundAsset::LoadFromBuffer(void* data, uint32_t size, SLoadContext* context, const Script::CStruct* extra)
{
	// Placing is done here rather than left to the base LoadFromBuffer, because the address
	// registered with the sound system must be the very one that is linked.
	ISoundAssets* sound = Sound(*this);
	if (!sound->HasLoader(GetTypeName()))
	{
		SetState(EAssetState::Aborted);
		return -1;
	}
	// The sound system plays the bytes it is given in place: an aligned copy when the entry's are not aligned.
	void* placed = PlaceForLink(data, size);
	// Null data is let through to registration and Link; only a failed aligned copy stops the
	// load, and PlaceForLink has already logged it.
	if (data != nullptr && placed == nullptr)
	{
		SetState(EAssetState::Aborted);
		return -1;
	}
	SSoundData record;
	record.data = placed;
	record.size = size;
	// Registration comes before the link, so a load that fails has to take it back below, using
	// the same name and address.
	sound->RegisterSoundData(GetName(), record);
	sound->SetSoundDataLoaded(GetName(), true, placed);
	const int result = LoadPlaced(data, placed, size, context, extra);
	if (result != 0)
		sound->UnregisterSoundData(GetName(), placed);
	return result;
}

bool CSoundAsset::Link(void* data, uint32_t size)
{
	// The placed bytes themselves are the asset's data, so GetData returns the address that
	// identifies this sound in later calls.
	return LinkWith(*this, *Sound(*this), data, size, [&](ISoundAssets&) { return data; });
}

void CSoundAsset::MarkDead()
{
	ISoundAssets* sound = Sound(*this);
	if (void* data = GetData(); data != nullptr && sound != nullptr && sound->IsSoundSystemOn())
	{
		// Playing instances are stopped before the data is flagged as not loaded. The registration
		// itself remains until Unload.
		sound->StopAllInstances(GetName());
		sound->SetSoundDataLoaded(GetName(), false, data);
	}
	CAsset::MarkDead();
}

bool CSoundAsset::CanDestroy() const
{
	ISoundAssets* sound = Sound(*this);
	// The sound system may still be reading the bytes after MarkDead, so its use of them blocks
	// destruction on top of the base's conditions.
	if (sound != nullptr && GetData() != nullptr && sound->IsSoundDataInUse(GetName(), GetData()))
		return false;
	return CAsset::CanDestroy();
}

int CSoundAsset::Unload()
{
	ISoundAssets* sound = Sound(*this);
	// Unregistering comes before the base Unload, which frees any bytes the asset owns while the
	// sound system could still refer to them.
	if (void* data = GetData(); data != nullptr && sound != nullptr && sound->IsSoundSystemOn())
		sound->UnregisterSoundData(GetName(), data);
	return CAsset::Unload();
}

} // namespace Ass
