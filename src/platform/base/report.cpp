// report.cpp -- JSON form of the run summary.
#include "platform/base/report.h"

#include <nlohmann/json.hpp>

namespace br {
namespace {
// The visitor builds the JSON value from whichever alternative is held, so the type survives: an
// int64 7 prints as 7, a double 7 as 7.0.
nlohmann::ordered_json ToJsonValue(const RunReport::Value& v) {
    return std::visit([](const auto& x) { return nlohmann::ordered_json(x); }, v);
}
}  // namespace

RunReport::RunReport() {
    // Indexing creates the empty entry, so a run that appends nothing still reports both as [].
    lists_["levels"];
    names_["screens"];
}

void RunReport::AppendName(std::string_view list, std::string name) {
    auto it = names_.find(list);
    if (it == names_.end()) it = names_.emplace(std::string(list), std::vector<std::string>{}).first;
    it->second.push_back(std::move(name));
}

const std::vector<std::string>& RunReport::Names(std::string_view list) const {
    // An unknown name yields this shared empty list instead of creating an entry, so a lookup
    // never adds a key to the report.
    static const std::vector<std::string> empty;
    auto it = names_.find(list);
    return it == names_.end() ? empty : it->second;
}

void RunReport::Append(std::string_view list, Record record) {
    auto it = lists_.find(list);
    if (it == lists_.end()) it = lists_.emplace(std::string(list), std::vector<Record>{}).first;
    it->second.push_back(std::move(record));
}

// Setting a key again replaces its earlier value.
void RunReport::Set(std::string_view key, Value value) { values_[std::string(key)] = std::move(value); }

void RunReport::SetObject(std::string_view key, Record record) { objects_[std::string(key)] = std::move(record); }

const std::vector<RunReport::Record>& RunReport::List(std::string_view list) const {
    static const std::vector<Record> empty;
    auto it = lists_.find(list);
    return it == lists_.end() ? empty : it->second;
}

std::string RunReport::ToJson(std::int64_t frames, double simMsPerFrame) const {
    nlohmann::ordered_json j;
    j["frames"] = frames;
    j["sim_ms_per_frame"] = simMsPerFrame;
    // Groups share one top level, and a later write wins: Set("frames", 5) would replace the frame
    // count above but keep its place in the output.
    for (const auto& [key, value] : values_) j[key] = ToJsonValue(value);
    for (const auto& [key, record] : objects_) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        for (const auto& [k, v] : record) o[k] = ToJsonValue(v);
        j[key] = std::move(o);
    }
    for (const auto& [name, records] : lists_) {
        // Starting from array() makes an empty list print as [] rather than null.
        nlohmann::ordered_json arr = nlohmann::ordered_json::array();
        for (const Record& r : records) {
            nlohmann::ordered_json o = nlohmann::ordered_json::object();
            for (const auto& [k, v] : r) o[k] = ToJsonValue(v);
            arr.push_back(std::move(o));
        }
        j[name] = std::move(arr);
    }
    for (const auto& [name, list] : names_) j[name] = list;
    // dump throws on strings that are not valid UTF-8 and writes NaN or infinity as null.
    return j.dump(2) + "\n";
}

}  // namespace br
