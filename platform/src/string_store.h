// The localized string store: an XML document with root element r whose
// strings are elements s with an attribute id, directly under r (root
// strings), under a language element (en, fr, ...) or under a country element
// inside a language element (en/us). Lookups fall back country -> language ->
// root.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Wyt
{

class CStringStore
{
public:
	// Parses a store document (UTF-8, an optional byte-order mark first).
	// Null when the bytes are not well-formed XML with the root element r.
	static std::unique_ptr<CStringStore> Open(std::span<const unsigned char> bytes);

	~CStringStore();
	CStringStore(const CStringStore&) = delete;
	CStringStore& operator=(const CStringStore&) = delete;

	// Looks the id up for the language ("" = root only; "fr" = language;
	// "en_us" = country inside language). True when found; out holds the
	// value, which is the text of the element's first child (empty when the
	// element has none). out is emptied when the id is not found.
	bool Lookup(std::string_view id, std::string& out, std::string_view language) const;

private:
	struct Document;
	explicit CStringStore(std::unique_ptr<Document> document);
	std::unique_ptr<Document> m_document;
};

// The string document built into the library.
std::span<const unsigned char> EmbeddedStrings();

} // namespace Wyt
