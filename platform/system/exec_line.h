// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murivex {

// A command line written as a desktop entry's Exec line is: arguments apart by spaces
// or tabs; an argument that holds a space, tab, line break or one of " ' \ > < ~ | & ; $
// * ? # ` ( ) is quoted whole in double quotes, where ", `, $ and \ are written with a
// backslash before them. Then field codes: %f is the picture, %m the monitor, %% a
// percent sign (anywhere in an argument, quoted or not).
struct ExecLine {
    std::vector<std::string> arguments;  // unquoted; field codes still in them
    std::string error;                   // why the line was refused; empty when it was not
    bool ok() const { return error.empty() && !arguments.empty(); }
};

// Splits and unquotes `line`. A line with an unquoted reserved character, an unclosed
// quote, a quote inside an argument, an escape other than the four, a field code other
// than %f, %m and %%, or no argument at all is refused, with the reason in `error`.
ExecLine parseExecLine(std::string_view line);

// `arguments` (ExecLine::arguments) with %f, %m and %% replaced: each stays exactly one
// argument whatever the values hold.
std::vector<std::string> expandExecFields(const std::vector<std::string>& arguments,
                                          const std::string& file, const std::string& monitor);

}  // namespace murivex
