// What the OpenGL benchmarks share: our OpenGL device on a hidden window through SDL's offscreen driver, a message
// sink that keeps the device's first message, and the pieces of the bare-OpenGL reference loops (a linked program,
// a streaming buffer of the 28-byte quad vertex, flat textures and the blended 2D state). Every call but
// MakeHiddenDevice needs the device's context current on the calling thread.
#pragma once

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/gl_device.h"

namespace BenchGl
{

// Keeps the first message the device gives: a benchmark that refuses to start says why.
struct FirstMessage final : Host::IDeviceMessages
{
	std::string first;
	void DeviceMessage(const char*, const char* text) override
	{
		if (first.empty())
			first = text;
	}
};

// Our OpenGL device on a hidden window of that size, presenting without waiting for the display; null (and `why`)
// where no OpenGL context can be made.
inline std::unique_ptr<Host::IGlDevice> MakeHiddenDevice(uint32_t width, uint32_t height,
                                                         Host::IDeviceMessages& messages, std::string& why)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::PresentParameters parameters;
	parameters.backBufferWidth = width;
	parameters.backBufferHeight = height;
	parameters.presentationInterval = Host::kPresentIntervalImmediate;
	return Host::CreateGlDevice(Host::CreateHiddenGlSwapChain(width, height, why), parameters, messages, why);
}

// The reference program of the two shader texts, in use with its "image" sampler on texture unit 0; 0 (and `why`)
// when it does not link.
inline GLuint LinkReferenceProgram(const char* vertexText, const char* pixelText, std::string& why)
{
	const auto compile = [](GLenum stage, const char* text)
	{
		const GLuint shader = glCreateShader(stage);
		glShaderSource(shader, 1, &text, nullptr);
		glCompileShader(shader);
		return shader;
	};
	const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText);
	const GLuint pixel = compile(GL_FRAGMENT_SHADER, pixelText);
	const GLuint program = glCreateProgram();
	glAttachShader(program, vertex);
	glAttachShader(program, pixel);
	glLinkProgram(program);
	glDeleteShader(vertex);
	glDeleteShader(pixel);
	GLint linked = GL_FALSE;
	glGetProgramiv(program, GL_LINK_STATUS, &linked);
	if (linked != GL_TRUE)
	{
		glDeleteProgram(program);
		why = "the reference program does not link";
		return 0;
	}
	glUseProgram(program);
	glUniform1i(glGetUniformLocation(program, "image"), 0);
	return program;
}

// A vertex array over a new streaming buffer of `ringBytes`, both left bound, for the quad vertex both loops
// write: position (4 floats) at location 0, a BGRA colour at 4 and a texture position (2 floats) at 8.
inline void MakeStreamingQuadBuffer(GLsizeiptr ringBytes, GLuint& vertexArray, GLuint& buffer)
{
	constexpr GLsizei kStride = 28;
	glGenVertexArrays(1, &vertexArray);
	glBindVertexArray(vertexArray);
	glGenBuffers(1, &buffer);
	glBindBuffer(GL_ARRAY_BUFFER, buffer);
	glBufferData(GL_ARRAY_BUFFER, ringBytes, nullptr, GL_STREAM_DRAW);
	glEnableVertexAttribArray(0);
	glEnableVertexAttribArray(4);
	glEnableVertexAttribArray(8);
	glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride, nullptr);
	glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, kStride, reinterpret_cast<void*>(16));
	glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(20));
}

// `texture` as a square BGRA image of `size` pixels whose every byte is `fill`, sampled with `filter`.
inline void FillReferenceTexture(GLuint texture, int size, uint8_t fill, GLint filter)
{
	const std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4, fill);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// The reference's program, vertex array and buffer bound, with the 2D state both loops draw in: no culling, no
// depth test, alpha blending, texture unit 0.
inline void BeginReferenceFrame(GLuint program, GLuint vertexArray, GLuint buffer)
{
	glUseProgram(program);
	glBindVertexArray(vertexArray);
	glBindBuffer(GL_ARRAY_BUFFER, buffer);
	glDisable(GL_CULL_FACE);
	glDisable(GL_DEPTH_TEST);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glActiveTexture(GL_TEXTURE0);
}

// The benchmark's one TBench, started (TBench::Start(why)) on first use and kept for later runs; null, with the run
// skipped and the reason given, where it cannot start.
template <typename TBench> TBench* StartOnce(benchmark::State& state)
{
	static std::string why;
	static std::unique_ptr<TBench> bench = []
	{
		auto made = std::make_unique<TBench>();
		return made->Start(why) ? std::move(made) : nullptr;
	}();
	if (bench == nullptr)
		state.SkipWithError(("no OpenGL device: " + why).c_str());
	return bench.get();
}

} // namespace BenchGl
