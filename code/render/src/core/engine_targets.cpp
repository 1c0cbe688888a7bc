// The render core's owner: the engine render targets and constant textures.
#include <cstdint>
#include <cstring>

#include "core/log_once.h"
#include "render/core/render_core.h"

namespace Vyn
{

namespace EngineTargetsDetail
{
namespace
{

constexpr uint32_t kQueryDepthSize = 32;
// Halved at each step of the chain: 64 >> 0 is 64 and 64 >> 6 is 1, so the seventh target is a
// single texel. The names in CreateEngineTargets spell out these sizes and must change with it.
constexpr uint32_t kReductionTopSize = 64;
// A reference that others may still hold is let go of this many times at
// most before the reset, so a count that never falls cannot hang the loop.
constexpr int kMaxMainColorReleases = 64;

constexpr uint32_t kNoiseSize = 32;

// A square A8R8G8B8 texture of one level in the managed pool: made once, it survives resets.
Host::TextureHandle CreateManagedTexture(Host::IGraphicsDevice& device, uint32_t size)
{
	Host::TextureDesc desc;
	desc.width = size;
	desc.height = size;
	desc.levels = 1;
	desc.format = Host::kFormatA8R8G8B8;
	desc.pool = Host::Pool::Managed;
	return device.CreateTexture(desc);
}

// The name is also the key given to LogOnce, so each target has its own warning and a repeated
// failure doesn't flood the log.
void SayAbsent(const char* name, uint32_t width, uint32_t height)
{
	Core::LogOnce(Core::LogChannel::Zub, name, Core::LogLevel::Warning,
	              "engine render target %s (%u x %u) could not be created: it stays absent", name, width, height);
}

} // namespace
} // namespace EngineTargetsDetail

// A target that already has its texture is kept, so this can be called again safely after a
// partial failure. On failure both handles end up empty, never a texture without its surface.
bool CRenderCore::CreateColorTarget(SRenderTarget& target, const char* name, uint32_t width, uint32_t height)
{
	if (target.texture)
		return true;
	Host::TextureDesc desc;
	desc.width = width;
	desc.height = height;
	desc.levels = 1;
	desc.usage = Host::kUsageRenderTarget;
	desc.format = Host::kFormatA8R8G8B8;
	// Direct3D 9 refuses a device reset while default-pool resources are alive, which is why
	// ReleaseEngineTargets must let this go first.
	desc.pool = Host::Pool::Default;
	// A size of 0 (a screen narrower than the divisor) is no target.
	if (width != 0 && height != 0)
		target.texture = m_device.CreateTexture(desc);
	if (target.texture)
		target.surface = m_device.GetSurfaceLevel(target.texture, 0);
	// One test covers a zero size, a refused texture and a refused surface, since the surface is
	// only fetched from a texture that exists.
	if (!target.surface)
	{
		// Drops a texture whose surface could not be had; if it stayed, the next call would return
		// true at the first test.
		ReleaseTarget(target);
		EngineTargetsDetail::SayAbsent(name, width, height);
		return false;
	}
	return true;
}

void CRenderCore::CreateMainDepth()
{
	SRenderTarget& depth = m_targets.mainDepth;
	if (!depth.surface)
	{
		// This path makes a bare surface with the video mode's multisampling, and depth.texture
		// stays empty. The other path makes a depth texture in the format from the caps and draws
		// through its top level.
		if (m_caps.sm20Path)
		{
			Host::SurfaceDesc desc;
			desc.width = m_caps.width;
			desc.height = m_caps.height;
			desc.format = Host::kFormatD24S8;
			desc.usage = Host::kUsageDepthStencil;
			desc.multiSampleType = m_videoMode.multiSampleType;
			depth.surface = m_device.CreateDepthStencilSurface(desc, true);
		}
		else
		{
			Host::TextureDesc desc;
			desc.width = m_caps.width;
			desc.height = m_caps.height;
			desc.levels = 1;
			desc.usage = Host::kUsageDepthStencil;
			desc.format = m_caps.depthTextureFormat;
			desc.pool = Host::Pool::Default;
			depth.texture = m_device.CreateTexture(desc);
			if (depth.texture)
				depth.surface = m_device.GetSurfaceLevel(depth.texture, 0);
		}
		if (!depth.surface)
		{
			ReleaseTarget(depth);
			EngineTargetsDetail::SayAbsent("main depth", m_caps.width, m_caps.height);
			// Leaves before the bind below, so a failure doesn't change the device's current depth
			// surface.
			return;
		}
	}
	// Bound even when the surface already existed, so a repeated call also restores the binding.
	m_device.SetDepthStencilSurface(depth.surface);
}

void CRenderCore::CreateConstantTexture(Host::TextureHandle& texture, const char* name, uint32_t color)
{
	if (texture)
		return;
	texture = EngineTargetsDetail::CreateManagedTexture(m_device, 1);
	if (texture)
	{
		const Host::LockedRect locked = m_device.LockRect(texture, 0, Host::CubeFace::PositiveX, nullptr, 0);
		if (locked.bits != nullptr)
		{
			// One texel is four bytes, so the row pitch plays no part. The colour is written as
			// 0xAARRGGBB, which is the A8R8G8B8 layout.
			std::memcpy(locked.bits, &color, sizeof(color));
			m_device.UnlockRect(texture, 0, Host::CubeFace::PositiveX);
			return;
		}
		// A texture that cannot be filled would show whatever it holds.
		m_device.Release(texture);
		// Emptied so that a later call tries again instead of taking the released handle for a
		// finished texture.
		texture = {};
	}
	EngineTargetsDetail::SayAbsent(name, 1, 1);
}

// Makes whatever is missing and keeps the rest, so it serves both the first start and the time
// after a reset. The results are ignored on purpose of the flow: an absent target doesn't stop the
// others, and users must test the handle.
void CRenderCore::CreateEngineTargets()
{
	const uint32_t width = m_caps.width;
	const uint32_t height = m_caps.height;
	CreateColorTarget(m_targets.mainColor, "main colour", width, height);
	CreateMainDepth();
	// The shifts round down: a 1366 x 768 screen gives 683 x 384 here, 341 x 192 for the quarter
	// and 85 x 48 for the sixteenth.
	CreateColorTarget(m_targets.half, "half", width >> 1, height >> 1);
	CreateColorTarget(m_targets.quarter, "quarter", width >> 2, height >> 2);
	CreateColorTarget(m_targets.halfWork, "half work", width >> 1, height >> 1);
	CreateColorTarget(m_targets.quarterWork, "quarter work", width >> 2, height >> 2);
	CreateColorTarget(m_targets.sixteenth, "sixteenth", width >> 4, height >> 4);
	static constexpr const char* kReductionNames[kReductionChainLength] = {
	    "reduction 64", "reduction 32", "reduction 16", "reduction 8", "reduction 4", "reduction 2", "reduction 1"};
	for (uint32_t i = 0; i < kReductionChainLength; ++i)
	{
		const uint32_t size = EngineTargetsDetail::kReductionTopSize >> i;
		CreateColorTarget(m_targets.reduction[i], kReductionNames[i], size, size);
	}
	if (!m_targets.queryDepth)
	{
		Host::SurfaceDesc desc;
		desc.width = EngineTargetsDetail::kQueryDepthSize;
		desc.height = EngineTargetsDetail::kQueryDepthSize;
		desc.format = Host::kFormatD24S8;
		desc.usage = Host::kUsageDepthStencil;
		desc.multiSampleType = m_videoMode.multiSampleType;
		m_targets.queryDepth = m_device.CreateDepthStencilSurface(desc, false);
		if (!m_targets.queryDepth)
			EngineTargetsDetail::SayAbsent("query depth", desc.width, desc.height);
	}
	// Managed: made once, they survive resets.
	CreateConstantTexture(m_targets.black, "black", 0xFF000000u);
	CreateConstantTexture(m_targets.white, "white", 0xFFFFFFFFu);
	CreateConstantTexture(m_targets.magenta, "magenta", 0xFFFF00FFu);
	// Red and green of 0x7F unpack to about 0 (127 / 255 * 2 - 1) and blue of 0xFF to 1, a normal
	// pointing straight out of the surface.
	CreateConstantTexture(m_targets.flatNormal, "flat normal", 0xFF7F7FFFu);
}

// Made on the first request rather than with the other targets. A failure is remembered in
// m_noiseRefused, so later calls answer an empty handle without asking the device again.
Host::TextureHandle CRenderCore::GetNoiseTexture()
{
	if (m_targets.noise || m_noiseRefused)
		return m_targets.noise;
	using EngineTargetsDetail::kNoiseSize;
	m_targets.noise = EngineTargetsDetail::CreateManagedTexture(m_device, kNoiseSize);
	if (!m_targets.noise)
	{
		m_noiseRefused = true;
		EngineTargetsDetail::SayAbsent("noise", kNoiseSize, kNoiseSize);
	}
	return m_targets.noise;
}

// Emptying the handles makes a second call harmless and lets the create methods build the target
// anew.
void CRenderCore::ReleaseTarget(SRenderTarget& target)
{
	if (target.surface)
		m_device.Release(target.surface);
	if (target.texture)
		m_device.Release(target.texture);
	target = {};
}

// Lets go of the screen-sized, reduction and query targets before a device reset. The constant and
// noise textures are left alone because they are in the managed pool.
void CRenderCore::ReleaseEngineTargets()
{
	SRenderTarget& main = m_targets.mainColor;
	if (main.surface)
		m_device.Release(main.surface);
	main.surface = {};
	// Every reference goes, so that the reset is not refused for this one.
	for (int i = 0; main.texture && i < EngineTargetsDetail::kMaxMainColorReleases; ++i)
	{
		// Release answers the references left: with two other holders the counts run 2, 1, 0 and
		// the loop ends on its third pass.
		if (m_device.Release(main.texture) == 0)
			break;
	}
	main.texture = {};
	// The device holds its own reference to the bound depth surface, so it is unbound before the
	// main depth is released.
	m_device.SetDepthStencilSurface({});
	ReleaseTarget(m_targets.mainDepth);
	ReleaseTarget(m_targets.half);
	ReleaseTarget(m_targets.quarter);
	ReleaseTarget(m_targets.halfWork);
	ReleaseTarget(m_targets.quarterWork);
	ReleaseTarget(m_targets.sixteenth);
	for (SRenderTarget& target : m_targets.reduction)
		ReleaseTarget(target);
	if (m_targets.queryDepth)
		m_device.Release(m_targets.queryDepth);
	// Without this, CreateEngineTargets would take the released handle for a live surface and not
	// make a new one.
	m_targets.queryDepth = {};
}

} // namespace Vyn
