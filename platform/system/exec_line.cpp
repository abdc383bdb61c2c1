// SPDX-License-Identifier: MIT
#include "platform/system/exec_line.h"

#include <cstring>

namespace murivex {

namespace {

bool isReserved(char c) {
    // strchr also matches the terminating zero of its list, so without the first test a NUL byte
    // would count as reserved.
    return c != '\0' && std::strchr(" \t\n\"'\\><~|&;$*?#`()", c) != nullptr;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string shown(char c) {
    if (c == '\n') return "a line break";
    if (c == '\t') return "a tab";
    return std::string("\"") + c + "\"";
}

}  // namespace

// Splits and unquotes the line in one pass, then checks the field codes of each argument but
// leaves them in place for expandExecFields to fill in.
ExecLine parseExecLine(std::string_view line) {
    ExecLine out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // Drops the arguments gathered so far, so a refused line never hands back a partial command
    // beside its error.
    auto refuse = [&](std::string why) {
        out.arguments.clear();
        out.error = std::move(why);
        return out;
    };
    for (;;) {
        while (i < n && isSpace(line[i])) ++i;
        if (i == n) break;
        std::string arg;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // A backslash that ends the line leaves `closed` false, so it is reported as
                    // an unclosed quote.
                    if (i == n) break;
                    const char e = line[i++];
                    if (e != '"' && e != '`' && e != '$' && e != '\\')
                        return refuse("\\" + std::string(1, e) +
                                      " inside quotes: only \\\", \\`, \\$ and \\\\ are escapes");
                    arg += e;
                } else if (c == '`' || c == '$') {
                    return refuse(shown(c) + " inside quotes must be written with a \\ before it");
                } else {
                    arg += c;
                }
            }
            if (!closed) return refuse("a quote is not closed");
            // A pair of quotes with nothing between them gets past this and is stored as an empty
            // argument.
            if (i < n && !isSpace(line[i]))
                return refuse("a quoted argument must be quoted whole (" + shown(line[i]) +
                              " follows the closing quote)");
        } else {
            // A line break is no separator here: it ends up in isReserved and is refused, while
            // inside quotes it is kept.
            while (i < n && !isSpace(line[i])) {
                const char c = line[i++];
                if (c == '"')
                    return refuse("a quoted argument must be quoted whole (a quote inside \"" +
                                  arg + "\")");
                if (isReserved(c))
                    return refuse(shown(c) +
                                  " must be quoted: no shell reads this line, so it would not "
                                  "mean what it means to a shell");
                arg += c;
            }
        }
        // Runs on the unquoted text, so quoting does not turn a field code into plain text.
        for (std::size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] != '%') continue;
            const char code = k + 1 < arg.size() ? arg[k + 1] : '\0';
            if (code != 'f' && code != 'm' && code != '%')
                return refuse(code == '\0' ? std::string("a lone % (write %% for a percent sign)")
                                           : "unknown field code %" + std::string(1, code) +
                                                 " (known: %f, %m, %%)");
            // Steps over the code character, so in "%%f" the second % does not start a code and
            // the f stays a plain letter.
            ++k;
        }
        out.arguments.push_back(std::move(arg));
    }
    if (out.arguments.empty()) return refuse("no program is given");
    return out;
}

// Each argument gives exactly one argument, because the values go in after the splitting:
// "--in=%f" with the file "/a b.png" becomes "--in=/a b.png", blank included. Inserted text is not
// scanned again, so a file name holding "%m" keeps it.
std::vector<std::string> expandExecFields(const std::vector<std::string>& arguments,
                                          const std::string& file, const std::string& monitor) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const std::string& arg : arguments) {
        std::string x;
        for (std::size_t k = 0; k < arg.size(); ++k) {
            // Relies on parseExecLine having refused unknown codes: here "%x" would come out as
            // "x", and a % at the very end is copied as it is.
            if (arg[k] == '%' && k + 1 < arg.size()) {
                const char code = arg[++k];
                if (code == 'f')
                    x += file;
                else if (code == 'm')
                    x += monitor;
                else
                    x += code;  // %%
            } else {
                x += arg[k];
            }
        }
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace murivex
