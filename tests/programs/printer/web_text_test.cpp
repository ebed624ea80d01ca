// SPDX-License-Identifier: MIT
// The texts the pages speak: what a browser or a forged request sends must come out as data,
// never as markup or as another field.
#include "web_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "web_state.h"

namespace kora::printer {
namespace {

// Compares the web layer's encoders with exact text: JSON strings and numbers, decoded form
// fields, a filled HTML template, and the whole JSON of a drawing and of the live state. The last
// two also fix the order of the fields, so adding or moving one there means changing the expected
// text here.
TEST(WebText, JsonStringsCarryAnyTextAsData) {
    // The row with a NUL passes its length, 8, because a string made from the bare literal would
    // end at the NUL. Bytes above 0x7F, as in the UTF-8 row, go through unescaped.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"line\nnext\r\t", "\"line\\nnext\\r\\t\""},
        {std::string("nul\0esc\x1b", 8), "\"nul\\u0000esc\\u001b\""},
        {"</script><b>", "\"</script><b>\""},  // served as JSON, never inside a page
        {"Plotter \xc3\xa9", "\"Plotter \xc3\xa9\""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(json_quote(in), out);
    }
    EXPECT_EQ(json_number(12.50), "12.5");
    EXPECT_EQ(json_number(3.0), "3");
    // A value that rounds to zero must lose its sign too: "0", not "-0".
    EXPECT_EQ(json_number(-0.001), "0");
    // JSON has no word for NaN or infinity, so both become null.
    EXPECT_EQ(json_number(NAN), "null");
    EXPECT_EQ(json_number(INFINITY), "null");
}

TEST(WebText, FormsDecodeAsBrowsersEncodeThem) {
    const auto f = parse_form("session=ab12&name=my+file%21.hpgl&media=iso_a4_210x297mm&fit=&empty&bad=%zz%4&session=forged");
    EXPECT_EQ(f.at("session"), "ab12") << "a field given twice keeps its first value";
    EXPECT_EQ(f.at("name"), "my file!.hpgl");
    EXPECT_EQ(f.at("fit"), "");
    EXPECT_EQ(f.at("empty"), "");
    EXPECT_EQ(f.at("bad"), "%zz%4") << "what is no escape is kept as it is";
    // Splitting at & and = has to come before the escapes are decoded; the other way round, this
    // one field would become two.
    EXPECT_EQ(parse_form("a=%26b%3Dc").at("a"), "&b=c") << "an escaped separator is data";
    EXPECT_TRUE(parse_form("").empty());
    EXPECT_TRUE(parse_form("&&").empty());
}

TEST(WebText, TheTemplateTakesValuesAsTextOnly) {
    const std::string page = "<main data-s=\"@SESSION@\" data-p=\"@PRINTER@\">mail@example.org @NOPE@ @</main>";
    const std::string out = fill_template(page, {{"SESSION", "0a1b"}, {"PRINTER", "a\"><script>x</script>&'"}});
    EXPECT_EQ(out, "<main data-s=\"0a1b\" data-p=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;&#39;\">"
                   "mail@example.org @NOPE@ @</main>");
    // Markers may touch: the @ that closes the first is not taken as the opening of the second.
    EXPECT_EQ(fill_template("@A@@A@", {{"A", "1"}}), "11");
}

TEST(WebState, RequestsAreSentAsTheSignedWordsTheyCarry) {
    // Each request goes out as three numbers, code, x and y, without the spare word. The
    // coordinates are read as signed 16-bit values, so 0xFFFF is sent as -1 and 0x8000 as -32768.
    const std::vector<kora_request> requests = {
        {KORA_BEGIN_PLOT, 0, 0, 0}, {KORA_MOVE, 0xFFFF, 32767, 0}, {KORA_DRAW, 0x8000, 5, 0}, {KORA_END_PLOT, 0, 0, 0}};
    DrawingView d;
    d.job_id = 7;
    d.name = "a \"b\"";
    d.sheet = Sheet{297, 210, 10, false, "A4"};
    d.units_per_mm = 1021 / 25.4;
    d.requests = &requests;
    d.notes = {"not played: LT9"};
    EXPECT_EQ(drawing_json(d),
              "{\"job\":7,\"name\":\"a \\\"b\\\"\",\"sheet\":{\"width_mm\":297,\"height_mm\":210,\"margin_mm\":10,"
              "\"roll\":false},\"units_per_mm\":40.1969,\"scale\":1,\"notes\":[\"not played: LT9\"],\"report\":[],"
              "\"requests\":[1,0,0,3,-1,32767,4,-32768,5,2,0,0]}");
}

TEST(WebState, TheLiveStateSaysWhatIsNotKnownAsNull) {
    LiveView v;
    v.events = 3;
    // The elapsed 12.34 is sent as 12.3, and the NAN for the time left as null.
    v.job = LiveJob{4, 1, 2, 10, 90, 12.34, NAN};
    v.prompt = "Communications error.";
    v.changed_ms = 1700000000123;
    EXPECT_EQ(live_json(v),
              "{\"events\":3,\"job\":{\"id\":4,\"copy\":1,\"copies\":2,\"done\":10,\"total\":90,\"elapsed\":12.3,"
              "\"left\":null},\"ended\":null,\"prompt\":\"Communications error.\",\"changed\":1700000000123}");
}

}  // namespace
}  // namespace kora::printer
