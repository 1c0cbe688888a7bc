// Shader blobs compiled in the device's frames, programs linked per vertex
// and pixel shader pair and kept in a cache, and the constant registers.
//
// A pair is linked into a program of its own for each combination of the
// draw state a driver may build a pixel program's code for (targets, depth,
// stencil, blend, colour masks, the sampled textures' kinds and the
// samplers). Mesa's software rasteriser builds one variant of a program's
// code per such combination, and its on-disk cache finds only a program's
// first variant again in a later run (a later variant's key depends on
// whether the ones before it were compiled or found in that run): with one
// combination per program, a run finds in that cache all the code the runs
// before it made. Other drivers only link a few more programs.
//
// The register files are uniform blocks every program shares: a draw after a
// change copies the file into the constant ring and binds the new range, so
// no program needs uploads of its own and a draw without changes sends
// nothing. (Large arrays of plain uniforms are copied by drivers such as
// llvmpipe on every draw that changes any of them.) The view fix-up and the
// alpha test are plain uniforms of each program, which remembers the serial
// of the values it last received. A draw without an alpha test uses the pair
// whose pixel shader was compiled without it: one that may discard keeps the
// rasteriser (llvmpipe's above all) from testing depth before shading, and
// keeps alive texture reads whose colour is never written (depth passes).
#include <cstdlib>
#include <cstring>

#include "gl_graphics_device.h"

namespace Host
{

namespace
{

bool Digits(std::string_view text)
{
	for (const char c : text)
	{
		if (c < '0' || c > '9')
			return false;
	}
	return !text.empty();
}

} // namespace

GLuint CGlGraphicsDevice::CompileShader(ShaderStage stage, std::string_view source, std::string& log, bool alphaTest)
{
	const bool vertex = stage == ShaderStage::Vertex;
	const std::string& head = vertex ? m_vertexHead : m_pixelHead;
	const std::string& tail = vertex ? m_vertexTail : m_pixelTail;
	const std::string_view rename =
	    alphaTest || vertex ? std::string_view("#define main zub_main\n#line 1\n")
	                        : std::string_view("#define ZUB_NO_ALPHA_TEST\n#define main zub_main\n#line 1\n");
	static constexpr std::string_view kRestore = "\n#undef main\n";
	const char* parts[] = {head.data(), rename.data(), source.data(), kRestore.data(), tail.data()};
	const GLint lengths[] = {static_cast<GLint>(head.size()), static_cast<GLint>(rename.size()),
	                         static_cast<GLint>(source.size()), static_cast<GLint>(kRestore.size()),
	                         static_cast<GLint>(tail.size())};
	const GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
	glShaderSource(shader, 5, parts, lengths);
	glCompileShader(shader);
	GLint compiled = GL_FALSE;
	glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
	if (compiled == GL_TRUE)
		return shader;
	GLint length = 0;
	glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
	log.assign(static_cast<size_t>(length > 0 ? length : 1), '\0');
	glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
	log.resize(std::strlen(log.c_str()));
	glDeleteShader(shader);
	return 0;
}

uint32_t CGlGraphicsDevice::CreateShader(ShaderStage stage, std::span<const uint8_t> blob, const char* call)
{
	if (m_shaderPool.Full())
	{
		Say("gl.pool.full", "%s: too many resources of this kind", call);
		return 0;
	}
	ShaderBlobView view;
	if (const char* refusal = ReadShaderBlob(blob, view))
	{
		Say("gl.shader.blob", "%s: %s", call, refusal);
		return 0;
	}
	const bool vertex = stage == ShaderStage::Vertex;
	if (view.stage != stage)
	{
		Say("gl.shader.stage", "%s: the blob is a %s shader", call, vertex ? "pixel" : "vertex");
		return 0;
	}
	std::string log;
	const GLuint id = CompileShader(stage, view.source, log);
	if (id == 0)
	{
		Say("gl.shader.compile", "%s: the shader does not compile: %s", call, log.c_str());
		return 0;
	}
	// A pixel shader keeps its source for the variant without the alpha test.
	return m_shaderPool.Add(GlShader{stage, id, 1, vertex ? std::string() : std::string(view.source), 0});
}

VertexShaderHandle CGlGraphicsDevice::CreateVertexShader(std::span<const uint8_t> blob)
{
	return VertexShaderHandle{CreateShader(ShaderStage::Vertex, blob, "CreateVertexShader")};
}

PixelShaderHandle CGlGraphicsDevice::CreatePixelShader(std::span<const uint8_t> blob)
{
	return PixelShaderHandle{CreateShader(ShaderStage::Pixel, blob, "CreatePixelShader")};
}

GlShader* CGlGraphicsDevice::FindShader(uint32_t value, ShaderStage stage, const char* call)
{
	GlShader* shader = m_shaderPool.Find(value);
	if (shader != nullptr && shader->stage == stage)
		return shader;
	const bool vertex = stage == ShaderStage::Vertex;
	Say(vertex ? "gl.handle.vertexshader" : "gl.handle.pixelshader", "%s: a released or unknown %s shader", call,
	    vertex ? "vertex" : "pixel");
	return nullptr;
}

template <typename THandle>
void CGlGraphicsDevice::BindShader(THandle handle, THandle& bound, ShaderStage stage, const char* call)
{
	if (handle == bound || (handle && FindShader(handle.value, stage, call) == nullptr))
		return;
	bound = handle;
	m_program = nullptr;
}

void CGlGraphicsDevice::SetVertexShader(VertexShaderHandle handle)
{
	BindShader(handle, m_vertexShader, ShaderStage::Vertex, "SetVertexShader");
}

void CGlGraphicsDevice::SetPixelShader(PixelShaderHandle handle)
{
	BindShader(handle, m_pixelShader, ShaderStage::Pixel, "SetPixelShader");
}

bool CGlGraphicsDevice::AlphaTestOn() const
{
	return m_renderStates[kRsAlphaTestEnable] != 0 && m_renderStates[kRsAlphaFunc] != kCmpAlways;
}

GLuint CGlGraphicsDevice::UntestedPixelShader(GlShader& shader)
{
	if (shader.untestedId == 0 && !shader.source.empty())
	{
		std::string log;
		shader.untestedId = CompileShader(ShaderStage::Pixel, shader.source, log, false);
		// A shader that compiled with the alpha test compiles without it; should a driver refuse, the tested one
		// draws the same pixels, only without the early depth test.
		if (shader.untestedId == 0)
			shader.source.clear();
	}
	return shader.untestedId != 0 ? shader.untestedId : shader.id;
}

GlProgram* CGlGraphicsDevice::FindProgram()
{
	if (m_program != nullptr && m_programStateSerial == m_cache.PixelStateSerial())
		return m_program;
	m_programStateSerial = m_cache.PixelStateSerial();
	const bool tested = AlphaTestOn();
	const uint64_t pair = static_cast<uint64_t>(m_vertexShader.value) << 32 | m_pixelShader.value;
	ProgramSet& set = (tested ? m_programs : m_untestedPrograms)[pair];
	if (set.empty())
	{
		set.push_back(LinkProgram(tested));
		m_program = set.back().get();
		if (m_program->linked)
			PixelStateKey(m_program->units, m_program->state);
		return m_program;
	}
	// A pair that does not link stays in the cache unlinked, so each draw does not try again.
	if (!set.front()->linked)
	{
		m_program = set.front().get();
		return m_program;
	}
	PixelStateKey(set.front()->units, m_programKey);
	for (const std::unique_ptr<GlProgram>& program : set)
	{
		if (program->state == m_programKey)
		{
			m_program = program.get();
			return m_program;
		}
	}
	if (set.size() >= kGlProgramsPerPair)
	{
		m_program = set.back().get();
		return m_program;
	}
	set.push_back(LinkProgram(tested));
	m_program = set.back().get();
	m_program->state = m_programKey;
	return m_program;
}

std::unique_ptr<GlProgram> CGlGraphicsDevice::LinkProgram(bool tested)
{
	auto made = std::make_unique<GlProgram>();
	GlProgram& program = *made;
	program.vertexShader = m_vertexShader.value;
	program.pixelShader = m_pixelShader.value;
	program.id = glCreateProgram();
	GlShader& pixel = *m_shaderPool.Find(m_pixelShader.value);
	glAttachShader(program.id, m_shaderPool.Find(m_vertexShader.value)->id);
	glAttachShader(program.id, tested ? pixel.id : UntestedPixelShader(pixel));
	glLinkProgram(program.id);
	GLint linked = GL_FALSE;
	glGetProgramiv(program.id, GL_LINK_STATUS, &linked);
	if (linked != GL_TRUE)
	{
		GLint length = 0;
		glGetProgramiv(program.id, GL_INFO_LOG_LENGTH, &length);
		std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
		glGetProgramInfoLog(program.id, static_cast<GLsizei>(log.size()), nullptr, log.data());
		Say("gl.program.link", "the vertex and pixel shaders do not link: %s", log.c_str());
		return made;
	}
	program.linked = true;
	m_cache.UseProgram(program.id);
	GLint uniforms = 0;
	glGetProgramiv(program.id, GL_ACTIVE_UNIFORMS, &uniforms);
	for (GLint index = 0; index < uniforms; ++index)
	{
		char name[64] = {};
		GLint size = 0;
		GLenum type = 0;
		glGetActiveUniform(program.id, static_cast<GLuint>(index), sizeof name, nullptr, &size, &type, name);
		const std::string_view text(name);
		const GLint location = glGetUniformLocation(program.id, name);
		int unit = -1;
		if (text == "zub_viewFixup")
			program.viewFixup = location;
		else if (text == "zub_alphaTest")
			program.alphaTest = location;
		else if (text.size() >= 2 && text.size() <= 3 && text[0] == 's' && Digits(text.substr(1)))
			unit = std::atoi(name + 1);
		else if (text.size() == 3 && text[0] == 'v' && text[1] == 's' && Digits(text.substr(2)))
			unit = static_cast<int>(kGlVertexSamplerUnit) + std::atoi(name + 2);
		if (unit >= 0 && unit < static_cast<int>(kGlStageCount))
		{
			glUniform1i(location, unit);
			program.units |= 1u << unit;
		}
	}
	// Every program reads the constant files from the same two binding
	// points.
	for (const auto& [block, binding] : {std::pair{"ZubVertexConstants", 0u}, std::pair{"ZubPixelConstants", 1u}})
	{
		const GLuint index = glGetUniformBlockIndex(program.id, block);
		if (index != GL_INVALID_INDEX)
			glUniformBlockBinding(program.id, index, binding);
	}
	return made;
}

void CGlGraphicsDevice::PixelStateKey(uint32_t units, std::vector<uint32_t>& key)
{
	key.clear();
	// The formats of what the draw writes: multisampled or not is part of each.
	const auto target = [&](SurfaceHandle handle)
	{
		const GlSurface* surface = FindSurface(handle);
		key.insert(key.end(), {surface != nullptr ? surface->desc.format : 0,
		                       surface != nullptr ? surface->desc.multiSampleType : 0});
	};
	for (const SurfaceHandle handle : m_renderTargets)
		target(handle);
	target(m_depthSurface);
	m_cache.AppendPixelState(m_drawBuffers, units, key);
	const auto powerOfTwo = [](uint32_t size) { return static_cast<uint32_t>(size != 0 && (size & (size - 1)) == 0); };
	for (uint32_t unit = 0; unit < kGlStageCount; ++unit)
	{
		if ((units & 1u << unit) == 0)
			continue;
		const GlTexture* texture = m_textures[unit] ? m_texturePool.Find(m_textures[unit].value) : nullptr;
		if (texture == nullptr)
		{
			key.push_back(0);
			continue;
		}
		const TextureDesc& desc = texture->desc;
		key.insert(key.end(), {texture->target, texture->format->format, static_cast<uint32_t>(texture->cpuDecode),
		                       powerOfTwo(desc.width) | powerOfTwo(desc.height) << 1 | powerOfTwo(desc.depth) << 2,
		                       texture->levels});
	}
}

void CGlGraphicsDevice::UploadConstants()
{
	constexpr uint32_t kVertexBytes = kVertexShaderConstantCount * 16;
	constexpr uint32_t kPixelBytes = kPixelShaderConstantCount * 16;
	bool vertex = m_vcUploaded != m_vcSerial;
	bool pixel = m_pcUploaded != m_pcSerial;
	if (!vertex && !pixel)
		return;
	// Fresh storage drops what the bound ranges held: both files again.
	if (ReserveRing(m_constantRing, kVertexBytes + kPixelBytes + 2 * m_uniformAlign))
		vertex = pixel = true;
	if (vertex)
	{
		const uint32_t offset = StreamToRing(m_constantRing, m_vc.data(), kVertexBytes, m_uniformAlign);
		m_cache.BindUniformRange(0, m_constantRing.id, offset, kVertexBytes);
		m_vcUploaded = m_vcSerial;
	}
	if (pixel)
	{
		const uint32_t offset = StreamToRing(m_constantRing, m_pc.data(), kPixelBytes, m_uniformAlign);
		m_cache.BindUniformRange(1, m_constantRing.id, offset, kPixelBytes);
		m_pcUploaded = m_pcSerial;
	}
}

void CGlGraphicsDevice::UploadUniforms(GlProgram& program)
{
	if (program.viewSerial != m_viewSerial)
	{
		const float width = m_viewport.width != 0 ? static_cast<float>(m_viewport.width) : 1.0f;
		const float height = m_viewport.height != 0 ? static_cast<float>(m_viewport.height) : 1.0f;
		glUniform4f(program.viewFixup, 1.0f / width, 1.0f / height, m_clipControl ? 0.0f : 1.0f, 0.0f);
		program.viewSerial = m_viewSerial;
	}
	if (program.alphaSerial != m_alphaSerial && program.alphaTest >= 0)
	{
		const uint32_t function = m_renderStates[kRsAlphaTestEnable] != 0 ? m_renderStates[kRsAlphaFunc] : kCmpAlways;
		glUniform2f(program.alphaTest, static_cast<float>(function),
		            static_cast<float>(m_renderStates[kRsAlphaRef] & 0xFF));
		program.alphaSerial = m_alphaSerial;
	}
}

void CGlGraphicsDevice::DropPrograms(uint32_t shaderValue)
{
	for (auto* sets : {&m_programs, &m_untestedPrograms})
	{
		for (auto entry = sets->begin(); entry != sets->end();)
		{
			const GlProgram& first = *entry->second.front();
			if (first.vertexShader != shaderValue && first.pixelShader != shaderValue)
			{
				++entry;
				continue;
			}
			for (const std::unique_ptr<GlProgram>& program : entry->second)
			{
				if (m_program == program.get())
					m_program = nullptr;
				if (m_cache.BoundProgram() == program->id)
					m_cache.UseProgram(0);
				glDeleteProgram(program->id);
				m_cache.ForgetProgram(program->id);
			}
			entry = sets->erase(entry);
		}
	}
}

void CGlGraphicsDevice::FreePrograms()
{
	for (auto* sets : {&m_programs, &m_untestedPrograms})
	{
		for (const auto& [pair, set] : *sets)
		{
			for (const std::unique_ptr<GlProgram>& program : set)
				glDeleteProgram(program->id);
		}
		sets->clear();
	}
	m_program = nullptr;
}

void CGlGraphicsDevice::FreeShader(GlShader& shader, uint32_t value)
{
	DropPrograms(value);
	glDeleteShader(shader.id);
	if (shader.untestedId != 0)
		glDeleteShader(shader.untestedId);
	m_shaderPool.Remove(value);
}

namespace
{

// Copies whole registers into a register file; false when the range does not
// fit or is not whole registers.
template <size_t TCount>
bool StoreConstants(std::array<std::array<float, 4>, TCount>& file, uint32_t start, std::span<const float> values,
                    bool& changed)
{
	const size_t count = values.size() / 4;
	if (values.size() % 4 != 0 || start > TCount || count > TCount - start)
		return false;
	if (values.empty())
		return true;
	changed = std::memcmp(file[start].data(), values.data(), values.size_bytes()) != 0;
	if (!changed)
		return true;
	std::memcpy(file[start].data(), values.data(), values.size_bytes());
	return true;
}

template <size_t TCount>
bool LoadConstants(const std::array<std::array<float, 4>, TCount>& file, uint32_t start, std::span<float> values)
{
	const size_t count = values.size() / 4;
	if (values.size() % 4 != 0 || start > TCount || count > TCount - start)
		return false;
	if (!values.empty())
		std::memcpy(values.data(), file[start].data(), values.size_bytes());
	return true;
}

} // namespace

template <size_t TCount>
bool CGlGraphicsDevice::SetConstants(std::array<std::array<float, 4>, TCount>& file, uint64_t& serial, uint32_t start,
                                     std::span<const float> values, const char* call)
{
	bool changed = false;
	if (!StoreConstants(file, start, values, changed))
	{
		Say("gl.constants.range", "%s: %zu floats at register %u do not fit", call, values.size(), start);
		return false;
	}
	if (changed)
		++serial;
	return true;
}

bool CGlGraphicsDevice::SetVertexShaderConstantF(uint32_t start, std::span<const float> values)
{
	return SetConstants(m_vc, m_vcSerial, start, values, "SetVertexShaderConstantF");
}

bool CGlGraphicsDevice::GetVertexShaderConstantF(uint32_t start, std::span<float> values) const
{
	return LoadConstants(m_vc, start, values);
}

bool CGlGraphicsDevice::SetPixelShaderConstantF(uint32_t start, std::span<const float> values)
{
	return SetConstants(m_pc, m_pcSerial, start, values, "SetPixelShaderConstantF");
}

bool CGlGraphicsDevice::GetPixelShaderConstantF(uint32_t start, std::span<float> values) const
{
	return LoadConstants(m_pc, start, values);
}

} // namespace Host
