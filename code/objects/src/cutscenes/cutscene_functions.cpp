/*
 * Lets scripts queue a cutscene as a movie, ask whether one is still going, and fill the table
 * that pairs a cutscene's id with its begin and end scripts. The movie manager is fetched anew on
 * each call and may be absent, so its pointer is tested before use. CCutsceneDetails searches a
 * table of this type by id when it steps those scripts, so an entry has to be added before its
 * cutscene gets that far.
 */
#include "objects/cutscenes/cutscene_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/cutscenes/cutscene_details.h"

namespace Obj
{
namespace CutsceneFunctionsDetail
{
namespace
{

constexpr uint32_t kCutsceneMovie = Crc::NameChecksum("cutscene");
constexpr uint32_t kName = Crc::NameChecksum("name");
constexpr uint32_t kObjectAnim = Crc::NameChecksum("objectanim");
constexpr uint32_t kNoClearMovie = Crc::NameChecksum("noclearmovie");
constexpr uint32_t kInfoName = 0x0D442312;
constexpr uint32_t kInfoArray = 0x6803F564;
constexpr uint32_t kBeginScript = 0xEBAC6914;
constexpr uint32_t kEndScript = 0xCC1F240C;

} // namespace
} // namespace CutsceneFunctionsDetail

CMovieManager* CCutsceneFunctions::Movies(const char* function)
{
	CMovieManager* movies = m_movies.CutsceneMovies();
	if (movies == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, function,
		                     "there is no movie manager to play cutscenes");
	return movies;
}

bool CCutsceneFunctions::PlayCutscene(Script::CStruct* params, Script::CScript*)
{
	namespace Detail = CutsceneFunctionsDetail;
	// Answered before the manager is fetched: such a call aborts nothing, queues nothing and logs
	// nothing.
	if (params != nullptr && params->ContainsFlag(Detail::kObjectAnim))
		return true;
	CMovieManager* movies = Movies("PlayCutscene");
	if (movies == nullptr)
		return true;
	// Has to come before AddMovie, or the new cutscene would be among the movies aborted.
	if (params == nullptr || !params->ContainsFlag(Detail::kNoClearMovie))
		movies->AbortAll();
	// Each cutscene goes in under this one id, which CutsceneDestroyListActive asks about.
	movies->AddMovie(Detail::kCutsceneMovie, params, kCutsceneMovieType, CMovieManager::EPosition::Back, 0);
	return true;
}

bool CCutsceneFunctions::CutsceneDestroyListActive(Script::CStruct*, Script::CScript*)
{
	// Bypasses Movies(), so a script polling without a manager gets false and no log entry.
	CMovieManager* movies = m_movies.CutsceneMovies();
	return movies != nullptr && !movies->IsFinished(CutsceneFunctionsDetail::kCutsceneMovie);
}

bool CCutsceneFunctions::InitCutsceneInfo(Script::CStruct* params, Script::CScript*)
{
	namespace Detail = CutsceneFunctionsDetail;
	// Set even when the call brings no array; a name of 0 makes AddInfoElement add nothing.
	m_info.SetArrayName(Script::Lib::ReadName(params, Detail::kInfoName));
	Script::CArray* array = nullptr;
	if (params == nullptr || !params->GetArray(Detail::kInfoArray, &array) || array == nullptr)
		return true;
	for (uint32_t i = 0; i < array->GetSize(); ++i)
	{
		// An array of another type yields null here, so three integers log three errors and add no
		// entry.
		const Script::CStruct* element =
		    array->GetType() == Script::ESymbolType::Structure ? array->GetStructure(i) : nullptr;
		// Fresh for each element, so fields read before a failed one don't carry over.
		CCutsceneInfoTable::SEntry entry;
		if (element == nullptr || !element->GetChecksum(Detail::kName, &entry.id) ||
		    !element->GetChecksum(Detail::kBeginScript, &entry.beginScript) ||
		    !element->GetChecksum(Detail::kEndScript, &entry.endScript))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "InitCutsceneInfo: element %u lacks its name, begin or end script: not added", i);
			continue;
		}
		m_info.Add(entry);
	}
	return true;
}

uint32_t CCutsceneFunctions::GetInfoArrayName() const { return m_info.GetArrayName(); }

std::span<const Script::SFunctionRow> CCutsceneFunctions::Rows()
{
	using F = CCutsceneFunctions;
	// Static, because the returned span points into it after the call.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"PlayCutscene", Script::Member<&F::PlayCutscene>()},
	    {"CutsceneDestroyListActive", Script::Member<&F::CutsceneDestroyListActive>()},
	    {"InitCutsceneInfo", Script::Member<&F::InitCutsceneInfo>()},
	};
	return kRows;
}

} // namespace Obj
