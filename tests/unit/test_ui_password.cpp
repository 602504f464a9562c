// The stored password: replaced, forgotten, and never half-stored.
#include "ui/password_logic.h"
#include "ui/ui.h"
#include "ui_test_support.h"

using plat::host::Host;

using PasswordTest = UiTest;

TEST_F(PasswordTest, ReplacedAndForgotten) {
    ASSERT_TRUE(StorePassword(rs->settings, "first"));
    EXPECT_STREQ(rs->settings.password, "first");
    ASSERT_TRUE(StorePassword(rs->settings, std::string(254, 'x').c_str()));
    EXPECT_EQ(std::string(rs->settings.password), std::string(254, 'x'));
    ForgetPassword(rs->settings);
    EXPECT_EQ(rs->settings.password, nullptr);
    ForgetPassword(rs->settings);   // nothing stored: nothing happens
    EXPECT_EQ(rs->settings.password, nullptr);
}

TEST_F(PasswordTest, NoMemoryLeavesNoPassword) {
    ASSERT_TRUE(StorePassword(rs->settings, "old"));
    Host().allocCount = 0;
    Host().failAllocAt = 1;
    EXPECT_FALSE(StorePassword(rs->settings, "new"));
    EXPECT_EQ(rs->settings.password, nullptr);
}

TEST_F(PasswordTest, TheAesFormIsKeptAndForgottenWithTheOther) {
    ASSERT_TRUE(StorePassword(rs->settings, "p\xe4ss", "p\xc3\xa4ss"));
    EXPECT_STREQ(rs->settings.password, "p\xe4ss");
    EXPECT_STREQ(rs->settings.aesPassword, "p\xc3\xa4ss");
    ASSERT_TRUE(StorePassword(rs->settings, "ascii"));
    EXPECT_STREQ(rs->settings.password, "ascii");
    EXPECT_EQ(rs->settings.aesPassword, nullptr);
    ASSERT_TRUE(StorePassword(rs->settings, "a", "a"));
    // Memory for the first form but not the second: neither is kept.
    Host().allocCount = 0;
    Host().failAllocAt = 2;
    EXPECT_FALSE(StorePassword(rs->settings, "b", "b"));
    EXPECT_EQ(rs->settings.password, nullptr);
    EXPECT_EQ(rs->settings.aesPassword, nullptr);
}

TEST(PasswordUtf8, WideTextToUtf8) {
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"pw ~", "pw ~"},
        {u"p\u00e4ss", "p\xc3\xa4ss"},
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {u"\u007f\u0080\u07ff\u0800\uffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        {u"\U0001F511", "\xf0\x9f\x94\x91"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        // Unpaired surrogates: high alone, low alone, high at the end.
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xed\xa0\x80" "b"},
        {std::u16string(1, char16_t(0xDC00)), "\xed\xb0\x80"},
        {std::u16string(u"x") + char16_t(0xDBFF), "x\xed\xaf\xbf"},
    };
    for (const auto& c : cases) {
        char out[64];
        memset(out, 'z', sizeof out);
        EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(c.wide.c_str()), out, sizeof out), c.utf8.size());
        EXPECT_EQ(std::string(out), c.utf8);
    }
    // Exactly the room for the text and its NUL, and one byte less.
    char four[4], three[3];
    EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(u"\u00e4a"), four, sizeof four), 3u);
    EXPECT_STREQ(four, "\xc3\xa4" "a");
    EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(u"\u00e4a"), three, sizeof three), 0u);
}

TEST(Wipe, ZeroesEveryByte) {
    char buf[16];
    memset(buf, 'p', sizeof buf);
    WipeBytes(buf, sizeof buf);
    for (char c : buf) EXPECT_EQ(c, 0);
}
