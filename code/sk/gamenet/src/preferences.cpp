// The network preferences: records by name, their encoding, and their copies in the configuration store.
#include "sk/gamenet/preferences.h"

#include <cstdio>
#include <vector>

#include "core/hex.h"
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct_encoding.h"

namespace Prefs
{
namespace PreferencesDetail
{
namespace
{

// Keeps named preference records in one script structure, m_prefs, and copies them to and from a
// byte buffer or a text store. Defaults have to be loaded before stored copies or single values,
// because LoadStored, SetPreference and SetPreferenceArray change only entries that already exist.
// In the store each record has its own key, made from its name's checksum, and its encoded bytes
// are written as hex text. LoadStored and Store must therefore agree on both the key and the text
// form.
std::string StoreKey(uint32_t name)
{
	char key[32];
	std::snprintf(key, sizeof key, "Network.Pref.%08x", name);
	return key;
}

// The high half of each byte comes first, as FromHex expects: 0x3f becomes "3f".
std::string ToHex(const uint8_t* data, size_t size)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string text;
	text.reserve(size * 2);
	for (size_t i = 0; i < size; ++i)
	{
		text.push_back(kDigits[data[i] >> 4]);
		text.push_back(kDigits[data[i] & 15]);
	}
	return text;
}

// Fails on an odd length or a character that is not a hex digit; after a bad digit, out still
// holds the bytes read before it. Empty text succeeds with no bytes, which is why LoadStored also
// tests for an empty result.
bool FromHex(const std::string& text, std::vector<uint8_t>& out)
{
	if (text.size() % 2 != 0)
		return false;
	out.clear();
	for (size_t i = 0; i < text.size(); i += 2)
	{
		const int high = Text::HexNibble(text[i]);
		const int low = Text::HexNibble(text[i + 1]);
		if (high < 0 || low < 0)
			return false;
		out.push_back(static_cast<uint8_t>(high << 4 | low));
	}
	return true;
}

} // namespace
} // namespace PreferencesDetail

// Gives the record held in m_prefs, not a copy: SetPreference and RemovePreferenceMember change
// the preferences through this pointer. Null if there is no such record.
Script::CStruct* Preferences::GetPreference(uint32_t name) const
{
	Script::CStruct* record = nullptr;
	return m_prefs.GetStructure(name, &record) ? record : nullptr;
}

// Merges the values into an existing record and creates none for an unknown name. Null values
// change nothing but still answer true if the record exists.
bool Preferences::SetPreference(uint32_t name, const Script::CStruct* values)
{
	Script::CStruct* record = GetPreference(name);
	if (record == nullptr)
		return false;
	if (values != nullptr)
		record->AppendStructure(values);
	return true;
}

// Answers true even when no global structure has this name; the preferences are then unchanged.
bool Preferences::LoadDefaults(uint32_t globalName)
{
	if (const Script::CStruct* defaults = Script::GetStructure(globalName))
		m_prefs.AppendStructure(defaults);
	return true;
}

Script::CArray* Preferences::GetPreferenceArray(uint32_t name) const
{
	Script::CArray* array = nullptr;
	return m_prefs.GetArray(name, &array) ? array : nullptr;
}

// Replaces an array that is already there. An unknown name or a null array is refused.
bool Preferences::SetPreferenceArray(uint32_t name, const Script::CArray* array)
{
	if (GetPreferenceArray(name) == nullptr || array == nullptr)
		return false;
	m_prefs.AddArray(name, array);
	return true;
}

// A missing record or member gives an empty text, so callers need no null check for that case.
const char16_t* Preferences::GetPreferenceText(uint32_t name, uint32_t member) const
{
	const char16_t* text = nullptr;
	const Script::CStruct* record = GetPreference(name);
	if (record == nullptr || !record->GetLocalString(member, &text))
		return u"";
	return text;
}

// A missing record gives 0, which cannot be told from a stored 0.
int32_t Preferences::GetPreferenceInt(uint32_t name, uint32_t member) const
{
	int32_t value = 0;
	if (const Script::CStruct* record = GetPreference(name))
		record->GetInteger(member, &value);
	return value;
}

// Without the record, out keeps what the caller put there, so a default can be set beforehand.
uint32_t* Preferences::GetPreferenceChecksum(uint32_t* out, uint32_t name, uint32_t member) const
{
	if (const Script::CStruct* record = GetPreference(name))
		record->GetChecksum(member, out);
	return out;
}

void Preferences::RemovePreferenceMember(uint32_t name, uint32_t member)
{
	// Repeats until no component of that name is left, in case the record holds several.
	if (Script::CStruct* record = GetPreference(name))
		while (record->HasComponentNamed(member))
			record->RemoveComponent(member);
}

void Preferences::AppendPreferences(const Script::CStruct* values)
{
	if (values != nullptr)
		m_prefs.AppendStructure(values);
}

bool Preferences::ClearPreferences()
{
	m_prefs.Clear();
	return true;
}

int Preferences::WritePreferences(uint8_t* buffer, int size) const
{
	if (buffer == nullptr || size <= 0)
		return 0;
	return static_cast<int>(Script::WriteStructure(&m_prefs, buffer, static_cast<uint32_t>(size)));
}

const uint8_t* Preferences::ReadPreferences(const uint8_t* data, const uint8_t* end)
{
	// Empty input counts as having no preferences: the old ones are cleared and null is returned.
	if (data == nullptr || end <= data)
	{
		m_prefs.Clear();
		return nullptr;
	}
	return Script::ReadStructure(&m_prefs, data, end);
}

// Asks the store only for records already in m_prefs and returns how many were taken. The stored
// members are merged over the record, so a member the stored copy lacks keeps its default.
int Preferences::LoadStored(IPrefsStore& store)
{
	int taken = 0;
	std::vector<uint8_t> bytes;
	for (Script::CComponent* component = m_prefs.GetHead(); component != nullptr; component = component->next)
	{
		Script::CStruct* record = nullptr;
		// Components without a name and those that are not structures, such as the arrays, are
		// passed over; Store skips the same ones.
		if (component->name == 0 || !m_prefs.GetStructure(component->name, &record) || record == nullptr)
			continue;
		const std::string text = store.GetText(PreferencesDetail::StoreKey(component->name).c_str());
		if (text.empty())
			continue;
		// Decoded into a separate structure first, so a copy that breaks off midway cannot leave
		// the record half changed.
		Script::CStruct stored;
		if (!PreferencesDetail::FromHex(text, bytes) || bytes.empty() ||
		    Script::ReadStructure(&stored, bytes.data(), bytes.data() + bytes.size()) == nullptr)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "network preference %08x: the stored copy does not read, the default stays", component->name);
			continue;
		}
		record->AppendStructure(&stored);
		++taken;
	}
	return taken;
}

int Preferences::Store(IPrefsStore& store) const
{
	int stored = 0;
	// Half the text length is enough, since each byte becomes two digits. With a length of 256,
	// the limit of 255 / 2 = 127 bytes gives 254 digits and leaves room for the terminator.
	uint8_t buffer[kStoreTextLength / 2];
	for (Script::CComponent* component = m_prefs.GetHead(); component != nullptr; component = component->next)
	{
		Script::CStruct* record = nullptr;
		if (component->name == 0 || !m_prefs.GetStructure(component->name, &record) || record == nullptr)
			continue;
		// One character is the terminator.
		const uint32_t size = Script::WriteStructure(record, buffer, (kStoreTextLength - 1) / 2);
		// A record that yields no bytes is not counted, and whatever the store held under its key
		// stays.
		if (size == 0)
			continue;
		store.SetText(PreferencesDetail::StoreKey(component->name).c_str(), PreferencesDetail::ToHex(buffer, size));
		++stored;
	}
	return stored;
}

} // namespace Prefs
