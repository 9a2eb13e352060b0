/*
 * Checks path splitting, Windows path clean-up and environment variable expansion, mostly through
 * tables of inputs and expected results. Two of the tables also run the wide functions by widening
 * their text one char at a time, so those rows have to stay ASCII. The checks are EXPECT macros
 * that mostly print the input, so one failing row is named and the rows after it still run. The
 * expansion tests change the environment of the whole process, and their fixture undoes that after
 * each test.
 */
#include "util/text/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// When ok is false, dir and name hold what the narrow form leaves behind; the wide form is then
// checked against its starting values instead.
struct path_case {
    std::string path;
    bool ok;
    std::string dir;
    std::string name;
};

TEST(SplitPath, Table) {
    // A backslash outranks a slash: "a\b/c" is cut at the backslash although the slash comes
    // later. A separator at index 0 is no cut, so "\file.txt" gives "." as directory and the whole
    // text as name. With "dir\.." the directory keeps the full text and the name becomes ".".
    const path_case table[] = {
        {"C:\\dir\\file.txt", true, "C:\\dir", "file.txt"},
        {"a/b/c", true, "a/b", "c"},
        {"a\\b/c", true, "a", "b/c"},
        {"dir\\..", true, "dir\\..", "."},
        {"dir/..", true, "dir//..", "."},
        {"file.txt", true, ".", "file.txt"},
        {"\\file.txt", true, ".", "\\file.txt"},
        {"\\a/b", true, ".", "\\a/b"},
        {"/file.txt", true, ".", "/file.txt"},
        {"..", true, "..", "."},
        {"dir\\", true, "dir", ""},
        {"\\\\?\\C:\\x", true, "\\\\?\\C:", "x"},
        {"", false, "", ""},
    };
    for (const auto& c : table) {
        // The stale start values show that both outputs are written for each row, including the
        // empty path, which fails but still clears them.
        std::string dir = "stale", name = "stale";
        EXPECT_EQ(split_path(c.path, dir, name), c.ok) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        std::wstring wdir = L"stale", wname = L"stale";
        std::wstring wpath(c.path.begin(), c.path.end());
        EXPECT_EQ(split_path_wide(wpath, wdir, wname), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(wdir, std::wstring(c.dir.begin(), c.dir.end())) << c.path;
            EXPECT_EQ(wname, std::wstring(c.name.begin(), c.name.end())) << c.path;
        } else {
            EXPECT_EQ(wdir, L"stale");  // the wide form leaves its outputs alone
            EXPECT_EQ(wname, L"stale");
        }
    }
    std::string dir = "x", name = "y";
    // A null pointer fails without touching the outputs, unlike the empty string in the table,
    // which clears them.
    EXPECT_FALSE(split_path(static_cast<const char*>(nullptr), dir, name));
    EXPECT_EQ(dir, "x");
    EXPECT_TRUE(split_path("a\\b", dir, name));
    EXPECT_EQ(name, "b");
}

TEST(SplitPathExt, Table) {
    // The last dot of the name decides: "archive.tar.gz" gives "archive.tar" and "gz". A leading
    // dot counts too, so ".profile" has an empty base, and a closing dot leaves an empty
    // extension.
    const std::tuple<const char*, const char*, const char*, const char*> table[] = {
        {"C:\\d\\archive.tar.gz", "C:\\d", "archive.tar", "gz"},
        {"C:\\d\\README", "C:\\d", "README", ""},
        {"C:\\d\\.profile", "C:\\d", "", "profile"},
        {"name.", ".", "name", ""},
        {"$IABC123.txt", ".", "$IABC123", "txt"},
    };
    for (const auto& [path, dir, base, ext] : table) {
        std::string d, b, e;
        EXPECT_TRUE(split_path_ext(path, d, b, e)) << path;
        EXPECT_EQ(d, dir) << path;
        EXPECT_EQ(b, base) << path;
        EXPECT_EQ(e, ext) << path;
    }
    std::string d = "x", b = "y", e = "z";
    // Here null does clear the outputs, unlike in split_path. Joining the three strings checks
    // them all at once.
    EXPECT_FALSE(split_path_ext(nullptr, d, b, e));
    EXPECT_EQ(d + b + e, "");
    EXPECT_FALSE(split_path_ext("", d, b, e));

    // On failure the wide form keeps its outputs, so the joined text is still "xyz".
    std::wstring wd = L"x", wb = L"y", we = L"z";
    EXPECT_FALSE(split_path_ext_wide(L"", wd, wb, we));
    EXPECT_EQ(wd + wb + we, L"xyz");
    EXPECT_TRUE(split_path_ext_wide(L"r\\$RABC.doc", wd, wb, we));
    EXPECT_EQ(wd, L"r");
    EXPECT_EQ(wb, L"$RABC");
    EXPECT_EQ(we, L"doc");
}

TEST(WindowsForms, VssDevicePath) {
    // The first argument selects lower case, the second the leading "\\?\GLOBALROOT" part. The
    // long form has 46 characters, so a path with a one-digit copy number has 47, the length from
    // which only_shadow looks for "global".
    EXPECT_EQ(vss_device_path(true, true), "\\\\?\\globalroot\\device\\harddiskvolumeshadowcopy");
    EXPECT_EQ(vss_device_path(false, true), "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy");
    EXPECT_EQ(vss_device_path(false, false), "\\Device\\HarddiskVolumeShadowCopy");
    EXPECT_EQ(vss_device_path(false, true).size(), 46u);
}

TEST(WindowsForms, StripLongPathPrefix) {
    // Stripping takes three characters and leaves the fourth, a backslash, so "\\?\C:\x" becomes
    // "\C:\x". keep_drive protects only a prefix followed by a drive letter, which is why
    // PhysicalDrive0 still loses its prefix. With only_shadow, a path under 47 characters is
    // stripped without the "global" test, as the short UNC row shows.
    struct c {
        std::string in;
        bool keep_drive;
        bool only_shadow;
        std::string out;
    };
    const std::string shadow1 = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1";
    const c table[] = {
        {"\\\\?\\C:\\x", true, false, "\\\\?\\C:\\x"},
        {"\\\\?\\C:\\x", false, false, "\\C:\\x"},
        {"\\\\.\\C:", true, false, "\\\\.\\C:"},
        {"\\\\.\\C:", false, false, "\\C:"},
        {"\\\\.\\PhysicalDrive0", true, false, "\\PhysicalDrive0"},
        {"C:\\plain", false, false, "C:\\plain"},
        {shadow1, false, false, "\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"},
        {shadow1, false, true, "\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"},
        {shadow1 + "2\\x", false, true, "\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy12\\x"},
        // 47 characters or more without "global" at index 4: not a shadow copy
        {"\\\\?\\UNC\\server\\share\\a\\very\\long\\path\\name\\and\\more\\x\\y", false, true,
         "\\\\?\\UNC\\server\\share\\a\\very\\long\\path\\name\\and\\more\\x\\y"},
        {"\\\\?\\UNC\\server\\share\\x", false, true, "\\UNC\\server\\share\\x"},
        {"\\\\?\\", true, false, "\\"},
    };
    for (const auto& t : table) {
        // The function edits its argument in place, so each row works on a copy.
        std::string s = t.in;
        strip_long_path_prefix(s, t.keep_drive, t.only_shadow);
        EXPECT_EQ(s, t.out) << t.in;
        std::wstring w(t.in.begin(), t.in.end());
        strip_long_path_prefix_wide(w, t.keep_drive, t.only_shadow);
        EXPECT_EQ(w, std::wstring(t.out.begin(), t.out.end())) << t.in;
    }
}

TEST(WindowsForms, NormalizeSystemPath) {
    // The same string is reused for all calls, so each result also shows that the previous one was
    // replaced. Arguments after the file name are cut off, and the path comes back in lower case.
    std::string out = "old";
    EXPECT_TRUE(normalize_system_path("%SystemRoot%\\System32\\svchost.exe -k netsvcs", out,
                                      "C:\\Windows"));
    EXPECT_EQ(out, "c:\\windows\\system32\\svchost.exe");
    EXPECT_TRUE(normalize_system_path("\\SystemRoot\\System32\\drivers\\x.sys", out, "C:\\Windows"));
    EXPECT_EQ(out, "c:\\windows\\system32\\drivers\\x.sys");
    EXPECT_TRUE(normalize_system_path("\\??\\C:\\Drivers\\A.SYS /quiet", out, "C:\\Windows"));
    EXPECT_EQ(out, "c:\\drivers\\a.sys");
    // A relative path is put below the given root, and that root keeps its own case: "D:\Win"
    // stays while the rest is lowered.
    EXPECT_TRUE(normalize_system_path("System32\\DRIVERS\\y.sys", out, "D:\\Win"));
    EXPECT_EQ(out, "D:\\Win\\system32\\drivers\\y.sys");
    // The copy path is expanded first and then loses three leading characters, the same shape
    // strip_long_path_prefix leaves.
    EXPECT_TRUE(normalize_system_path("%vss%1\\x", out, "C:\\Windows"));
    EXPECT_EQ(out, "\\globalroot\\device\\harddiskvolumeshadowcopy1\\x");
    EXPECT_FALSE(normalize_system_path(nullptr, out, "C:\\Windows"));
    EXPECT_EQ(out, "");
}

// Removes the variables the tests set, since they would otherwise last into later tests of the
// process. A test that sets a new name has to add it to this list.
class EnvExpansion : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* n : {"VOKT_HOME", "VOKT_A", "VOKT_B", "VOKT_C", "VOKT_EMPTY", "VSS"}) unsetenv(n);
    }
};

TEST_F(EnvExpansion, Table) {
    setenv("VOKT_HOME", "/u", 1);
    setenv("VOKT_EMPTY", "", 1);
    // Both must be absent: the table expects "%VOKT_A%B%" to stay as it is, and a real VSS
    // variable would win over the built-in shadow copy path.
    unsetenv("VOKT_A");
    unsetenv("VSS");
    // An unset name stays in the text with its percent signs, while a variable set to an empty
    // value is replaced by nothing, so "a%VOKT_EMPTY%b" gives "ab".
    const std::tuple<std::string, bool, std::string> table[] = {
        {"%VOKT_HOME%/x", false, "/u/x"},
        {"50%", false, "50%"},
        {"%NOSUCHVAR_VOKT%", false, "%NOSUCHVAR_VOKT%"},
        {"%VSS%1", true, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"},
        {"%vss%1", true, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"},
        {"%VSS%1", false, "%VSS%1"},
        {"%VOKT_A%B%", false, "%VOKT_A%B%"},
        {"a%VOKT_EMPTY%b", false, "ab"},
        {"%%", false, "%%"},
        {"%VOKT_HOME%%VOKT_HOME%", false, "/u/u"},
        {"", false, ""},
    };
    for (const auto& [in, vss, out] : table) EXPECT_EQ(expand_env_vars(in, vss), out) << in;
    // Once the name resolves, the same input gives "xB%": the last percent sign has no partner and
    // stays.
    setenv("VOKT_A", "x", 1);
    EXPECT_EQ(expand_env_vars("%VOKT_A%B%", false), "xB%");
}

TEST_F(EnvExpansion, VariableNamedVssWins) {
    setenv("VSS", "mine", 1);
    EXPECT_EQ(expand_env_vars("%VSS%1", true), "mine1");
}

TEST_F(EnvExpansion, ReferencesInsideValuesAreExpandedAndLoopsEnd) {
    setenv("VOKT_HOME", "/u", 1);
    // The search resumes where the inserted value begins.
    setenv("VOKT_B", "%VOKT_HOME%/y", 1);
    EXPECT_EQ(expand_env_vars("%VOKT_B%", false), "/u/y");
    EXPECT_EQ(expand_env_vars("a%VOKT_B%b%VOKT_HOME%", false), "a/u/yb/u");
    // An unknown name inside a value is passed over, and the reference behind it is still
    // expanded.
    setenv("VOKT_C", "%NOSUCHVAR_VOKT%%VOKT_HOME%", 1);
    EXPECT_EQ(expand_env_vars("%VOKT_C%", false), "%NOSUCHVAR_VOKT%/u");
    // A value that gives itself back ends at the cap on expansions, one that
    // grows at the 512-character limit.
    setenv("VOKT_A", "%VOKT_A%", 1);
    EXPECT_EQ(expand_env_vars("%VOKT_A%", false), "%VOKT_A%");
    setenv("VOKT_A", "%VOKT_B%", 1);
    setenv("VOKT_B", "%VOKT_A%", 1);
    // The two names take turns, so ending on VOKT_A means that an even number of expansions was
    // made.
    EXPECT_EQ(expand_env_vars("<%VOKT_A%>", false), "<%VOKT_A%>");
    // The text starts at 10 characters and gains 2 with each expansion. After 251 it has exactly
    // 512, which is not yet past the limit, so one more follows and it stops at 514 with 252
    // letters on each side. The cap on expansions therefore has to allow at least 252.
    setenv("VOKT_A", "x%VOKT_A%y", 1);
    EXPECT_EQ(expand_env_vars("<%VOKT_A%>", false),
              "<" + std::string(252, 'x') + "%VOKT_A%" + std::string(252, 'y') + ">");
}

TEST_F(EnvExpansion, LongTextsStop) {
    setenv("VOKT_HOME", "/u", 1);
    // The text is past the limit before the first expansion, so even a known name stays.
    std::string long_text = std::string(600, 'a') + "%VOKT_HOME%";
    EXPECT_EQ(expand_env_vars(long_text, false), long_text);
    // the expansion that passes 512 characters is the last one
    setenv("VOKT_A", std::string(600, 'v').c_str(), 1);
    EXPECT_EQ(expand_env_vars("%VOKT_A%%VOKT_HOME%", false), std::string(600, 'v') + "%VOKT_HOME%");
}

TEST_F(EnvExpansion, NamesWithEqualsOrNulAreNotLookedUp) {
    // The environment entry reads "VOKT_A=B=C", so a lookup that merely compares the start of
    // entries would find "VOKT_A=B" with the value "C".
    setenv("VOKT_A", "B=C", 1);
    EXPECT_EQ(expand_env_vars("%VOKT_A=B%", false), "%VOKT_A=B%");
    // Passed on as a C string, this name would end at the NUL and wrongly match VOKT_A.
    std::string nul_name = std::string("%VOKT_A") + '\0' + "x%";
    EXPECT_EQ(expand_env_vars(nul_name, false), nul_name);
}

}  // namespace
