// Our script files of data/scripts/game, compiled as the build compiles them and linked into a world's symbol
// table, globals and scripts alike.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "script_compiler.h"

namespace GameTest
{

// Compiles each script from its source text in memory, loads the image under the checksum of its
// game path, and unloads every stored image on destruction.
class COurScripts
{
public:
	explicit COurScripts(Script::CSymbolTable& table) : m_loader(table) {}
	~COurScripts()
	{
		for (const std::vector<uint8_t>& image : m_images)
			Script::UnloadQB(image.data());
	}

	void Add(const std::string& file)
	{
		// A file that can't be opened leaves the text empty, so the assertion below reports it by
		// name. It returns from Add only; the caller goes on.
		std::ifstream in(std::string(ZUB_SOURCE_DATA_DIR "/scripts/game/") + file + ".q");
		std::stringstream text;
		text << in.rdbuf();
		ASSERT_FALSE(text.str().empty()) << file;
		const std::string name = "scripts\\game\\" + file + ".qb";
		Qbc::CScriptCompiler compiler;
		ASSERT_TRUE(compiler.AddFile(file + ".q", name, text.str()))
		    << (compiler.GetErrors().empty() ? std::string() : compiler.GetErrors()[0]);
		// Stored before loading, so the loader reads the very buffer whose address the destructor
		// hands to UnloadQB.
		m_images.push_back(Qbc::WriteImage(compiler.GetFiles().at(0)));
		ASSERT_TRUE(Script::LoadQBFromBuffer(Crc::GenerateChecksumValue(name.c_str()), m_images.back(), 0));
	}

private:
	Script::CQbLoader m_loader;
	Script::CQbLoader::CScope m_scope{m_loader};
	std::list<std::vector<uint8_t>> m_images;
};

} // namespace GameTest
