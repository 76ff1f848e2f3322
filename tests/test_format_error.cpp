/*
 * Checks, through fixed inputs and expected strings, how a service answer or a transport error
 * becomes one line of message text, and how white space is trimmed from text. The table test feeds
 * status, body and declared content type through _format_error and compares the result byte for
 * byte. A second test settles which source wins when an answer, an error, both or neither is
 * given. The tests share no state and need no service, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/unicode_text.h"
#include "uploader/service/event_service.h"

using kestrova::uploader::_format_error;
using kestrova::uploader::HttpResponse;

namespace {

// Counts copies, not bytes: 300 copies of the two-byte \xC3\xA9 make 600 bytes but 300 characters,
// which lets the table tell a cut by characters (400 bytes left) from a cut by bytes.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

TEST(FormatError, AnswerTable) {
    // 12 + 300 + 14 = 326 characters, so the cut at 200 keeps the opening tags and 188 of the x's.
    const std::string long_html = "<html><body>" + repeat("x", 300) + "</body></html>";
    // Printing a value this deep would recurse once per level and overflow the stack.
    const std::string deep =
        R"({"detail":[{"loc":)" + repeat("[", 200000) + repeat("]", 200000) + "}]}";
    struct Case {
        const char* label;
        long status;
        std::string body;
        std::string content_type;
        std::string expected;
    };
    // A detail of null, "", 0, false or {} gives back the whole body, but an empty list gives
    // empty text. The status shows up only when the body is empty.
    const Case cases[] = {
        {"two msgs", 422, R"({"detail":[{"msg":"field required"},{"msg":"bad email"}]})",
         "application/json", "field required; bad email"},
        {"detail text, any status", 200, R"({"detail":"Event not found"})", "", "Event not found"},
        {"empty list", 422, R"({"detail":[]})", "", ""},
        {"item without msg", 422, R"({"detail":[{"loc":["body","email"]},{"msg":"x"}]})", "",
         R"({"loc":["body","email"]}; x)"},
        {"msg not text", 422, R"({"detail":[{"msg":5},{"msg":null}]})", "", "5; null"},
        {"list of texts", 400, R"({"detail":["a","b"]})", "", R"({"detail":["a","b"]})"},
        {"nested object", 400, R"({"detail":{"code":7}})", "", R"({"code":7})"},
        {"number", 400, R"({"detail":42})", "", "42"},
        {"null", 400, R"({"detail":null})", "", R"({"detail":null})"},
        {"empty text", 400, R"({"detail":""})", "", R"({"detail":""})"},
        {"zero", 400, R"({"detail":0})", "", R"({"detail":0})"},
        {"false", 400, R"({"detail":false})", "", R"({"detail":false})"},
        {"empty object", 400, R"({"detail":{}})", "", R"({"detail":{}})"},
        {"no detail", 500, R"({"error":"boom"})", "", R"({"error":"boom"})"},
        {"JSON not an object", 500, R"(["boom"])", "", R"(["boom"])"},
        {"HTML page cut to 200 characters", 502, long_html, "text/html", long_html.substr(0, 200)},
        {"empty body", 502, "", "", "HTTP 502"},
        {"nested too deeply to read as JSON", 422, deep, "application/json", deep.substr(0, 200)},
        {"characters, not bytes", 500, repeat("\xC3\xA9", 300), "text/plain",
         repeat("\xC3\xA9", 200)},
        {"invalid UTF-8 replaced", 500,
         "\xFF\xFE"
         "abc\xE2\x82",
         "text/plain",
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "abc\xEF\xBF\xBD"},
        {"latin-1 declared", 500, "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"windows-1252 declared", 500, "\x93hi\x94", "text/html; charset=\"windows-1252\"",
         "\xE2\x80\x9Chi\xE2\x80\x9D"},
        {"unknown charset read as UTF-8", 500, "ok \xC3\xA9", "text/plain; charset=x-unknown",
         "ok \xC3\xA9"},
    };
    for (const Case& c : cases) {
        HttpResponse response{c.status, c.body, c.content_type};
        EXPECT_EQ(_format_error(&response), c.expected) << c.label;
    }
}

TEST(FormatError, AnswerWinsOverErrorAndErrorOverNothing) {
    const std::string error = "Recv failure: Connection reset by peer";
    // The body is empty on purpose: even an answer with nothing to say beats the error text.
    HttpResponse response{503, "", ""};
    EXPECT_EQ(_format_error(&response, &error), "HTTP 503");
    EXPECT_EQ(_format_error(nullptr, &error), error);
    EXPECT_EQ(_format_error(nullptr, nullptr), "Unknown error");
}

TEST(UnicodeText, TrimWhiteSpace) {
    using kestrova::uploader::trim_white_space;
    EXPECT_EQ(trim_white_space("  12345678\t\r\n"), "12345678");
    // The literal is split because a hex escape takes every hex digit after it, and the "a" would
    // be read as part of \xA0.
    EXPECT_EQ(trim_white_space("\xC2\xA0"
                               "a b\xE3\x80\x80"),
              "a b");                               // no-break and ideographic space
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");  // invalid bytes are kept
    EXPECT_EQ(trim_white_space(" \t "), "");
}
