// The configuration store "TalvoConfig.xml": key/value pairs of the user's
// settings in an XML document with root element r and one element s per key
// (attribute id = the key, text = the value), in the order the keys were
// first set.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Wyt
{

inline constexpr std::string_view kConfigFileName = "TalvoConfig.xml";
// Where an unreadable configuration file is kept, beside the new one.
inline constexpr std::string_view kConfigBadSuffix = ".bad";
// The text of a new file.
inline constexpr std::string_view kNewConfigText = "<?xml version='1.0' encoding='utf-8'?>\n<r>\n</r>\n";
// A configuration file larger than this is not read (it is not ours).
inline constexpr std::size_t kMaxConfigFileBytes = 16u << 20;

// One parsed configuration document.
class CConfigDocument
{
public:
	// The document of a new file.
	static std::unique_ptr<CConfigDocument> New();
	// Parses file bytes (any encoding XML allows; UTF-8 without a declaration).
	// Null unless they are well-formed XML with exactly one top-level
	// element, named r.
	static std::unique_ptr<CConfigDocument> Parse(std::string_view bytes);

	~CConfigDocument();
	CConfigDocument(const CConfigDocument&) = delete;
	CConfigDocument& operator=(const CConfigDocument&) = delete;

	// True when the key has an element; value is the text of its first child
	// (empty when it has none). Keys are compared exactly, so any character,
	// a quote included, may stand in a key.
	bool Get(std::string_view key, std::string& value) const;
	// Stores the value under the key: the key's element gets the value as
	// its first child's text; a new key's element is appended to r, followed
	// by a line feed. False when the element's first child cannot hold text
	// (it is an element): the document is then unchanged.
	bool Set(std::string_view key, std::string_view value);
	// The file text: the declaration of kNewConfigText, a line feed, the
	// document, a line feed; UTF-8 without a byte-order mark.
	std::string Serialize() const;

private:
	struct Xml;
	explicit CConfigDocument(std::unique_ptr<Xml> xml);
	std::unique_ptr<Xml> m_xml;
};

// The configuration file at a path. Each call reads the file anew and each
// successful set writes it whole; nothing is cached. Not thread-safe: the
// library's lock serialises callers.
class CConfigFile
{
public:
	explicit CConfigFile(std::string path) : m_path(std::move(path)) {}

	// A missing file is created with the new-file text by the first call,
	// reads included. A file that does not parse as a configuration is kept
	// as path + ".bad" and replaced by a new one (an empty file is simply
	// replaced). A file that cannot be read at all is left alone: gets find
	// nothing and sets fail.
	bool Get(std::string_view key, std::string& value);
	// Saves only when the document took the value; false when nothing was
	// saved.
	bool Set(std::string_view key, std::string_view value);

private:
	std::unique_ptr<CConfigDocument> Load();

	std::string m_path;
};

// Numbers as the store writes and reads them: general form with six
// significant digits; reading skips leading blanks and stops at the first
// character that cannot continue the number. False when the text does not
// begin with a number.
std::string FormatConfigNumber(double value);
bool ParseConfigNumber(std::string_view text, double& value);

} // namespace Wyt
