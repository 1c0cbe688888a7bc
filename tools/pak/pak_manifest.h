// Package manifests: the list of files a package holds, one entry per line.
//
//   # file                 extension  name            owner   base    dependency  flags
//   scripts/game/boot.qb   .qb        scripts\game\boot.qb  -  -      -           0
//   zones/z_a/sky.tex      .tex       z_a_sky         z_a     -       -           0
//
// Seven columns separated by blanks; '#' starts a comment. `file` is read relative to the manifest's folder ("-"
// stores an empty entry). `extension` is the entry's type (the dot is added when missing). `name`, `owner`,
// `base` and `dependency` are names (hashed into name checksums), "0x" followed by a checksum in hexadecimal, or
// "-" for 0. `flags` is a number (decimal or 0x hexadecimal); bit 0x00010000 is refused (kConvertedMark).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "pak_writer.h"

namespace Pak
{

// A name column: "-" is 0, "0x..." a checksum as written, anything else the name checksum of the text.
bool ParseNameColumn(std::string_view text, uint32_t* value);

// Adds the manifest's entries to the writer, in manifest order, reading each file. False with
// "<manifest>:<line>: <reason>" in `error` at the first bad line.
bool ReadManifest(std::string_view text, const std::filesystem::path& folder, const std::string& manifestName,
                  CPakWriter* writer, std::string* error);

} // namespace Pak
