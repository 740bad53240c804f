#include "platform/quoted_name.h"

#include <gtest/gtest.h>

#include <string>

namespace Vorn {
namespace {

// Each name as the system's own tools print it in their messages (checked against cat's
// "No such file or directory" in a UTF-8 locale).
TEST(QuotedNameTest, QuotesAndEscapesAsTheSystemsToolsDo) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"vorn_output.wav", "vorn_output.wav"},
        {"/tmp/a/b-c_d.e,f+g%h@i]j", "/tmp/a/b-c_d.e,f+g%h@i]j"},
        {"", "''"},
        {"my song.wav", "'my song.wav'"},

        {"a\nb.wav", "'a'$'\\n''b.wav'"},
        {"a\033[31mred.wav", "'a'$'\\033''[31mred.wav'"},
        {"end\n", "'end'$'\\n'"},
        {"\n\nstart", "''$'\\n\\n''start'"},
        {"tab\there", "'tab'$'\\t''here'"},
        {"a\rb", "'a'$'\\r''b'"},
        {"a\x01"
         "b",
         "'a'$'\\001''b'"},
        {"a\x7f"
         "b",
         "'a'$'\\177''b'"},
        {"it's.wav", "\"it's.wav\""},
        {"it's é", "\"it's é\""},
        {"#it's", "\"#it's\""},
        {"'", "\"'\""},
        {"it's $x.wav", "'it'\\''s $x.wav'"},
        {"it's~", "'it'\\''s~'"},
        {"a'b\"c", "'a'\\''b\"c'"},
        {"#a", "'#a'"},
        {"a#b", "a#b"},
        {"~a", "'~a'"},
        {"a~", "a~"},
        {"{", "'{'"},
        {"{a}", "{a}"},
        {"a=b", "'a=b'"},
        {"a?b", "'a?b'"},
        {"a*b", "'a*b'"},

        {"a!b", "'a!b'"},
        {"a$b", "'a$b'"},
        {"a`b", "'a`b'"},
        {"a|b", "'a|b'"},
        {"a[b", "'a[b'"},
        {"café.wav", "café.wav"},
        {"\xff\xfe.wav", "''$'\\377\\376''.wav'"},
        {"caf\xc3", "'caf'$'\\303'"},                  // a character cut short
        {"\xc2\x9b.wav", "''$'\\302\\233''.wav'"},     // a C1 control: CSI
        {"\xe2\x80\xa8x", "''$'\\342\\200\\250''x'"},  // the line separator
        {"\xed\xa0\x80", "''$'\\355\\240\\200'"},      // a surrogate is not text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quotedName(c.name), c.shown) << c.shown;
    }
}

// A backslash and a colon are quoted where they are special to the shell, and left as they are
// on Windows, where every path has them.
TEST(QuotedNameTest, FolderAndDriveSeparatorsAsThePlatformHasThem) {
#if defined(_WIN32)
    EXPECT_EQ(quotedName("C:\\Music\\song.wav"), "C:\\Music\\song.wav");
    EXPECT_EQ(quotedName("C:\\My Music\\song.wav"), "'C:\\My Music\\song.wav'");
#else
    EXPECT_EQ(quotedName("a:b"), "'a:b'");  // the separator of the message that follows
    EXPECT_EQ(quotedName("a\\b"), "'a\\b'");
#endif
}

}  // namespace
}  // namespace Vorn
