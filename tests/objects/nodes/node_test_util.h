// A world for the node-array tests: the script library's world with a packed-script loader, a node-array manager and
// a node-array parser with its own node-flag table, handed to each other and, as the world's object managers, to what
// the tests make (scripts, node commands, objects); and node arrays compiled from script source by our script build
// step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "lib_fixture.h"
#include "objects/model/object_managers.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"
#include "script_compiler.h"

namespace NodeTest
{

using ScriptTest::Name;

class CNodeWorld : public LibTest::CLibWorld
{
public:
	CNodeWorld()
	{
		nodes.UseParser(&parser);
		parser.UseNodeArrays(&nodes);
	}
	~CNodeWorld()
	{
		for (const void* image : images)
			Script::UnloadQB(image);
	}

	// Compiles `source` as the script file `file` with our build step and links its image.
	void LoadCompiled(std::string_view source, std::string_view file = "levels\\z_t\\z_t.qb")
	{
		std::vector<uint8_t> image;
		{
			Qbc::CScriptCompiler compiler;
			ASSERT_TRUE(compiler.AddFile("level.q", file, source))
			    << (compiler.GetErrors().empty() ? std::string() : compiler.GetErrors()[0]);
			image = Qbc::WriteImage(compiler.GetFiles().at(0));
		}
		images.push_back(storage.emplace_back(std::move(image)).data());
		ASSERT_TRUE(Script::LoadQBFromBuffer(Name(std::string(file).c_str()), storage.back(), 0));
	}

	Script::CQbLoader loader{table};
	NodeAr::CNodeArrayManager nodes;
	NodeAr::CNodeArrayManager* manager = &nodes;
	NodeAr::CNodeArrayParser parser;
	NodeAr::CNodeFlags& flags = parser.Flags();
	// The managers objects made for the world's tests reach.
	Obj::SObjectManagers managers{.nodeArrays = &nodes, .nodeParser = &parser};
	std::vector<std::vector<uint8_t>> storage;
	std::vector<const void*> images;
	// Declared last: the loader is current from the constructor's body on and stops being so before the other
	// members go.
	Script::CQbLoader::CScope loaderScope{loader};
};

inline uint32_t NodeName(const Script::CStruct* node)
{
	uint32_t name = 0;
	if (node != nullptr)
		node->GetChecksum(Name("name"), &name);
	return name;
}

// Script source of an array of `count` nodes named <prefix>0, <prefix>1, ... (class GameObject).
inline std::string NodeArraySource(const char* array, const char* prefix, int count, const char* extra = "")
{
	std::string source = std::string(array) + " = [\n";
	for (int i = 0; i < count; ++i)
		source += "  { name = " + std::string(prefix) + std::to_string(i) + " class = GameObject " + extra + " }\n";
	return source + "]\n";
}

} // namespace NodeTest
