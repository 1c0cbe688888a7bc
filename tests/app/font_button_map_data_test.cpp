// Our fonts' button map (data/scripts/game/fonts.q) read through the script globals as the program reads it when
// the first font is registered: one entry per symbol digit, each itself a symbol digit of the button font.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "render/scene/font_registry.h"

namespace FontButtonMapDataTests
{

namespace fs = std::filesystem;

TEST(FontButtonMapData, EveryDigitMapsToAButtonPicture)
{
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope{table};
	const fs::path file = fs::path(ZUB_SOURCE_DATA_DIR) / "scripts/game/fonts.q";
	std::ifstream in(file, std::ios::binary);
	ASSERT_TRUE(in) << file;
	std::stringstream text;
	text << in.rdbuf();
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	ASSERT_TRUE(compiler.Compile(text.str(), tokens, "fonts.q"))
	    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
	ASSERT_TRUE(Script::LoadScriptTextFromMemory("scripts\\game\\fonts.qb", tokens))
	    << Script::GetLastScriptTextError();

	const Script::CArray* array = Script::GetArray(Vyn::kFontButtonMapGlobal);
	ASSERT_NE(array, nullptr);
	EXPECT_EQ(array->GetSize(), Vyn::kFontSymbolCount);
	const std::vector<int8_t> map = Vyn::ButtonMapFromScriptArray(*array);
	ASSERT_EQ(map.size(), Vyn::kFontSymbolCount);
	for (size_t digit = 0; digit < map.size(); ++digit)
		EXPECT_GE(Vyn::SymbolDigit(static_cast<char16_t>(map[digit])), 0) << "digit " << digit;
	// Accept is the green fret; strum up is its arrow.
	EXPECT_EQ(map[0], '0');
	EXPECT_EQ(map[3], 'a');
}

} // namespace FontButtonMapDataTests
