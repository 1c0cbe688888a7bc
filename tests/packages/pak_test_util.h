// Packages for the package tests, written with our package writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "pak_writer.h"

namespace PakTest
{

using Bytes = std::vector<uint8_t>;

// The extension is hashed as given, so callers include the dot, as in ".qb". The name is hashed
// too, while dependency, owner and baseName must already be checksums.
inline Pak::SEntry Entry(const char* extension, const std::string& name, Bytes data, uint32_t dependency = 0,
                         uint32_t flags = 0, uint32_t owner = 0, uint32_t baseName = 0)
{
	Pak::SEntry entry;
	entry.type = Crc::GenerateChecksumValue(extension);
	entry.name = Crc::GenerateChecksumValue(name.c_str());
	entry.dependency = dependency;
	entry.flags = flags;
	entry.ownerContext = owner;
	entry.baseName = baseName;
	entry.data = std::move(data);
	return entry;
}

inline Bytes Whole(std::vector<Pak::SEntry> entries)
{
	Pak::CPakWriter writer;
	for (Pak::SEntry& entry : entries)
		writer.Add(std::move(entry));
	return writer.WriteWhole();
}

// Takes the entries by value, as Whole does, so that each one's bytes can be moved into the
// writer.
inline void Split(std::vector<Pak::SEntry> entries, Bytes* table, Bytes* body)
{
	Pak::CPakWriter writer;
	for (Pak::SEntry& entry : entries)
		writer.Add(std::move(entry));
	writer.WriteSplit(table, body);
}

// Overwrites four bytes that must already exist, highest first: 0x12345678 is stored as 12 34 56
// 78.
inline void PutBE(Bytes& bytes, size_t offset, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

} // namespace PakTest
