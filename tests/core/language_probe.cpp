// SPDX-License-Identifier: MIT
// Prints the language textLanguageFor() picks for the system locale of this process,
// which Qt reads from the environment once: the choice table starts it per row.
#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

#include "core/language.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool english =
        murivex::textLanguageFor(QLocale::system()) == murivex::TextLanguage::English;
    std::puts(english ? "English" : "Russian");
    return 0;
}
