// The configuration store "TalvoConfig.xml": key/value pairs of the user's
// settings in an XML document with root element r and one element s per key
// (attribute id = the key, text = the value), in the order the keys were
// first set.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Wyt
{

inline constexpr std::string_view kConfigFileName = "TalvoConfig.xml";
// Where a configuration file that does not parse (or is empty) is kept,
// beside the new one: path + ".bad", the newest; the ones kept before move
// up a place (".bad" to ".bad.1", ".bad.1" to ".bad.2" ... as far as the
// first free name), so at most kMaxKeptConfigFiles are kept, the newest
// ones: once ".bad.9" is taken the oldest, there, is dropped.
inline constexpr std::string_view kConfigBadSuffix = ".bad";
inline constexpr unsigned kMaxKeptConfigFiles = 10;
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
	// Removes the key's last element and the line feed Set put after it.
	void RemoveLast(std::string_view key);
	// The file text: the declaration of kNewConfigText, a line feed, the
	// document, a line feed; UTF-8 without a byte-order mark.
	std::string Serialize() const;

private:
	struct Xml;
	explicit CConfigDocument(std::unique_ptr<Xml> xml);
	std::unique_ptr<Xml> m_xml;
};

// The configuration file at a path. The first call reads and parses the
// file, once: the document is then kept, gets answer from it and each
// successful set writes it whole (temporary file, fsync, rename); no call
// reads the file again. A change that another program makes to the file
// meanwhile is not seen, and the next set replaces it. Not thread-safe: the
// library's lock serialises callers.
class CConfigFile
{
public:
	// Each line the store has for the user (what it did to a file, or why
	// it cannot use one), without a line break.
	using Report = std::function<void(std::string_view line)>;

	CConfigFile(std::string path, Report report);

	const std::string& Path() const { return m_path; }

	// The first call removes the temporaries that a save stopped halfway
	// left beside the file. A missing file is created with the new-file text
	// by the first call, reads included. A file that does not parse as a
	// configuration, or is empty, is moved aside (see kConfigBadSuffix) and
	// replaced by a new one, with a report naming both. A file that cannot be
	// read at all, or is larger than kMaxConfigFileBytes, is left alone and
	// reported once: gets find nothing and sets fail from then on.
	bool Get(std::string_view key, std::string& value);
	// Saves only when the document took the value; false when nothing was
	// saved, and then the kept document is as it was before the call, so it
	// never holds what the file does not.
	bool Set(std::string_view key, std::string_view value);

	// How many times the store has read the file (once at most).
	unsigned FileReads() const { return m_fileReads; }

private:
	CConfigDocument* Document();
	std::string KeepAside();
	void ReportOnce(const std::string& line);

	std::string m_path;
	Report m_report;
	std::unique_ptr<CConfigDocument> m_document;
	bool m_sweptTemporaries = false;
	bool m_reportedUnusable = false;
	unsigned m_fileReads = 0;
};

// Numbers as the store writes and reads them: general form with six
// significant digits; reading skips leading blanks and stops at the first
// character that cannot continue the number. False when the text does not
// begin with a number.
std::string FormatConfigNumber(double value);
bool ParseConfigNumber(std::string_view text, double& value);

} // namespace Wyt
