/*
 * Writes cells as CSV and parses CSV back so that a round trip returns the same text. csv_record
 * passes its cells through csv_cell, which puts the leading ' on first and quotes afterwards;
 * read_csv walks the text byte by byte, undoing the quotes as it goes and the ' when a cell ends.
 * Writer and reader share that one convention, so starts_formula and unguarded have to change
 * together.
 */
#include "text/csv.h"

namespace kestrova {

namespace {

bool starts_formula(std::string_view text) {
    if (text.empty()) return false;
    const char first = text.front();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\'';
}

// The leading ' is csv_cell's own: every cell that starts with one was given it.
std::string unguarded(std::string cell) {
    if (!cell.empty() && cell.front() == '\'') cell.erase(0, 1);
    return cell;
}

}  // namespace

std::string csv_cell(std::string_view text) {
    std::string cell;
    if (starts_formula(text)) cell += '\'';
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_record(const std::vector<std::string>& cells) {
    std::string record;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) record += ',';
        record += csv_cell(cells[i]);
    }
    record += "\r\n";
    return record;
}

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    bool quoted = false;
    bool any = false;  // the record has begun
    const auto end_cell = [&] {
        record.push_back(unguarded(std::move(cell)));
        // A moved-from string holds an unspecified value, so the next cell starts from an explicit
        // clear.
        cell.clear();
    };
    const auto end_record = [&] {
        end_cell();
        records.push_back(std::move(record));
        record.clear();
        any = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                cell += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                // Skips the second quote of a pair, which would otherwise close the cell: "a""b"
                // reads as a"b.
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            end_cell();
            any = true;
        } else if (c == '\n') {
            end_record();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            cell += c;
            any = true;
        }
    }
    // After a final line end any is false and cell is empty, so no extra empty record is added;
    // for a,b without one, this closes the record.
    if (any || !cell.empty()) end_record();
    return records;
}

}  // namespace kestrova
