// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murivex::decoder {

// What a drawing becomes once its references are followed, measured before librsvg reads
// it: a <use> draws the element it names in its place, a pattern, mask, clip path, filter
// or marker draws its content wherever it is named (url(#id)), a gradient takes its stops
// from the one its href names (a gradient draws nothing). Each reference drawn is a copy
// of its target's subtree, with the references inside it followed in turn, so that a few
// hundred bytes can ask for billions of elements, or for a chain of a thousand
// references, each drawn inside the previous one, deeper than librsvg's stack goes.
struct SvgExpansion {
    // The elements drawn, references followed, beyond the number of elements the
    // document holds: the copies that references make.
    std::uint64_t copies = 0;
    // The deepest nesting of elements with every reference drawn in its place (the root
    // element is 1 deep).
    std::uint64_t depth = 0;
    // The text with its entities (declared in the document type) replaced is larger than
    // the file may be: nothing else was measured.
    bool entitiesTooLarge = false;
    // The drawings inside it: the bytes of each data: URI an href names whose content is
    // gzip or may be SVG text (librsvg hands them to gdk-pixbuf, whose SVG loader draws them
    // through librsvg again), as yet unmeasured.
    std::vector<std::string> drawings;
};

// The measure of `text` by a tolerant scan of its tags (no XML parser): what it cannot
// read it skips, and where it must guess it counts more, not less (a selector matches
// every element with any of its classes, say). Elements never drawn (those of <defs>)
// lower the count of copies by their number only: a bomb asks for many times its size.
// A loop of references is followed no further (librsvg draws none). A rule of a style
// sheet that names url(#id) counts for every element that may match its selector. Time
// and memory grow with the text's size only, never with what the references ask for.
SvgExpansion measureSvgExpansion(std::string_view text, std::size_t maxTextBytes);

}  // namespace murivex::decoder
