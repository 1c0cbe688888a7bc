// The fuzz targets' committed seeds checked against what our writers make: a seed file must hold exactly the bytes
// given; with ZUB_WRITE_SEEDS=1 in the environment the file is written anew first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestSupport
{

inline void ExpectSeedFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
	SCOPED_TRACE(name);
	const std::string path = folder + "/" + name;
	if (std::getenv("ZUB_WRITE_SEEDS") != nullptr)
	{
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	EXPECT_EQ(committed, bytes) << path << " is not what the writer makes (ZUB_WRITE_SEEDS=1 writes it anew)";
}

} // namespace TestSupport
