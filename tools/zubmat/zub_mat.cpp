// zub-mat: builds our material library from a text description of its
// effects and the GLSL sources it names, and frames a GLSL source as the
// graphics device compiles it so that the build can check it.
//
//   zub-mat build <description> <library> [<copy>...]
//   zub-mat frame <device frame .glsl> <source .glsl> <out .glsl>
//
// The description, one statement a line ('#' starts a comment):
//   effect <name>                 a new effect; a name "0x" and eight hex
//                                 digits is its checksum as it stands
//   flags <number>                the effect's flag word (0x400: its meshes are water surfaces)
//   technique <name>              a new technique of the effect
//   pass <name>                   a new pass of the technique
//   vertex <file> / pixel <file>  the pass's shaders (GLSL beside the description)
//   global <name> vertex|pixel <first register> <count>
//                                 an engine constant block the pass binds
//   param <name> vertex|pixel <first register> <count> [<alias>]
//                                 a shader parameter the materials fill; a
//                                 name "0x" and eight hex digits is its
//                                 checksum as it stands
//   constant vertex|pixel <name> <register> <x> <y> <z> <w>
//                                 a register of four floats the pass sets itself
//   texture <sampler> <slot>      the material's texture slot on a sampler
//   renderstate <state> <value>   a render state the pass sets
//   sampler <sampler> <state> <value>
//   variant <1-4> vertex|pixel <file>
//                                 a shader the technique's pass variant draws
//                                 with instead of the first pass's
// Every pass variant of a technique draws with its first pass's shaders
// (unless a variant names its own) and sampler states and maps its textures. A shader's cost is its statement
// count (semicolons), at most 255; the pixel cost of variant 0 sorts the
// node lists. A shader line `#include "<file>"` takes in the text of a file
// beside it (shared lines of several shaders), in both commands.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/shader_blob.h"
#include "material_library_writer.h"
#include "tool_files.h"

namespace
{

struct SContext
{
	std::string folder;
	std::string file;
	int line = 0;
};

bool Fail(const SContext& context, const std::string& message)
{
	std::fprintf(stderr, "zub-mat: %s:%d: %s\n", context.file.c_str(), context.line, message.c_str());
	return false;
}

bool ReadText(const std::string& path, std::string& text)
{
	std::vector<uint8_t> bytes;
	if (!Tools::ReadWholeFile(path, bytes))
		return false;
	text.assign(bytes.begin(), bytes.end());
	return true;
}

bool Number(const std::string& word, uint32_t& value)
{
	if (word.empty())
		return false;
	char* end = nullptr;
	const unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
	if (*end != '\0' || parsed > 0xFFFFFFFFul)
		return false;
	value = static_cast<uint32_t>(parsed);
	return true;
}

bool Float(const std::string& word, float& value)
{
	if (word.empty())
		return false;
	char* end = nullptr;
	value = std::strtof(word.c_str(), &end);
	return *end == '\0';
}

// A GLSL source with each line `#include "<file>"` replaced by that file's text (a plain name beside the source; the
// included file includes nothing itself), so techniques share their common lines. The lines after an include keep
// their numbers in the compiler's messages. Empty error: expanded.
std::string ExpandIncludes(const std::string& folder, const std::string& source, std::string& out)
{
	constexpr std::string_view kInclude = "#include \"";
	out.clear();
	std::istringstream lines(source);
	int number = 0;
	for (std::string line; std::getline(lines, line);)
	{
		++number;
		if (!line.starts_with(kInclude))
		{
			out += line + "\n";
			continue;
		}
		const size_t close = line.find('"', kInclude.size());
		const std::string name =
		    close == std::string::npos ? "" : line.substr(kInclude.size(), close - kInclude.size());
		if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
			return "line " + std::to_string(number) + ": an include names a plain file name in quotes";
		std::string included;
		if (!ReadText(folder + "/" + name, included))
			return "line " + std::to_string(number) + ": cannot read the included \"" + name + "\"";
		if (included.find(kInclude) != std::string::npos)
			return "\"" + name + "\" includes another file";
		out += included;
		if (!included.empty() && included.back() != '\n')
			out += "\n";
		out += "#line " + std::to_string(number + 1) + "\n";
	}
	return {};
}

bool Shader(const SContext& context, const std::string& name, Host::ShaderStage stage, Tools::SMatShader& out)
{
	std::string text;
	if (!ReadText(context.folder + "/" + name, text))
		return Fail(context, "cannot read the shader \"" + name + "\"");
	std::string source;
	if (const std::string error = ExpandIncludes(context.folder, text, source); !error.empty())
		return Fail(context, "the shader \"" + name + "\", " + error);
	uint32_t statements = 0;
	for (const char c : source)
		statements += c == ';' ? 1 : 0;
	out.blob = Host::BuildShaderBlob(stage, source);
	out.cost = statements < 255 ? statements : 255;
	return true;
}

bool ParseDescription(const std::string& path, std::vector<Tools::SMatEffect>& effects)
{
	SContext context;
	context.file = path;
	const size_t slash = path.find_last_of('/');
	context.folder = slash == std::string::npos ? "." : path.substr(0, slash);
	std::string text;
	if (!ReadText(path, text))
		return Fail(context, "cannot read the description");
	std::istringstream lines(text);
	std::string line;
	Tools::SMatTechnique* technique = nullptr;
	Tools::SMatPass* pass = nullptr;
	while (std::getline(lines, line))
	{
		++context.line;
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		std::vector<std::string> w;
		for (std::string word; words >> word;)
			w.push_back(word);
		if (w.empty())
			continue;
		const std::string& verb = w[0];
		if (verb == "effect" && w.size() == 2)
		{
			effects.push_back({});
			effects.back().name = w[1];
			technique = nullptr;
			pass = nullptr;
		}
		else if (verb == "flags" && w.size() == 2 && !effects.empty())
		{
			if (!Number(w[1], effects.back().flags))
				return Fail(context, "an effect's flags are a number");
		}
		else if (verb == "technique" && w.size() == 2 && !effects.empty())
		{
			effects.back().techniques.push_back({});
			technique = &effects.back().techniques.back();
			technique->name = w[1];
			pass = nullptr;
		}
		else if (verb == "pass" && w.size() == 2 && technique != nullptr)
		{
			technique->passes.push_back({});
			pass = &technique->passes.back();
			pass->name = w[1];
		}
		else if ((verb == "vertex" || verb == "pixel") && w.size() == 2 && pass != nullptr)
		{
			const bool vertex = verb == "vertex";
			if (!Shader(context, w[1], vertex ? Host::ShaderStage::Vertex : Host::ShaderStage::Pixel,
			            vertex ? pass->vertexShader : pass->pixelShader))
				return false;
		}
		else if ((verb == "global" || verb == "param") && (w.size() == 5 || (verb == "param" && w.size() == 6)) &&
		         pass != nullptr)
		{
			Tools::SMatShaderParam param;
			param.name = w[1];
			if (w[2] != "vertex" && w[2] != "pixel")
				return Fail(context, "a parameter is \"vertex\" or \"pixel\"");
			param.flags = w[2] == "vertex" ? 1 : 2;
			if (!Number(w[3], param.firstRegister) || !Number(w[4], param.registerCount))
				return Fail(context, "a parameter's register and count are numbers");
			if (w.size() == 6)
				param.alias = w[5];
			(verb == "global" ? pass->globalParams : pass->shaderParams).push_back(param);
		}
		else if (verb == "constant" && w.size() == 8 && pass != nullptr)
		{
			Tools::SMatConstantValue constant;
			constant.name = w[2];
			if (w[1] != "vertex" && w[1] != "pixel")
				return Fail(context, "a constant is \"vertex\" or \"pixel\"");
			if (!Number(w[3], constant.firstRegister))
				return Fail(context, "a constant's register is a number");
			constant.data.resize(4);
			for (size_t i = 0; i < 4; ++i)
			{
				if (!Float(w[4 + i], constant.data[i]))
					return Fail(context, "a constant's four values are numbers");
			}
			(w[1] == "vertex" ? pass->vertexConstants : pass->pixelConstants).push_back(constant);
		}
		else if (verb == "texture" && w.size() == 3 && technique != nullptr)
		{
			Tools::SMatConstantMap map;
			uint32_t sampler = 0;
			if (!Number(w[1], sampler) || !Number(w[2], map.offsetOrSlot))
				return Fail(context, "a texture's sampler and slot are numbers");
			map.registerOrSampler = sampler;
			for (Tools::SMatVariant& variant : technique->variants)
				variant.pixelTextureMap.push_back(map);
		}
		else if (verb == "variant" && w.size() == 4 && technique != nullptr)
		{
			uint32_t index = 0;
			if (!Number(w[1], index) || index == 0 || index >= technique->variants.size())
				return Fail(context, "a variant is a number from 1 to 4");
			if (w[2] != "vertex" && w[2] != "pixel")
				return Fail(context, "a variant's shader is \"vertex\" or \"pixel\"");
			const bool vertex = w[2] == "vertex";
			if (!Shader(context, w[3], vertex ? Host::ShaderStage::Vertex : Host::ShaderStage::Pixel,
			            vertex ? technique->variantVertexShaders[index] : technique->variantPixelShaders[index]))
				return false;
		}
		else if (verb == "renderstate" && w.size() == 3 && pass != nullptr)
		{
			Tools::SMatRenderState state{};
			if (!Number(w[1], state[0]) || !Number(w[2], state[1]))
				return Fail(context, "a render state and its value are numbers");
			pass->renderStates.push_back(state);
		}
		else if (verb == "sampler" && w.size() == 4 && pass != nullptr)
		{
			Tools::SMatSamplerState state{};
			if (!Number(w[1], state[0]) || !Number(w[2], state[1]) || !Number(w[3], state[2]))
				return Fail(context, "a sampler, its state and the value are numbers");
			pass->samplerStates.push_back(state);
		}
		else
			return Fail(context, "cannot read \"" + line + "\"");
	}
	for (Tools::SMatEffect& effect : effects)
	{
		for (Tools::SMatTechnique& each : effect.techniques)
		{
			if (each.passes.empty())
				return Fail(context, "technique \"" + each.name + "\" of \"" + effect.name + "\" has no pass");
			for (size_t v = 0; v < each.variants.size(); ++v)
			{
				Tools::SMatVariant& variant = each.variants[v];
				const Tools::SMatShader& vertex = each.variantVertexShaders[v];
				const Tools::SMatShader& pixel = each.variantPixelShaders[v];
				variant.vertexShader = vertex.blob.empty() ? each.passes.front().vertexShader : vertex;
				variant.pixelShader = pixel.blob.empty() ? each.passes.front().pixelShader : pixel;
				variant.samplerStates = each.passes.front().samplerStates;
			}
		}
	}
	return true;
}

int Build(int argc, char** argv)
{
	std::vector<Tools::SMatEffect> effects;
	if (!ParseDescription(argv[2], effects))
		return 1;
	const std::vector<uint8_t> file = Tools::WriteMaterialLibrary(effects);
	for (int i = 3; i < argc; ++i)
	{
		if (!Tools::WriteWholeFile(argv[i], file))
		{
			std::fprintf(stderr, "zub-mat: cannot write %s\n", argv[i]);
			return 1;
		}
	}
	return 0;
}

// The device's frame with the source where its blob markers are, as the
// OpenGL device puts them together (vertex frames get the attribute macros).
int Frame(char** argv)
{
	const std::string framePath = argv[2];
	std::string frame;
	std::string source;
	if (!ReadText(framePath, frame) || !ReadText(argv[3], source))
	{
		std::fprintf(stderr, "zub-mat: cannot read %s or %s\n", argv[2], argv[3]);
		return 1;
	}
	const std::string sourcePath = argv[3];
	const size_t slash = sourcePath.rfind('/');
	std::string expanded;
	if (const std::string error =
	        ExpandIncludes(slash == std::string::npos ? "." : sourcePath.substr(0, slash), source, expanded);
	    !error.empty())
	{
		std::fprintf(stderr, "zub-mat: %s: %s\n", argv[3], error.c_str());
		return 1;
	}
	source = expanded;
	const size_t begin = frame.find("// ZUB_BLOB_BEGIN");
	const size_t end = frame.find("// ZUB_BLOB_END");
	if (begin == std::string::npos || end == std::string::npos || end < begin)
	{
		std::fprintf(stderr, "zub-mat: %s has no blob markers\n", argv[2]);
		return 1;
	}
	const size_t after = frame.find('\n', end);
	std::string framed = frame.substr(0, begin);
	if (framePath.find(".vert.") != std::string::npos)
	{
		for (const Host::AttributeBinding& binding : Host::kAttributeBindings)
			framed += "#define " + std::string(binding.macro) + " " + std::to_string(binding.location) + "\n";
	}
	framed += "#define main zub_main\n#line 1\n" + source + "\n#undef main\n";
	if (after != std::string::npos)
		framed += frame.substr(after + 1);
	if (!Tools::WriteWholeFile(argv[4], std::vector<uint8_t>(framed.begin(), framed.end())))
	{
		std::fprintf(stderr, "zub-mat: cannot write %s\n", argv[4]);
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	const std::string command = argc > 1 ? argv[1] : "";
	if (command == "build" && argc >= 4)
		return Build(argc, argv);
	if (command == "frame" && argc == 5)
		return Frame(argv);
	std::fprintf(stderr, "usage: zub-mat build <description> <library> [<copy>...]\n"
	                     "       zub-mat frame <device frame .glsl> <source .glsl> <out .glsl>\n");
	return 2;
}
