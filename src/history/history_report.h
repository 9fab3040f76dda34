// admission-report history: the history shown as text, CSV or an HTML page, filtered by date and
// action; its chain checked (--verify); or its entries printed as they are appended (--follow).
#pragma once

#include <span>
#include <string_view>

#include "shell/program_options.h"

namespace admission::history {

inline constexpr const char* report_usage =
    "       admission-report history [--format csv|text|html] [--since DATE] [--action WORD] [--follow]\n"
    "       admission-report history --verify [--last HASH]\n";

// Runs `admission-report history` with the arguments after "history"; the exit status.
int report_history(const ProgramInfo& program, std::span<const std::string_view> arguments);

}  // namespace admission::history
