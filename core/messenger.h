// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace murivex {

// The program's message kinds. The window implements them with real message boxes;
// tests record what was shown and answer it.
class Messenger {
  public:
    virtual ~Messenger() = default;
    // No icon, the program title as caption, one "OK" button.
    virtual void plain(const std::string& text) = 0;
    // Caption "Information", information icon, one "OK".
    virtual void information(const std::string& text) = 0;
    // Caption "Confirm", question icon, "&Yes" (default) and "&No"; true only for Yes.
    virtual bool confirm(const std::string& text) = 0;
    // As confirm, with a third button `other` between "&Yes" and "&No". A messenger
    // without such a box asks confirm(text) and never answers `other`.
    enum class Choice { yes, other, no };
    virtual Choice confirmOr(const std::string& text, const std::string& other) {
        (void)other;
        return confirm(text) ? Choice::yes : Choice::no;
    }
    // Caption, prompt and an edit field (at most 255 characters) starting with `initial`;
    // the edited text on OK, nothing on Cancel.
    virtual std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                             const std::string& initial) = 0;
    // Stop icon, the program title as caption, one OK; `message` gets the "." rule.
    virtual void platformError(const std::string& message) = 0;
};

}  // namespace murivex
