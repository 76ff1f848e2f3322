#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One cell as a spreadsheet reads it back: quoted when it holds a comma, a quote or a line break
// (quotes doubled). A cell that begins with = + - @ gets a leading ' so that a spreadsheet shows a
// photo's name instead of running it as a formula; one that begins with ' gets another, so that
// read_csv gives every cell back exactly.
std::string csv_cell(std::string_view text);

// The cells joined with commas, ending with CR LF as spreadsheets write it.
std::string csv_record(const std::vector<std::string>& cells);

// Every record of a CSV text, each cell unquoted and without the leading ' that csv_cell adds. A
// quoted cell may hold line breaks; a record ends at LF or CR LF; an unfinished last record (a
// file cut off while it was written) is read as far as it goes.
std::vector<std::vector<std::string>> read_csv(std::string_view text);

}  // namespace kestrova
