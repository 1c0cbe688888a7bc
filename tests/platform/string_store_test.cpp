/*
 * Opens string stores from small XML literals and from the embedded document, then checks what
 * Lookup finds in them. Bytes turns a literal into the byte span that Open takes, Open gives a
 * store or null, and Lookup reports success and fills the value for an id and a language. The
 * small documents settle the rules, such as fallback and which text counts, while the embedded
 * tests pin down actual texts. Tests that call Lookup assert first that the store isn't null.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform.h"
#include "string_store.h"

namespace StringStoreTests
{

// A view without a copy: the text must outlive the span. The string literals used here last for
// the whole program.
std::span<const unsigned char> Bytes(std::string_view text)
{
	return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// ASSERT_NE returns without a value and so can't be used in a function with a result. A null store
// is therefore reported here and still returned, and callers assert again before using it.
std::unique_ptr<Wyt::CStringStore> Embedded()
{
	auto store = Wyt::CStringStore::Open(Wyt::EmbeddedStrings());
	EXPECT_NE(store, nullptr);
	return store;
}

// "Where" exists at all three levels, "Both" only at the root and "Other" only under fr. The empty
// gb element is a country that exists but holds no ids.
constexpr std::string_view kSmallDocument = R"(<r>
	<s id="Where">root</s>
	<s id="Both">root both</s>
	<en>
		<s id="Where">en</s>
		<us><s id="Where">en/us</s></us>
		<gb/>
	</en>
	<fr><s id="Other">fr</s></fr>
</r>)";

TEST(StringStore, FallsBackFromCountryToLanguageToRoot)
{
	const auto store = Wyt::CStringStore::Open(Bytes(kSmallDocument));
	ASSERT_NE(store, nullptr);
	struct Case
	{
		const char* language;
		const char* id;
		const char* expected;
	};
	// For en_gb, gb has no "Where", so the search moves up to en and gives "en". For fr_ca there
	// is no ca element, and fr answers. Unknown and empty languages end at the root.
	const Case cases[] = {
	    {"en_us", "Where", "en/us"},    {"en_gb", "Where", "en"},   {"en", "Where", "en"},
	    {"en_us", "Both", "root both"}, {"fr", "Where", "root"},    {"", "Where", "root"},
	    {"de", "Where", "root"},        {"xx_yy", "Where", "root"}, {"fr_ca", "Other", "fr"},
	};
	for (const Case& c : cases)
	{
		// The old text shows that Lookup overwrites the value. The failed lookup further down must
		// clear it as well.
		std::string value = "stale";
		EXPECT_TRUE(store->Lookup(c.id, value, c.language)) << c.language << " " << c.id;
		EXPECT_EQ(value, c.expected) << c.language << " " << c.id;
	}
	std::string value = "stale";
	EXPECT_FALSE(store->Lookup("Other", value, "")) << "a language-only id is not found at the root";
	EXPECT_EQ(value, "");
}

TEST(StringStore, ValueIsTheFirstChildsText)
{
	const auto store = Wyt::CStringStore::Open(Bytes(R"(<r>
		<s id="Empty"/>
		<s id="Element"><b>bold</b>tail</s>
		<s id="Cdata"><![CDATA[a<b]]></s>
		<s id="Escaped">a&amp;b&#10;c</s>
		<s id="Twice">first</s><s id="Twice">second</s>
	</r>)"));
	ASSERT_NE(store, nullptr);
	struct Case
	{
		const char* id;
		const char* expected;
	};
	// "Element" is empty because its first child is the b element; the "tail" after it doesn't
	// count. CDATA counts as text, entities are decoded, and of two equal ids the first in the
	// document wins.
	const Case cases[] = {
	    {"Empty", ""}, {"Element", ""}, {"Cdata", "a<b"}, {"Escaped", "a&b\nc"}, {"Twice", "first"},
	};
	for (const Case& c : cases)
	{
		std::string value;
		EXPECT_TRUE(store->Lookup(c.id, value, "")) << c.id;
		EXPECT_EQ(value, c.expected) << c.id;
	}
}

TEST(StringStore, IdsAreMatchedLiterallyNotAsQueries)
{
	const auto store = Wyt::CStringStore::Open(Bytes(R"(<r><s id="Title">T</s><s id='q"'>quote</s></r>)"));
	ASSERT_NE(store, nullptr);
	std::string value;
	// Pasted into an XPath query, this id would close the quote and go on to select "Title".
	// Compared as plain text, it matches nothing.
	EXPECT_FALSE(store->Lookup(R"(x"]|//s[@id="Title)", value, ""));
	EXPECT_EQ(value, "");
	EXPECT_TRUE(store->Lookup("Title", value, "../..")) << "an unknown language is the root";
	EXPECT_EQ(value, "T");
	// A double quote in an id is an ordinary character and must be found.
	EXPECT_TRUE(store->Lookup("q\"", value, ""));
	EXPECT_EQ(value, "quote");
}

TEST(StringStore, RefusesDocumentsThatAreNotStores)
{
	// In order: empty input, text that isn't XML, an unclosed element, well-formed XML whose root
	// isn't r, and a byte-order mark with nothing after it.
	const char* documents[] = {
	    "", "not xml", "<r><s id=\"a\">unclosed</r>", "<root><s id=\"a\">b</s></root>", "\xEF\xBB\xBF",
	};
	for (const char* document : documents)
		EXPECT_EQ(Wyt::CStringStore::Open(Bytes(document)), nullptr) << document;

	EXPECT_NE(Wyt::CStringStore::Open(Bytes("\xEF\xBB\xBF<r/>")), nullptr) << "with a byte-order mark";
	EXPECT_NE(Wyt::CStringStore::Open(Bytes("<r/>")), nullptr) << "without one";
}

TEST(StringStore, EmbeddedDocumentRootValues)
{
	const auto store = Embedded();
	ASSERT_NE(store, nullptr);
	struct Case
	{
		const char* id;
		const char* expected;
	};
	// GameArgs is present but empty, so its lookup succeeds; NoSuchId below fails. Callers can
	// tell the two apart only by the return value.
	const Case cases[] = {
	    {"Title", "Tonalux III"},
	    {"Languages", "en fr it de es"},
	    {"WindowsVersion", "5 1 2"},
	    {"OneInstance", "True"},
	    {"DriveFreeSpaceMB", "10"},
	    {"GameArgs", ""},
	    {"LangId", "0x0"},
	    {"ErrorNone", "No error."},
	    {"ErrorInstall", "The game is not properly installed."},
	    {"ErrorFileSystem", "There was a problem finding or creating one of the game's standard folders.\n"
	                        "Please contact Talvo customer support."},
	    {"MsgLaunchGame", "Do you want to play the game now?"},
	    {"DIK ^", "Backslash"},
	    {"DIK SHIFT", "L Shift"},
	};
	for (const Case& c : cases)
	{
		std::string value;
		EXPECT_TRUE(store->Lookup(c.id, value, "")) << c.id;
		EXPECT_EQ(value, c.expected) << c.id;
	}
	std::string value;
	EXPECT_FALSE(store->Lookup("NoSuchId", value, ""));

	ASSERT_TRUE(store->Lookup("LocalTitle", value, ""));
	EXPECT_EQ(value.rfind("Tonalux III: ", 0), 0u) << value;
}

TEST(StringStore, EmbeddedDocumentLanguages)
{
	const auto store = Embedded();
	ASSERT_NE(store, nullptr);
	std::string root;
	std::string value;
	ASSERT_TRUE(store->Lookup("ErrorInstall", root, ""));

	EXPECT_TRUE(store->Lookup("ErrorInstall", value, "en"));
	EXPECT_EQ(value, root) << "en holds only LangId";
	EXPECT_TRUE(store->Lookup("ErrorInstall", value, "en_us"));
	EXPECT_EQ(value, root);

	for (const char* language : {"fr", "it", "de", "es"})
	{
		EXPECT_TRUE(store->Lookup("ErrorInstall", value, language));
		EXPECT_NE(value, root) << language << " has its own text";
		EXPECT_TRUE(store->Lookup("Title", value, language));
		EXPECT_EQ(value, "Tonalux III") << language;
	}

	// The values are compared as text, so "0x9" must be spelled just so. They are Windows primary
	// language numbers in hexadecimal.
	const std::pair<const char*, const char*> langIds[] = {
	    {"en", "0x9"}, {"fr", "0xc"},  {"it", "0x10"}, {"de", "0x7"},
	    {"es", "0xa"}, {"ru", "0x19"}, {"cs", "0x5"},  {"pl", "0x15"},
	};
	for (const auto& [language, langId] : langIds)
	{
		EXPECT_TRUE(store->Lookup("LangId", value, language));
		EXPECT_EQ(value, langId) << language;
	}

	// Every error text exists in every language; ru, cs and pl carry the
	// English texts.
	for (int error = 0; error <= 12; ++error)
	{
		// A null id marks a number in this range without a text of its own, and it is skipped.
		const char* id = Wyt::ErrorStringId(error);
		if (!id)
			continue;
		ASSERT_TRUE(store->Lookup(id, root, "")) << id;
		for (const char* language : {"fr", "it", "de", "es", "ru", "cs", "pl"})
		{
			EXPECT_TRUE(store->Lookup(id, value, language)) << id << " " << language;
			EXPECT_FALSE(value.empty()) << id << " " << language;
		}
		for (const char* language : {"ru", "cs", "pl"})
		{
			store->Lookup(id, value, language);
			EXPECT_EQ(value, root) << id << " " << language;
		}
	}
}

TEST(StringStore, EmbeddedKeyNameOverrides)
{
	const auto store = Embedded();
	ASSERT_NE(store, nullptr);
	struct Case
	{
		const char* language;
		const char* id;
		bool inLanguage; // false: only the root value applies
	};
	const Case cases[] = {
	    {"fr", "DIK x002A", true},
	    {"fr", "DIK ;", true},
	    {"it", "DIK '", true},
	    {"de", "DIK UMSCHALT RECHTS", true},
	    {"de", "DIK 7 (ZEHNERTASTATUR)", true},
	    {"es", "DIK x0052", true},
	    {"es", "DIK x00ED", true},
	    {"it", "DIK x002A", false},
	};
	for (const Case& c : cases)
	{
		std::string inLanguage;
		std::string atRoot;
		// Where the language has no entry of its own, both lookups must agree in result and value.
		// This holds whether the root has the id or not, so the case doesn't depend on the root's
		// contents.
		const bool found = store->Lookup(c.id, inLanguage, c.language);
		const bool foundAtRoot = store->Lookup(c.id, atRoot, "");
		if (c.inLanguage)
		{
			EXPECT_TRUE(found) << c.language << " " << c.id;
			EXPECT_FALSE(inLanguage.empty()) << c.language << " " << c.id;
		}
		else
		{
			EXPECT_EQ(found, foundAtRoot) << c.language << " " << c.id;
			EXPECT_EQ(inLanguage, atRoot) << c.language << " " << c.id;
		}
	}
}

} // namespace StringStoreTests
