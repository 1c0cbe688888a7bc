// The network game's settings: one script structure whose components are the preference records, each a structure
// named by the preference's checksum holding, by the scripts' convention, the chosen option (`checksum`), its display
// text (`ui_string`) and, for numeric settings, `value`.
//
// The records persist through the configuration store: each record is kept under its own key
// ("Network.Pref.<checksum in hex>") as the hex text of its structure byte encoding. A stored record is outside
// input: one that does not decode is ignored (the default stays), and a record too large for one configuration text
// is not stored. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gel/scripting/values/struct.h"

namespace Script
{
class CArray;
}

namespace Prefs
{

// Text values by key; the entry's is the configuration store.
class IPrefsStore
{
public:
	virtual ~IPrefsStore() = default;
	// The stored text, or empty when the key is absent.
	virtual std::string GetText(const char* key) = 0;
	virtual void SetText(const char* key, const std::string& value) = 0;
};

// Script checksums of the record members.
inline constexpr uint32_t kChecksumMember = 0x21902065; // "checksum"
inline constexpr uint32_t kUiString = 0x96875c0f;
inline constexpr uint32_t kValue = 0xe288a7cb;
// The longest configuration text (terminator included) and so the largest record stored.
inline constexpr size_t kStoreTextLength = 260;

class Preferences
{
public:
	Preferences() = default;
	virtual ~Preferences() = default;
	Preferences(const Preferences&) = delete;
	Preferences& operator=(const Preferences&) = delete;

	// The record named `name`, or null.
	Script::CStruct* GetPreference(uint32_t name) const;
	// False when there is no record of that name (none is made); otherwise appends `values` to it (same-named
	// components replaced) when given, and answers true.
	bool SetPreference(uint32_t name, const Script::CStruct* values);
	// Appends the global structure `globalName` when there is one; always true.
	bool LoadDefaults(uint32_t globalName);
	Script::CArray* GetPreferenceArray(uint32_t name) const;
	bool SetPreferenceArray(uint32_t name, const Script::CArray* array);
	// A missing record or member reads as an empty text, 0, or leaves `out` unchanged.
	const char16_t* GetPreferenceText(uint32_t name, uint32_t member) const;
	int32_t GetPreferenceInt(uint32_t name, uint32_t member) const;
	uint32_t* GetPreferenceChecksum(uint32_t* out, uint32_t name, uint32_t member) const;
	void RemovePreferenceMember(uint32_t name, uint32_t member);
	void AppendPreferences(const Script::CStruct* values);
	bool ClearPreferences();
	// The structure byte encoding; 0 when it does not fit.
	int WritePreferences(uint8_t* buffer, int size) const;
	// Rebuilds the structure from the encoding; null (and the structure emptied) when the input is refused.
	const uint8_t* ReadPreferences(const uint8_t* data, const uint8_t* end);

	// Each record with a stored copy in `store` takes the stored components over its own; the number taken.
	int LoadStored(IPrefsStore& store);
	// Stores every record that fits; the number stored.
	int Store(IPrefsStore& store) const;

	const Script::CStruct& GetStructure() const { return m_prefs; }

private:
	Script::CStruct m_prefs;
};

} // namespace Prefs
