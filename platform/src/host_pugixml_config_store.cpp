// The configuration document over pugixml.
#include <pugixml.hpp>

#include <sstream>

#include "config_store.h"

namespace Wyt
{

struct CConfigDocument::Xml
{
	pugi::xml_document document;
	pugi::xml_node root;
};

namespace
{

// Whitespace-only text is kept, so the line feeds the store writes after
// each element survive a read and the next save; comments, processing
// instructions and a document type a user put there survive too. The
// declaration is not kept: the store always writes its own.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

pugi::xml_node FindKey(pugi::xml_node root, std::string_view key)
{
	for (pugi::xml_node node : root.children("s"))
	{
		const pugi::xml_attribute id = node.attribute("id");
		if (id && key == id.value())
			return node;
	}
	return {};
}

} // namespace

CConfigDocument::CConfigDocument(std::unique_ptr<Xml> xml) : m_xml(std::move(xml)) {}

CConfigDocument::~CConfigDocument() = default;

std::unique_ptr<CConfigDocument> CConfigDocument::New()
{
	auto document = Parse(kNewConfigText);
	return document;
}

std::unique_ptr<CConfigDocument> CConfigDocument::Parse(std::string_view bytes)
{
	auto xml = std::make_unique<Xml>();
	if (!xml->document.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto))
		return nullptr;
	// pugixml accepts several top-level elements and text beside them; a
	// configuration has exactly one element r and nothing but markup around.
	for (pugi::xml_node node : xml->document.children())
	{
		switch (node.type())
		{
		case pugi::node_element:
			if (xml->root || std::string_view(node.name()) != "r")
				return nullptr;
			xml->root = node;
			break;
		case pugi::node_comment:
		case pugi::node_pi:
		case pugi::node_doctype:
			break;
		default:
			return nullptr;
		}
	}
	if (!xml->root)
		return nullptr;
	return std::unique_ptr<CConfigDocument>(new CConfigDocument(std::move(xml)));
}

bool CConfigDocument::Get(std::string_view key, std::string& value) const
{
	value.clear();
	const pugi::xml_node node = FindKey(m_xml->root, key);
	if (!node)
		return false;
	value = node.first_child().value();
	return true;
}

bool CConfigDocument::Set(std::string_view key, std::string_view value)
{
	const std::string valueText(value);
	pugi::xml_node node = FindKey(m_xml->root, key);
	if (node)
	{
		// The value goes into the first child, which must be able to hold
		// text; the document is left as it was otherwise.
		// An empty value is no child at all, as the file writes it.
		pugi::xml_node first = node.first_child();
		if (!first)
			return valueText.empty() || node.append_child(pugi::node_pcdata).set_value(valueText.c_str());
		const pugi::xml_node_type type = first.type();
		if (type != pugi::node_pcdata && type != pugi::node_cdata)
			return false;
		if (valueText.empty() && first == node.last_child())
			return node.remove_child(first);
		return first.set_value(valueText.c_str());
	}
	// A new key that cannot be written whole leaves nothing of it behind.
	const std::string keyText(key);
	node = m_xml->root.append_child("s");
	if (!node)
		return false;
	pugi::xml_node text;
	if (!node.append_attribute("id").set_value(keyText.c_str()) ||
	    !node.append_child(pugi::node_pcdata).set_value(valueText.c_str()) ||
	    !(text = m_xml->root.append_child(pugi::node_pcdata)) || !text.set_value("\n"))
	{
		if (text)
			m_xml->root.remove_child(text);
		m_xml->root.remove_child(node);
		return false;
	}
	return true;
}

void CConfigDocument::RemoveLast(std::string_view key)
{
	pugi::xml_node last;
	for (pugi::xml_node node : m_xml->root.children("s"))
	{
		const pugi::xml_attribute id = node.attribute("id");
		if (id && key == id.value())
			last = node;
	}
	if (!last)
		return;
	const pugi::xml_node after = last.next_sibling();
	if (after && after.type() == pugi::node_pcdata && std::string_view(after.value()) == "\n")
		m_xml->root.remove_child(after);
	m_xml->root.remove_child(last);
}

std::string CConfigDocument::Serialize() const
{
	std::ostringstream text;
	text << kNewConfigText.substr(0, kNewConfigText.find('\n') + 1);
	m_xml->document.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
	text << '\n';
	return text.str();
}

} // namespace Wyt
