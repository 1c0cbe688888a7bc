#include <cstddef>

#include "string_store.h"

namespace Wyt
{

// Defined in the source that the build generates from data/strings.xml.
extern const unsigned char kStringsXml[];
extern const std::size_t kStringsXmlSize;

std::span<const unsigned char> EmbeddedStrings() { return {kStringsXml, kStringsXmlSize}; }

} // namespace Wyt
