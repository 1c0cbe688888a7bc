// The string store over pugixml.
#include <pugixml.hpp>

#include <vector>

#include "string_store.h"

namespace Wyt
{

struct CStringStore::Document
{
	pugi::xml_document xml;
};

CStringStore::CStringStore(std::unique_ptr<Document> document) : m_document(std::move(document)) {}

CStringStore::~CStringStore() = default;

std::unique_ptr<CStringStore> CStringStore::Open(std::span<const unsigned char> bytes)
{
	static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
	if (bytes.size() >= 3 && bytes[0] == kBom[0] && bytes[1] == kBom[1] && bytes[2] == kBom[2])
		bytes = bytes.subspan(3);

	auto document = std::make_unique<Document>();
	const pugi::xml_parse_result result =
	    document->xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
	if (!result)
		return nullptr;
	if (std::string_view(document->xml.document_element().name()) != "r")
		return nullptr;
	return std::unique_ptr<CStringStore>(new CStringStore(std::move(document)));
}

namespace
{

// First element s with the id below `parent` along the element path, in
// document order: every element of a path segment's name is searched, as a
// location path /r/<segments>/s[@id="..."] would.
pugi::xml_node FindString(pugi::xml_node parent, std::span<const std::string_view> path, std::string_view id)
{
	if (path.empty())
	{
		for (pugi::xml_node node : parent.children("s"))
		{
			const pugi::xml_attribute attribute = node.attribute("id");
			if (attribute && id == attribute.value())
				return node;
		}
		return {};
	}
	const std::string segment(path.front());
	for (pugi::xml_node child : parent.children(segment.c_str()))
	{
		if (pugi::xml_node found = FindString(child, path.subspan(1), id))
			return found;
	}
	return {};
}

} // namespace

bool CStringStore::Lookup(std::string_view id, std::string& out, std::string_view language) const
{
	out.clear();
	const pugi::xml_node root = m_document->xml.document_element();

	// A five-character code "xx_yy" names the country element yy inside the
	// language element xx; any other code names one language element.
	std::vector<std::string_view> path;
	if (language.size() == 5 && language[2] == '_')
		path = {language.substr(0, 2), language.substr(3, 2)};
	else if (!language.empty())
		path = {language};

	while (true)
	{
		if (pugi::xml_node found = FindString(root, path, id))
		{
			out = found.first_child().value();
			return true;
		}
		if (path.empty())
			return false;
		path.pop_back();
	}
}

} // namespace Wyt
