// Render-target sets: making, sharing, binding, resolving and releasing the
// buffers of a viewport, and the list that releases and remakes them around
// a device reset.
#include "render/core/render_target.h"

#include <algorithm>
#include <cmath>

#include "core/log_once.h"

namespace Vyn
{

namespace RenderTargetDetail
{
namespace
{

// The smaller side is halved while it is above this.
constexpr uint32_t kMipChainFloor = 32;

// Each set owns one reference on every handle it stores, so a handle copied from the engine or
// from another set needs its own AddRef to match the Release that drops it later. An empty handle
// passes through without a device call.
template <typename THandle> THandle Reference(Host::IGraphicsDevice& device, THandle handle)
{
	if (handle)
		device.AddRef(handle);
	return handle;
}

void SayAbsent(const char* what, uint32_t width, uint32_t height)
{
	Core::LogOnce(Core::LogChannel::Zub, what, Core::LogLevel::Warning,
	              "render-target set: %s (%u x %u) could not be created: it stays absent", what, width, height);
}

} // namespace
} // namespace RenderTargetDetail

// Counts one level, plus one for each halving of the smaller side while it is above 32. For 1024 x
// 512 the side runs 512, 256, 128, 64, 32, which gives 5 levels. A smaller side of 32 or less,
// zero included, gives 1.
uint32_t MipLevelsFor(uint32_t width, uint32_t height)
{
	uint32_t levels = 1;
	for (uint32_t side = std::min(width, height); side > RenderTargetDetail::kMipChainFloor; side >>= 1)
		++levels;
	return levels;
}

CRenderTargetSet::CRenderTargetSet(const SRenderTargetServices& services)
    : m_device(services.device), m_engineTargets(services.engineTargets), m_caps(services.caps)
{
}

CRenderTargetSet::~CRenderTargetSet()
{
	Release();
	// The list empties m_list when it is destroyed first, so a set that outlives its list skips
	// this call.
	if (m_list != nullptr)
		m_list->Unregister(*this);
}

// The size and level fields are filled in only once the texture exists. After a zero side or a
// refusal by the device the record comes back as constructed, so an empty texture handle is the
// sign of failure.
SRenderTexture CRenderTargetSet::MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                             uint32_t format, const char* what)
{
	Host::TextureDesc desc;
	desc.width = width;
	desc.height = height;
	desc.levels = levels;
	desc.usage = usage;
	desc.format = format;
	desc.pool = Host::Pool::Default;
	SRenderTexture record;
	if (width != 0 && height != 0)
		record.texture = m_device.CreateTexture(desc);
	if (!record.texture)
	{
		RenderTargetDetail::SayAbsent(what, width, height);
		return record;
	}
	record.width = width;
	record.height = height;
	record.depth = 1;
	record.levels = levels;
	return record;
}

// The flags choose one of three sources of buffers, tested in this order: the engine's main
// targets, the back buffer, then buffers of the set's own. The first match ends the method, so a
// set flagged for both engine sharing and the back buffer shares the engine's targets.
void CRenderTargetSet::Create(uint32_t width, uint32_t height, uint32_t parameter, uint32_t flags,
                              CRenderTargetSet* source, const STargetRect* rect)
{
	// A set made before lets go of its buffers first.
	const SCreateArgs args{width, height, parameter,
	                       flags, source, rect != nullptr ? std::optional<STargetRect>(*rect) : std::nullopt};
	Release();
	// Kept for RecreateAfterReset. The local copy was made before this assignment, so a rect that
	// points into the old m_args has already been read.
	m_args = args;
	m_extraFlags = 0;
	m_created = true;

	m_width = width;
	m_height = height;
	// MakeOwnBuffers uses this count for the depth texture only; the colour textures it makes have
	// one level.
	m_levels = (flags & kTargetMipChain) != 0 ? MipLevelsFor(width, height) : 1;
	m_parameter = parameter;
	m_flags = flags;
	m_state = 0;
	// lround rounds halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
	if (args.rect)
		m_rect = {static_cast<int32_t>(std::lround(args.rect->left)), static_cast<int32_t>(std::lround(args.rect->top)),
		          static_cast<int32_t>(std::lround(args.rect->right)),
		          static_cast<int32_t>(std::lround(args.rect->bottom))};
	else
		m_rect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};

	// Release has already emptied this set, so borrowing from itself would find nothing. Each
	// borrowed texture gains a reference, which lets lender and borrower release in either order.
	// Depth is borrowed only by a depth-only set, since the other paths replace the depth record
	// with the engine's.
	if (source != nullptr && source != this)
	{
		auto borrow = [&](Record record)
		{
			m_records[record] = source->m_records[record];
			RenderTargetDetail::Reference(m_device, m_records[record].texture);
		};
		borrow(kRecordColor);
		if ((flags & kTargetDepthOnly) != 0)
			borrow(kRecordDepth);
		borrow(kRecordOneByOne);
	}

	if ((flags & (kTargetSizeFromRect | kTargetShareEngine)) != 0)
	{
		ShareEngineTargets();
		return;
	}
	if ((flags & kTargetBackBuffer) != 0)
	{
		m_colorSurface = m_device.GetBackBuffer();
		m_depthSurface = RenderTargetDetail::Reference(m_device, m_engineTargets.mainDepth.surface);
		// What the screen effects sample: the engine's main colour, into which a colour resolve copies the back
		// buffer, and the main depth's texture.
		for (const Record record : {kRecordColor, kRecordDepth})
		{
			// Drops the reference taken by the borrow above before the record is overwritten;
			// otherwise it would never be given back.
			if (m_records[record].texture)
				m_device.Release(m_records[record].texture);
			m_records[record] = {};
		}
		const SRenderTarget& color = m_engineTargets.mainColor;
		// The surface is needed as well as the texture, because Resolve copies the back buffer
		// into that surface to fill what the texture shows. The sizes come from m_caps, as these
		// are the engine's textures and not ones made at this set's size.
		if (color.texture && color.surface)
			m_records[kRecordColor] = {RenderTargetDetail::Reference(m_device, color.texture), m_caps.width,
			                           m_caps.height, 1, 1};
		if (m_engineTargets.mainDepth.texture)
			m_records[kRecordDepth] = {RenderTargetDetail::Reference(m_device, m_engineTargets.mainDepth.texture),
			                           m_caps.width, m_caps.height, 1, 1};
		return;
	}
	MakeOwnBuffers((flags & kTargetAlphaColor) != 0 ? Host::kFormatA8R8G8B8 : Host::kFormatX8R8G8B8);
}

void CRenderTargetSet::ShareEngineTargets()
{
	// The engine's main colour and depth are the back buffer the engine draws
	// into; they replace a borrowed colour or depth record.
	for (const Record record : {kRecordColor, kRecordDepth})
	{
		if (m_records[record].texture)
			m_device.Release(m_records[record].texture);
	}
	const SRenderTarget& color = m_engineTargets.mainColor;
	const SRenderTarget& depth = m_engineTargets.mainDepth;
	m_colorSurface = RenderTargetDetail::Reference(m_device, color.surface);
	m_depthSurface = RenderTargetDetail::Reference(m_device, depth.surface);
	// Emptied first so that a missing engine texture leaves an empty record and not the handle
	// released just above, which Release would otherwise drop a second time.
	m_records[kRecordColor] = {};
	if (color.texture)
		m_records[kRecordColor] = {RenderTargetDetail::Reference(m_device, color.texture), m_caps.width, m_caps.height,
		                           1, 1};
	m_records[kRecordDepth] = {};
	if (depth.texture)
		m_records[kRecordDepth] = {RenderTargetDetail::Reference(m_device, depth.texture), m_caps.width, m_caps.height,
		                           1, 1};
}

// Fills only the records that borrowing left empty. A depth-only set gets its own depth texture
// and a stand-alone colour surface; any other set gets a colour and a 1 x 1 texture and draws
// against the engine's main depth.
void CRenderTargetSet::MakeOwnBuffers(uint32_t colorFormat)
{
	const bool depthOnly = (m_flags & kTargetDepthOnly) != 0;
	if (!depthOnly)
	{
		if (!m_records[kRecordColor].texture)
			m_records[kRecordColor] =
			    MakeTexture(m_width, m_height, 1, Host::kUsageRenderTarget, colorFormat, "colour texture");
		if (!m_records[kRecordOneByOne].texture)
			m_records[kRecordOneByOne] =
			    MakeTexture(1, 1, 1, Host::kUsageRenderTarget, Host::kFormatA8R8G8B8, "1 x 1 texture");
	}
	if ((m_flags & kTargetSecondColor) != 0)
		m_records[kRecordSecondColor] =
		    MakeTexture(m_width, m_height, 1, 0, Host::kFormatX8R8G8B8, "second colour texture");

	if (!depthOnly)
	{
		const Host::TextureHandle shared = m_engineTargets.mainDepth.texture;
		if (shared)
			m_records[kRecordDepth] = {RenderTargetDetail::Reference(m_device, shared), m_caps.width, m_caps.height, 1,
			                           1};
	}
	else if (!m_records[kRecordDepth].texture)
	{
		m_records[kRecordDepth] = MakeTexture(m_width, m_height, m_levels, Host::kUsageDepthStencil,
		                                      m_caps.depthTextureFormat, "depth texture");
	}

	if (depthOnly)
	{
		if (m_records[kRecordDepth].texture)
			m_depthSurface = m_device.GetSurfaceLevel(m_records[kRecordDepth].texture, 0);
		// Colour writes need a target; this one is never read.
		Host::SurfaceDesc dummy;
		// The 16-bit format keeps the unread surface small: at 1024 x 1024 it takes 2 MB, where a
		// 32-bit one would take 4 MB.
		dummy.width = m_width;
		dummy.height = m_height;
		dummy.format = Host::kFormatR5G6B5;
		dummy.usage = Host::kUsageRenderTarget;
		if (m_width != 0 && m_height != 0)
			m_colorSurface = m_device.CreateRenderTarget(dummy);
		if (!m_colorSurface)
			RenderTargetDetail::SayAbsent("colour surface", m_width, m_height);
		return;
	}
	if (m_records[kRecordColor].texture)
		m_colorSurface = m_device.GetSurfaceLevel(m_records[kRecordColor].texture, 0);
	if (m_records[kRecordOneByOne].texture)
		m_oneByOneSurface = m_device.GetSurfaceLevel(m_records[kRecordOneByOne].texture, 0);
	m_depthSurface = RenderTargetDetail::Reference(m_device, m_engineTargets.mainDepth.surface);
}

// The flags add up over several calls, so RecreateAfterReset can ask for all of them again at
// once. An extra texture that exists is kept, and its size is that of m_caps, not of the set.
void CRenderTargetSet::CreateExtraTargets(uint32_t flags)
{
	m_extraFlags |= flags & (kTargetExtraTexture | kTargetCompanion);
	if ((flags & kTargetExtraTexture) != 0 && !m_records[kRecordExtra].texture)
		m_records[kRecordExtra] = MakeTexture(m_caps.width, m_caps.height, 1, Host::kUsageRenderTarget,
		                                      Host::kFormatA8R8G8B8, "extra screen texture");
	// kTargetCompanion asks for the precipitation height map. The program keeps one, the rain's (CWeatherRain), made
	// on the processor from the loaded scenes around the camera of the viewport that draws the rain, so the set only
	// keeps the flag and makes nothing for it.
}

void CRenderTargetSet::Bind()
{
	// The device refuses a null colour target 0: a set without one keeps the
	// colour target that is bound.
	if (m_colorSurface)
		m_device.SetRenderTarget(0, m_colorSurface);
	// Set even when the handle is empty, unlike the colour target, so that the depth surface of
	// the set bound before does not stay in use.
	m_device.SetDepthStencilSurface(m_depthSurface);
	if ((m_flags & kTargetBackBuffer) != 0)
	{
		// The current viewport is read first so that only its width and height change and its
		// other fields are kept.
		Host::Viewport viewport = m_device.GetViewport();
		viewport.width = m_width;
		viewport.height = m_height;
		m_device.SetViewport(viewport);
	}
}

// Sets other than back-buffer ones draw straight into their colour texture, so resolving them only
// marks the state. Depth is never copied. A record without a texture gets no mark.
void CRenderTargetSet::Resolve(bool color, bool depth)
{
	if (color && m_records[kRecordColor].texture)
	{
		// A back-buffer set's colour texture is not its target: the picture drawn so far is copied into it.
		if ((m_flags & kTargetBackBuffer) != 0 && m_colorSurface && m_engineTargets.mainColor.surface)
			m_device.StretchRect(m_colorSurface, nullptr, m_engineTargets.mainColor.surface, nullptr, true);
		m_state |= kResolvedColor;
	}
	if (depth && m_records[kRecordDepth].texture)
		m_state |= kResolvedDepth;
}

// With a second colour texture, a colour request only marks the region bit and leaves depth alone,
// even when both are asked for; depth by itself is resolved unless the set shares the engine's
// targets. Without one, only a set sized from a rectangle resolves, and others do nothing.
void CRenderTargetSet::ResolveRegion(bool color, bool depth)
{
	if ((m_flags & kTargetSecondColor) != 0)
	{
		if (color)
			m_state |= kResolvedRegion;
		else if (depth && (m_flags & kTargetShareEngine) == 0)
			Resolve(false, true);
		return;
	}
	if ((m_flags & kTargetSizeFromRect) != 0)
		Resolve(color, depth);
}

// Every handle is emptied after its release, so a second call does nothing more. m_args and
// m_extraFlags stay as they are, because RecreateAfterReset builds the set again from them.
void CRenderTargetSet::Release()
{
	for (Host::SurfaceHandle* surface : {&m_colorSurface, &m_depthSurface, &m_oneByOneSurface})
	{
		if (*surface)
			m_device.Release(*surface);
		*surface = {};
	}
	for (uint32_t record = 0; record < kRecordCount; ++record)
	{
		if (m_records[record].texture)
			m_device.Release(m_records[record].texture);
		m_records[record] = {};
	}
	m_created = false;
}

void CRenderTargetSet::ReleaseForReset()
{
	// A second round (after a failed reset) finds the set released and must
	// not forget that it is to be made again.
	m_recreatePending = m_recreatePending || m_created;
	Release();
}

void CRenderTargetSet::RecreateAfterReset()
{
	if (!m_recreatePending)
		return;
	// Cleared before the lender is called, so sets that name each other as source cannot recurse
	// without end. A lender remade early through a borrower returns at once when the list reaches
	// it.
	m_recreatePending = false;
	// A set that borrows from another needs the lender's new buffers.
	if (m_args.source != nullptr)
		m_args.source->RecreateAfterReset();
	const SCreateArgs args = m_args;
	// Create resets m_extraFlags to 0, so the value has to be saved before the call.
	const uint32_t extraFlags = m_extraFlags;
	Create(args.width, args.height, args.parameter, args.flags, args.source, args.rect ? &*args.rect : nullptr);
	if (extraFlags != 0)
		CreateExtraTargets(extraFlags);
}

// No reference is added for the caller: the handle belongs to the set and holds until its next
// Release. Kinds without a surface, such as the extra texture, give an empty handle.
Host::SurfaceHandle CRenderTargetSet::GetSurface(uint32_t kind) const
{
	switch (kind)
	{
	case kBufferColor:
		return m_colorSurface;
	case kBufferDepth:
	case kBufferDepthTexture:
		return m_depthSurface;
	case kBufferOneByOne:
		return m_oneByOneSurface;
	default:
		return {};
	}
}

// Null means an unknown kind only. For a known kind the record is returned even when its buffer is
// absent, so a caller has to test the texture handle as well.
const SRenderTexture* CRenderTargetSet::GetTextureRecord(uint32_t kind) const
{
	switch (kind)
	{
	case kBufferColor:
		return &m_records[kRecordColor];
	case kBufferDepth:
	case kBufferDepthTexture:
		return &m_records[kRecordDepth];
	case kBufferOneByOne:
		return &m_records[kRecordOneByOne];
	case kBufferExtra:
		return &m_records[kRecordExtra];
	default:
		return nullptr;
	}
}

Host::TextureHandle CRenderTargetSet::GetTexture(uint32_t kind) const
{
	const SRenderTexture* record = GetTextureRecord(kind);
	return record != nullptr ? record->texture : Host::TextureHandle{};
}

Host::TextureHandle CRenderTargetSet::GetSecondColourTexture(uint32_t kind) const
{
	return kind == kBufferColor ? m_records[kRecordSecondColor].texture : Host::TextureHandle{};
}

// Detaches the sets still listed; otherwise their destructors would call Unregister on a list that
// is gone.
CRenderTargetSets::~CRenderTargetSets()
{
	const std::lock_guard<std::mutex> guard(m_lock);
	for (CRenderTargetSet* set : m_sets)
		set->m_list = nullptr;
}

void CRenderTargetSets::Register(CRenderTargetSet& set)
{
	const std::lock_guard<std::mutex> guard(m_lock);
	// A set already in this list is left alone, so it appears in m_sets once.
	if (set.m_list == this)
		return;
	if (set.m_list != nullptr)
		set.m_list->Unregister(set);
	m_sets.push_back(&set);
	set.m_list = this;
}

void CRenderTargetSets::Unregister(CRenderTargetSet& set)
{
	const std::lock_guard<std::mutex> guard(m_lock);
	if (set.m_list != this)
		return;
	std::erase(m_sets, &set);
	set.m_list = nullptr;
	// A borrower holds its own references to the textures, but its saved source pointer would
	// dangle and be followed by RecreateAfterReset. With the pointer cleared, the borrower is
	// remade without a lender.
	for (CRenderTargetSet* other : m_sets)
	{
		if (other->m_args.source == &set)
			other->m_args.source = nullptr;
	}
}

size_t CRenderTargetSets::GetCount() const
{
	const std::lock_guard<std::mutex> guard(m_lock);
	return m_sets.size();
}

// Has to run before the device reset, with RecreateAfterReset after it succeeds: Direct3D 9
// refuses a reset while default-pool resources are alive.
void CRenderTargetSets::ReleaseForReset()
{
	const std::lock_guard<std::mutex> guard(m_lock);
	for (CRenderTargetSet* set : m_sets)
		set->ReleaseForReset();
}

void CRenderTargetSets::RecreateAfterReset()
{
	const std::lock_guard<std::mutex> guard(m_lock);
	for (CRenderTargetSet* set : m_sets)
		set->RecreateAfterReset();
}

} // namespace Vyn
