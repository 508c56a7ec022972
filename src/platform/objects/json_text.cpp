// json_text.cpp -- reading JSON text and files with a refusal message instead of an exception.
#include "platform/objects/json_text.h"


namespace br {
namespace {

// The deepest bracket nesting outside strings, stopping early once past `limit`. Malformed text
// is left to the parser to describe.
int NestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            if (ch == '\\') ++i;
            else if (ch == '"') inString = false;
            continue;
        }
        if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) return deepest;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

bool ParseJsonText(std::string_view text, const std::string& where, Json& out, std::string& error) {
    if (NestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        error = where + ": not valid JSON (nested deeper than " + std::to_string(kMaxJsonDepth) + " levels)";
        return false;
    }
    try {
        out = Json::parse(text);
    } catch (const Json::exception& e) {
        // parse_error for broken text, out_of_range for a number no double holds (1e999).
        error = where + ": not valid JSON (" + e.what() + ")";
        return false;
    }
    return true;
}

bool ReadJsonFile(const std::filesystem::path& file, Json& out, std::string& error) {
    std::string text;
    return ReadTextFile(file, text, error) && ParseJsonText(text, file.string(), out, error);
}

}  // namespace br
