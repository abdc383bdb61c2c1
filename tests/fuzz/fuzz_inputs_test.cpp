// SPDX-License-Identifier: MIT
// Every input kept for the fuzz targets, as a test of its own: the seed corpora in
// fuzz/corpus/<target>/ and, in fuzz/regressions/<target>/, each input a fuzzer ever
// broke a property with, named after what it showed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fuzz_checks.h"
#include "jpeg_fixtures.h"
#include "support/temp_dir.h"

namespace {

using Check = std::function<std::string(const std::uint8_t*, std::size_t, const std::string&)>;

Check decodeAs(const std::string& format) {
    return [format](const std::uint8_t* data, std::size_t size, const std::string& scratch) {
        return fuzzcheck::decodeInProcess(format, data, size, scratch);
    };
}

const std::map<std::string, Check>& checks() {
    static const std::map<std::string, Check> table{
        {"list_file", fuzzcheck::listFileRoundTrip},
        {"settings_file", fuzzcheck::settingsRoundTrip},
        {"jpeg_to_bmp", fuzzcheck::jpegToBmp},
        {"bmp_reader", fuzzcheck::bmpReader},
        {"background_xml", fuzzcheck::backgroundXml},
        {"decode_jpeg", decodeAs("jpeg")},
        {"decode_png", decodeAs("png")},
        {"decode_webp", decodeAs("webp")},
        {"decode_gif", decodeAs("gif")},
        {"decode_tiff", decodeAs("tiff")},
        {"decode_heif", decodeAs("heif")},
        {"decode_jxl", decodeAs("jxl")},
        {"decode_svg", decodeAs("svg")},
    };
    return table;
}

struct Input {
    std::string target;
    std::string path;
    std::string name;
};

std::vector<Input> storedInputs() {
    std::vector<Input> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const std::filesystem::path root =
            std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / kind;
        std::error_code ec;
        for (const auto& [target, check] : checks()) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(root / target, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                std::string name = std::string(kind) + "_" + target + "_" + f.filename().string();
                for (char& c : name)
                    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                inputs.push_back({target, f.string(), name});
            }
        }
    }
    return inputs;
}

class FuzzInput : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzInput, KeepsEveryProperty) {
    const Input& in = GetParam();
    const std::string bytes = testsupport::readFile(in.path);
    testsupport::TempDir scratch;
    EXPECT_EQ(checks().at(in.target)(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size(), scratch.path()),
              "")
        << in.path;
}

INSTANTIATE_TEST_SUITE_P(Stored, FuzzInput, ::testing::ValuesIn(storedInputs()),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return info.param.name;
                         });

// The seeds are small, so that the fuzzer goes fast; a picture of a few megapixels, shared
// out among threads as the decoder shares out a photograph, keeps the same properties:
// the same bytes as one thread gives, each row reported only once it is written.
TEST(FuzzInputs, APhotographSharedOutAmongThreadsKeepsEveryProperty) {
    testsupport::TempDir dir;
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"photo420", {"-quality", "90", "-sample", "2x2"}},
             {"photo422restart", {"-sample", "2x1", "-restart", "2"}}}) {
        SCOPED_TRACE(name);
        const std::string jpeg =
            jpegtest::makeJpegWithCjpeg(dir.path(), name, 2000, 1500, false, args);
        const std::string bytes = testsupport::readFile(jpeg);
        testsupport::TempDir scratch;
        EXPECT_EQ(
            fuzzcheck::decodeInProcess("jpeg", reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), scratch.path()),
            "");
    }
}

TEST(FuzzInputs, EveryTargetHasASeedCorpus) {
    for (const auto& [target, check] : checks()) {
        const auto folder = std::filesystem::path(MURIVEX_SOURCE_DIR) / "fuzz" / "corpus" / target;
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
        EXPECT_FALSE(std::filesystem::is_empty(folder)) << folder;
    }
}

}  // namespace
