/*
 * Checks a text-scanning JSON reader at three levels: whole arrays turned into records, the values
 * of given keys within one record, and the array that follows a key. Keys are matched without
 * regard to case, and a missing one leaves an empty string in its place, so that values stay
 * aligned with the names asked for. The last test uses Python as an independent reference.
 */
#include "util/json/json_records.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using strs = std::vector<std::string>;

TEST(ParseJsonRecords, RecordsNamesAndIndex)
{
    std::vector<json_object> objs(3);
    // The vector starts with three records and must end with two, so old contents are replaced.
    // The second record has no size and still gets an empty second value.
    EXPECT_TRUE(parse_json_records(objs, {"Name", "Size"}, "[{\"name\":\"a\",\"size\":1},{\"NAME\":\"b\"}]"));
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0].values, (strs{"a", "1"}));
    EXPECT_EQ(objs[1].values, (strs{"b", ""}));
    for (const auto& o : objs) {
        EXPECT_EQ(o.names, (strs{"Name", "Size"}));
        EXPECT_EQ(o.name_index, (std::map<std::string, uint32_t>{{"name", 0}, {"size", 1}}));
    }
    EXPECT_TRUE(parse_json_records(objs, {"A", "a", ""}, "{\"a\":1}"));
    ASSERT_EQ(objs.size(), 1u);
    // "A" and "a" fold to one index key, which keeps the first position, 0, while both columns
    // receive the value. The empty name is indexed too, at 2.
    EXPECT_EQ(objs[0].name_index, (std::map<std::string, uint32_t>{{"", 2}, {"a", 0}}));
    EXPECT_EQ(objs[0].values, (strs{"1", "1", ""}));
}

TEST(GetJsonValues, Table)
{
    struct row {
        std::string record;
        strs keys, values;
    };
    // A comma inside quotes belongs to the value, but nesting is not followed: the object under
    // "a" ends before its first closing brace and comes back as {"x":1 without it.
    const row rows[] = {
        {"{\"a\":\"x,y\"}", {"a"}, {"x,y"}},
        {"{\"a\":\"x,y\",\"b\":2}", {"a", "b"}, {"x,y", "2"}},
        {"{\"a\":{\"x\":1},\"b\":2}", {"a", "b"}, {"{\"x\":1", "2"}},
        {"\"a\" :1}", {"a"}, {"1"}},
        {"{\"a\":1", {"a"}, {""}},          // nothing ends the value
        {"{\"a\" 1}", {"a"}, {""}},         // no colon
        {"{\"A\": 'q' }", {"a"}, {"q"}},
    };
    for (const auto& r : rows) {
        strs v;
        // True does not mean that a key was found: the rows without a colon or an end also return
        // true, with an empty value.
        EXPECT_TRUE(get_json_values(v, r.keys, r.record)) << r.record;
        EXPECT_EQ(v, r.values) << r.record;
    }
    strs v{"stale"};
    EXPECT_FALSE(get_json_values(v, {"a"}, ""));
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(get_json_values(v, {}, "{}"));
}

TEST(GetJsonArrays, KeyColonBracketDistances)
{
    strs v;
    EXPECT_TRUE(get_json_arrays(v, {"items"}, "{\"items\": [{\"a\":1},{\"a\":2}]}"));
    // The text returned begins at the key name, after its opening quote, and stops before the
    // closing bracket.
    EXPECT_EQ(v, (strs{"items\": [{\"a\":1},{\"a\":2}"}));
    EXPECT_FALSE(get_json_arrays(v, {"items"}, "{\"items\"   : [{\"a\":1}]}"));
    EXPECT_EQ(v, (strs{""}));
    EXPECT_FALSE(get_json_arrays(v, {"items"}, "{\"items\": [{\"a\":1}"));  // no "]"
    EXPECT_FALSE(get_json_arrays(v, {"items"}, "{\"items\": [1, 2, 3, 4, 5, 6]}"));  // "}" too far back
}

// Records written by Python's json.dumps read back to json.loads's values.
TEST(ParseJsonRecords, AgreesWithPython)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const char* script =
        "import json,sys\n"
        "recs=[{'id':i,'Name':'file%d.txt'%i,'size':i*37,'ok':i%2==0,'note':None} for i in range(20)]\n"
        "print(json.dumps(recs))\n"
        "for r in json.loads(json.dumps(recs)):\n"
        "  print('|'.join(json.dumps(r[k]).strip('\"') for k in ['id','Name','size','ok','note']))\n";
    auto r = vok_test::run_process("python3", {"-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first output line is the array to parse; the rest holds the expected values, one record
    // per line. By default json.dumps puts a blank after each colon and comma, which the reader
    // has to skip.
    const size_t nl = r.out.find('\n');
    std::vector<json_object> objs;
    ASSERT_TRUE(parse_json_records(objs, {"id", "name", "size", "ok", "note"}, r.out.substr(0, nl)));
    std::string mine;
    for (const auto& o : objs) {
        for (size_t i = 0; i < o.values.size(); ++i) mine += (i ? "|" : "") + o.values[i];
        mine += "\n";
    }
    EXPECT_EQ(mine, r.out.substr(nl + 1));
}

}  // namespace
