// web.h -- what the WebAssembly build tells its page: the run report, readable at any time
// through the exported brainrun_report(), and the end of a run. Implemented in main.cpp; on the
// desktop build these do nothing and are never called.
#pragma once

#include <functional>
#include <string>

namespace app::web {

// Makes the report of the run under way when the page asks for it.
void SetReportSource(std::function<std::string()> source);
// The run has ended: its final report stays readable, and the page hears of it
// (Module.onBrainrunEnd(report, exitCode) when the page set one).
void RunEnded(const std::string& reportJson, int exitCode);

}  // namespace app::web
