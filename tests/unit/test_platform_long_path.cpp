// The long-path form in which platform/win32 opens the extractor's own file
// by its wide name: which paths get which prefix, and what does not fit.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"

namespace {

std::u16string Form(const std::u16string& path, uint32_t size = 40000) {
    std::u16string out(size, u'#');
    uint32_t n = LongPathForm(reinterpret_cast<const uint16_t*>(path.c_str()), reinterpret_cast<uint16_t*>(out.data()),
                              size);
    if (n == 0) return u"(does not fit)";
    EXPECT_EQ(out[n], u'\0');
    return out.substr(0, n);
}

TEST(LongPathForm, PrefixByKindOfPath) {
    const std::u16string deep(32000, u'd');
    struct Case {
        std::u16string path;
        std::u16string form;
    } cases[] = {
        {u"C:\\dir\\setup.exe", u"\\\\?\\C:\\dir\\setup.exe"},
        {u"c:\\NUL.exe", u"\\\\?\\c:\\NUL.exe"},                       // no device in the long form
        {u"C:/dir/setup.exe", u"\\\\?\\C:\\dir\\setup.exe"},          // '/' is no separator there
        {u"C:\\" + deep + u"\\s.exe", u"\\\\?\\C:\\" + deep + u"\\s.exe"},
        {u"\\\\server\\share\\setup.exe", u"\\\\?\\UNC\\server\\share\\setup.exe"},
        {u"\\\\?\\C:\\dir\\setup.exe", u"\\\\?\\C:\\dir\\setup.exe"},    // already long
        {u"\\\\?\\UNC\\server\\share\\s.exe", u"\\\\?\\UNC\\server\\share\\s.exe"},
        {u"\\\\.\\C:\\setup.exe", u"\\\\.\\C:\\setup.exe"},              // a device path stays
        {u"setup.exe", u"setup.exe"},                                    // not a full path: as it is
        {u"C:setup.exe", u"C:setup.exe"},
        {u"\\dir\\setup.exe", u"\\dir\\setup.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.begin() + std::min<size_t>(c.path.size(), 40)));
        EXPECT_EQ(Form(c.path), c.form);
    }
}

TEST(LongPathForm, ResultThatDoesNotFitIsRefused) {
    // "\\?\C:\ab" is 9 units: 10 with the NUL.
    EXPECT_EQ(Form(u"C:\\ab", 10), u"\\\\?\\C:\\ab");
    EXPECT_EQ(Form(u"C:\\ab", 9), u"(does not fit)");
    EXPECT_EQ(Form(u"\\\\s\\t\\f", 13), u"(does not fit)");   // "\\?\UNC\s\t\f" needs 14
    EXPECT_EQ(Form(u"\\\\s\\t\\f", 14), u"\\\\?\\UNC\\s\\t\\f");
}

}  // namespace
