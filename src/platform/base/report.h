// report.h -- the run summary the launcher writes with --report: what was played and how.
// Game code appends records to named lists ("levels", "screens"); the launcher adds the frame
// count and the simulation cost per frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace br {

class RunReport {
public:
    using Value = std::variant<std::int64_t, double, bool, std::string, std::vector<std::int64_t>>;
    using Record = std::vector<std::pair<std::string, Value>>;

    RunReport();
    // Adds a record to a list of records; "levels" always exists.
    void Append(std::string_view list, Record record);
    // Adds a name to a list of names; "screens" always exists.
    void AppendName(std::string_view list, std::string name);
    const std::vector<std::string>& Names(std::string_view list) const;
    // Sets a top-level counter or value.
    void Set(std::string_view key, Value value);
    // Sets a top-level object of named values.
    void SetObject(std::string_view key, Record record);
    const std::vector<Record>& List(std::string_view list) const;

    // The report as JSON text.
    std::string ToJson(std::int64_t frames, double simMsPerFrame) const;

private:
    std::map<std::string, std::vector<Record>, std::less<>> lists_;
    std::map<std::string, std::vector<std::string>, std::less<>> names_;
    std::map<std::string, Value, std::less<>> values_;
    std::map<std::string, Record, std::less<>> objects_;
};

}  // namespace br
