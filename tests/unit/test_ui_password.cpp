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

TEST(Wipe, ZeroesEveryByte) {
    char buf[16];
    memset(buf, 'p', sizeof buf);
    WipeBytes(buf, sizeof buf);
    for (char c : buf) EXPECT_EQ(c, 0);
}
