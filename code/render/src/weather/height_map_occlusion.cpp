// The height map's occlusion objects: enabled while the map is made and uploaded, its texture and area, and the
// program the viewport's occlusion query draws its point with.
#include "render/weather/height_map_occlusion.h"

#include <vector>

#include "core/log_once.h"
#include "host/shader_blob.h"
#include "render/weather/height_map.h"
#include "render/weather/weather_renderer.h"

namespace Vyn
{

// Lets an occlusion query test one world point against the precipitation height map. The vertex
// shader puts the point at a fixed clip position and passes its world position on; the pixel
// shader discards it when it lies at or below the map's height there. CHeightMapOcclusion supplies
// the texture, the area and the program, which it builds at the first BindQueryDraw. It only
// refers to the device, the map and the renderer pointer, so all three must outlive it.
const char* const kHeightMapQueryVertexSource = R"(layout(location = ATTR_POSITION) in vec4 position;
out vec4 vWorld;

void main()
{
	vWorld = position;
	gl_Position = vec4(0.0, 0.0, 0.5, 1.0);
}
)";

// A point outside the area, or an area of no size, is drawn as if nothing covered it. With a
// minimum of 0, a size of 100 and 10 texels, x = 35 gives 0.35 and reads texel 3.
const char* const kHeightMapQueryPixelSource = R"(uniform sampler2D s0;
in vec4 vWorld;

void main()
{
	if (pc[1].x > 0.0 && pc[1].z > 0.0)
	{
		vec2 uv = (vWorld.xz - pc[0].xz) / pc[1].xz;
		if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThan(uv, vec2(1.0))))
		{
			ivec2 size = textureSize(s0, 0);
			if (vWorld.y <= texelFetch(s0, ivec2(uv * vec2(size)), 0).r)
				discard;
		}
	}
	oC0 = vec4(1.0);
}
)";

namespace HeightMapOcclusionDetail
{
namespace
{

constexpr Host::VertexElement kPointElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    Host::kDeclEnd,
};

class CHeightMapOcclusion final : public IOcclusionObject
{
public:
	CHeightMapOcclusion(Host::IGraphicsDevice& device, const VynXenon::CHeightMap& map,
	                    CWeatherRenderer* const* renderer)
	    : m_device(device), m_map(map), m_renderer(renderer)
	{
	}
	// Releases just the handles that were made, which also covers a program that was refused in
	// part.
	~CHeightMapOcclusion() override
	{
		if (m_vertexShader)
			m_device.Release(m_vertexShader);
		if (m_pixelShader)
			m_device.Release(m_pixelShader);
		if (m_declaration)
			m_device.Release(m_declaration);
	}
	// A copy would release the same device handles a second time.
	CHeightMapOcclusion(const CHeightMapOcclusion&) = delete;
	CHeightMapOcclusion& operator=(const CHeightMapOcclusion&) = delete;

	bool IsEnabled() const override { return m_map.IsValid() && GetTexture(); }
	bool AcceptsRect(const float rect[4]) const override { return rect[2] > 0.0f && rect[3] > 0.0f; }
	// The renderer is looked up through its pointer at each call, so one made or replaced after
	// this object is still found. Without one the handle is empty, which also turns IsEnabled off.
	Host::TextureHandle GetTexture() const override
	{
		const CWeatherRenderer* renderer = m_renderer != nullptr ? *m_renderer : nullptr;
		return renderer != nullptr ? renderer->HeightTexture() : Host::TextureHandle{};
	}
	Mth::Vector GetOrigin() const override
	{
		const Mth::Vector& low = m_map.GetMin();
		return {low.x, low.y, low.z, 1.0f};
	}
	Mth::Vector GetSize() const override
	{
		const Mth::Vector& low = m_map.GetMin();
		const Mth::Vector& high = m_map.GetMax();
		return {high.x - low.x, high.y - low.y, high.z - low.z, 0.0f};
	}
	// On false nothing has been set on the core, so the caller must skip the draw.
	bool BindQueryDraw(CRenderCore& core) override
	{
		if (!MakeProgram())
			return false;
		core.SetVertexShader(m_vertexShader);
		core.SetPixelShader(m_pixelShader);
		core.SetVertexDeclaration(m_declaration);
		return true;
	}

private:
	bool MakeProgram()
	{
		if (m_failed)
			return false;
		if (m_vertexShader && m_pixelShader && m_declaration)
			return true;
		const std::vector<uint8_t> vertex =
		    Host::BuildShaderBlob(Host::ShaderStage::Vertex, kHeightMapQueryVertexSource);
		const std::vector<uint8_t> pixel = Host::BuildShaderBlob(Host::ShaderStage::Pixel, kHeightMapQueryPixelSource);
		m_vertexShader = m_device.CreateVertexShader(vertex);
		m_pixelShader = m_device.CreatePixelShader(pixel);
		m_declaration = m_device.CreateVertexDeclaration(kPointElements);
		if (m_vertexShader && m_pixelShader && m_declaration)
			return true;
		// A refusal is final for this object: later calls return at once instead of building the
		// shaders again for each query.
		m_failed = true;
		Core::LogOnce(Core::LogChannel::Zub, "height map query program", Core::LogLevel::Warning,
		              "precipitation height map: the device refused its query program: no occlusion query is drawn");
		return false;
	}

	Host::IGraphicsDevice& m_device;
	const VynXenon::CHeightMap& m_map;
	CWeatherRenderer* const* m_renderer;
	Host::VertexShaderHandle m_vertexShader{};
	Host::PixelShaderHandle m_pixelShader{};
	Host::DeclarationHandle m_declaration{};
	bool m_failed = false;
};

} // namespace
} // namespace HeightMapOcclusionDetail

std::unique_ptr<IOcclusionObject> CHeightMapOcclusionObjects::MakeOcclusionObject(Host::IGraphicsDevice& device)
{
	return std::make_unique<HeightMapOcclusionDetail::CHeightMapOcclusion>(device, m_map, m_renderer);
}

} // namespace Vyn
