// The ripple map's texture on stage 12 and its area constants, for the scene's water surfaces.
#include "render/core/ripple_map_draw.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log_once.h"
#include "render/core/render_core.h"
#include "render/core/ripple_map.h"

namespace Vyn
{

CRippleMapDraw::~CRippleMapDraw()
{
	if (m_texture)
		m_core.GetDevice().Release(m_texture);
}

bool CRippleMapDraw::Write()
{
	Host::IGraphicsDevice& device = m_core.GetDevice();
	// The texture is made on first use; after a failure the handle stays empty and the next call
	// tries again.
	if (!m_texture)
	{
		Host::TextureDesc desc;
		desc.width = static_cast<uint32_t>(kRippleMapTexels);
		desc.height = static_cast<uint32_t>(kRippleMapTexels);
		desc.levels = 1;
		desc.format = Host::kFormatA8R8G8B8;
		desc.pool = Host::Pool::Managed;
		m_texture = device.CreateTexture(desc);
		if (!m_texture)
		{
			Core::LogOnce(Core::LogChannel::Zub, "ripple map texture", Core::LogLevel::Error,
			              "ripple map: the device made no texture for it; water surfaces draw without ripples");
			return false;
		}
	}
	// The texels change with the map's step count, so a second call in the same step skips the
	// upload. m_written covers the first call, when m_writtenStep does not yet stand for any
	// upload.
	if (m_written && m_writtenStep == m_map.StepCount())
		return true;
	constexpr auto kTexels = static_cast<size_t>(kRippleMapTexels);
	constexpr size_t kRowBytes = kTexels * sizeof(uint32_t);
	const Host::LockedRect locked = device.LockRect(m_texture, 0, Host::CubeFace::PositiveX, nullptr, 0);
	if (locked.bits == nullptr || locked.pitch < kRowBytes)
	{
		// A lock that succeeded with too short a pitch must still be undone before giving up.
		if (locked.bits != nullptr)
			device.UnlockRect(m_texture, 0, Host::CubeFace::PositiveX);
		Core::LogOnce(Core::LogChannel::Zub, "ripple map lock", Core::LogLevel::Error,
		              "ripple map: its texture could not be written; water surfaces draw without ripples");
		return false;
	}
	// Rows packed tight take the texels in place; a wider pitch takes them row by row from a copy.
	if (locked.pitch == kRowBytes && reinterpret_cast<uintptr_t>(locked.bits) % alignof(uint32_t) == 0)
		m_map.WriteTexels(reinterpret_cast<uint32_t*>(locked.bits));
	else
	{
		std::vector<uint32_t> texels(kTexels * kTexels);
		m_map.WriteTexels(texels.data());
		for (size_t row = 0; row < kTexels; ++row)
			std::memcpy(locked.bits + row * locked.pitch, texels.data() + row * kTexels, kRowBytes);
	}
	device.UnlockRect(m_texture, 0, Host::CubeFace::PositiveX);
	// Recorded only after a complete write, so a failed lock is tried again on the next call.
	m_writtenStep = m_map.StepCount();
	m_written = true;
	return true;
}

// True means that the texture and both constants are set. A map that is not valid yet returns
// false before touching the device.
bool CRippleMapDraw::Bind()
{
	if (!m_map.IsValid())
		return false;
	if (!Write())
	{
		// Empties the stage so that water does not sample whatever texture was bound there before.
		m_core.SetTexture(kRippleMapStage, {});
		return false;
	}
	m_core.SetTexture(kRippleMapStage, m_texture);
	const std::array<float, 4> area = m_map.AreaConstant();
	const std::array<float, 4> offsets = m_map.OffsetConstant();
	Host::IGraphicsDevice& device = m_core.GetDevice();
	for (const auto& [reg, values] : {std::pair{kRippleAreaConstant, area}, std::pair{kRippleOffsetConstant, offsets}})
	{
		// Vertex and pixel shaders have separate constant registers, so each value is written to
		// both.
		device.SetVertexShaderConstantF(reg, values);
		device.SetPixelShaderConstantF(reg, values);
	}
	return true;
}

} // namespace Vyn
