// SPDX-License-Identifier: MIT
#include "drawing/kind/file_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace kora::drawing {
namespace {

using namespace std::string_literals;

// Checks how file_kind sorts a file by its bytes alone, and how much of a file hpgl_bytes counts
// as HP-GL. A table of small inputs fixes the answer for each kind and the border between HP-GL
// and other text; random bytes then test for false matches, and sample plots from the source tree
// for missed ones. The tests share no state, and this helper only builds long input for the table.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FileKind, TellsEachKindByItsContent) {
    struct Case {
        const char* name;
        // A std::string and not a C string, since some cases hold NUL bytes; their literals end in
        // `s` so that the length counts what follows the NUL.
        std::string bytes;
        FileKind kind;
    };
    // The border cases count bytes: "IN;PD1,1;" is 9 long, so with 9 '#' it is 9 of 18, exactly
    // half, and with 10 it is 9 of 19, too little. The raster case announces 400 bytes and sends
    // "PD" 200 times, so the whole run is data. Empty input counts as HP-GL.
    const Case cases[] = {
        {"empty", "", FileKind::kHpgl},
        {"plain HP-GL", "IN;SP1;PU0,0;PD100,100,200,0;PU;SP0;", FileKind::kHpgl},
        {"lower case, lines, no terminators", "in\nsp1\npa100,100pd200,200\r\npu\n", FileKind::kHpgl},
        {"mostly label text", "IN;SP1;LBA label of many words, longer than its instructions\x03SP0;", FileKind::kHpgl},
        {"label ended by DT's character", "DT*;LBsome words of a label, with ; and , inside*PU;", FileKind::kHpgl},
        {"encoded polyline", "IN;PU0,0;PE7<=_W_____>?@ABCDEFGHIJKLMNOP;SP0;", FileKind::kHpgl},
        {"device control first", "\x1b.(\x1b.I81;;17:\x1b.N;19:\x1b.M500:IN;SP1;PD1,1;", FileKind::kHpgl},
        {"PCL-wrapped HP-GL/2",
         "\x1b%-12345X@PJL JOB NAME=\"plot\"\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1b" "E\x1b&l1O\x1b&u1016D"
         "\x1b%-1BBPIN;SP1;PW0.35;PU0,0;PD100,100;\x1b%0A\x1b" "E\x1b%-12345X@PJL EOJ\r\n",
         FileKind::kHpgl},
        {"SVG with a declaration", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         FileKind::kSvg},
        {"SVG after a byte-order mark", "\xEF\xBB\xBF<svg width=\"10\" height=\"10\"></svg>", FileKind::kSvg},
        {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\n\0\0"s, FileKind::kPdf},
        {"PostScript", "%!PS-Adobe-3.0\n/in {72 mul} def\n", FileKind::kPostScript},
        {"PostScript in a PJL job", "\x1b%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n", FileKind::kPostScript},
        {"a NUL among HP-GL", "IN;SP1;PD100,100;\0PU;"s, FileKind::kBinary},
        {"prose", "Dear reader, this letter is plain text written in English, with no plotting in it.\n",
         FileKind::kNotHpgl},
        {"C source", "#include <stdio.h>\nint main(void) { printf(\"hello\\n\"); return 0; }\n", FileKind::kNotHpgl},
        {"HTML without SVG", "<html><body><p>PD PU IN</p></body></html>", FileKind::kNotHpgl},
        // A raster transfer's data is skipped whatever it holds.
        {"PCL raster whose data looks like HP-GL", "\x1b" "E\x1b*r1A\x1b*b400W" + repeat("PD", 200) + "\x1b*rB\x1b" "E",
         FileKind::kNotHpgl},
        // Half exactly is enough; a byte fewer is not.
        {"half HP-GL", "IN;PD1,1;" + std::string(9, '#'), FileKind::kHpgl},
        {"under half HP-GL", "IN;PD1,1;" + std::string(10, '#'), FileKind::kNotHpgl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_kind(c.bytes), c.kind) << file_kind_text(file_kind(c.bytes));
    }
}

TEST(FileKind, RandomBytesAreNeverHpgl) {
    // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(19);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string bytes(8192, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        // In 8192 random bytes a NUL is all but certain: the chance of none is about 1 in 10^14.
        EXPECT_EQ(file_kind(bytes), FileKind::kBinary);
        // Without their NULs they are still not HP-GL.
        for (char& b : bytes) b = b == '\0' ? 'x' : b;
        // With the NULs gone the answer has to come from how little of the text reads as
        // instructions.
        EXPECT_EQ(file_kind(bytes), FileKind::kNotHpgl);
    }
}

// The reader's hand-written seeds: every instruction, labels, fills, PCL escapes. (The others
// are what fuzzing found, NUL bytes and all.)
TEST(FileKind, TheReadersWrittenSeedsAreHpgl) {
    // KORA_SOURCE_DIR comes from the build, so the test does not depend on the directory it is run
    // from.
    const std::filesystem::path corpus = std::filesystem::path(KORA_SOURCE_DIR) / "fuzz/corpus/hpgl_reader";
    for (const char* name : {"encoded.plt", "figures.plt", "instructions.plt", "pcl_fills_labels.plt", "replay.plt",
                             "standard.plt"}) {
        SCOPED_TRACE(name);
        std::ifstream f(corpus / name, std::ios::binary);
        // Stops at a file that cannot be opened: it would read as empty, and empty input passes
        // for HP-GL in the next check.
        ASSERT_TRUE(f) << "missing";
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_EQ(file_kind(text.str()), FileKind::kHpgl);
        // Far stricter than the half that file_kind asks for: of 1000 bytes more than 900 must be
        // understood, so a reader that loses its place in a seed shows up here first.
        EXPECT_GT(hpgl_bytes(text.str()), text.str().size() * 9 / 10);
    }
}

}  // namespace
}  // namespace kora::drawing
