// Script text loading: compiled streams (or arbitrary bytes posing as one) must define symbols or fail with a
// message, never read outside the stream or loop; what the build tool converts from them must be a valid image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "script_compiler.h"

namespace FuzzTarget_script_text
{

ZUB_FUZZ_TARGET(script_text)
{
	if (size == 0)
		return 0;
	const std::span<const uint8_t> rest(data + 1, size - 1);
	const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
	switch (data[0] % 3)
	{
	case 0:
	{
		// Raw bytes as a compiled stream.
		Script::CSymbolTable table;
		Script::CSymbolTable::CScope tableScope(table);
		Script::SScriptTextResult result;
		if (!Script::LoadScriptTextFromMemory("scripts\\fuzz.qb", rest, Script::SScriptTextOptions{}, &result) &&
		    result.message.empty())
			__builtin_trap();
		break;
	}
	case 1:
	{
		// Source text through the compiler and the loader.
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		if (!compiler.Compile(text, tokens))
			return 0;
		Script::CSymbolTable table;
		Script::CSymbolTable::CScope tableScope(table);
		Script::SScriptTextOptions options;
		options.strict = true;
		Script::SScriptTextResult result;
		if (!Script::LoadScriptTextFromMemory("scripts\\fuzz.qb", tokens, options, &result) && result.message.empty())
			__builtin_trap();
		break;
	}
	default:
	{
		// Source text through the build tool: every image it writes must link.
		std::vector<uint8_t> image;
		{
			Qbc::CScriptCompiler tool;
			if (!tool.AddFile("fuzz.q", "scripts\\fuzz.qb", text))
			{
				if (tool.GetErrors().empty())
					__builtin_trap();
				return 0;
			}
			image = Qbc::WriteImage(tool.GetFiles().front());
		}
		Script::CSymbolTable table;
		Script::CSymbolTable::CScope tableScope(table);
		Script::CQbLoader loader(table);
		Script::CQbLoader::CScope loaderScope(loader);
		if (loader.LoadFromBuffer(1, image) == nullptr)
			__builtin_trap();
		break;
	}
	}
	return 0;
}

} // namespace FuzzTarget_script_text
