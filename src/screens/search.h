#pragma once
// Finding cards by last name or company: pure matching over the index.
#include <string>
#include <string_view>
#include <vector>

#include "store/record_index.h"

namespace qcf {

enum class SearchBy { LastName, Company };

// The typed name as the forms store names: its first letter upper-cased.
std::string searchText(std::string typed);
// The rows (from 1, in index order) whose column equals the text exactly.
std::vector<int> exactMatches(const RecordIndex& index, SearchBy by, std::string_view text);
// The rows whose column begins with the text's first character (same case); an empty name
// never matches.
std::vector<int> firstLetterMatches(const RecordIndex& index, SearchBy by, std::string_view text);

}  // namespace qcf
