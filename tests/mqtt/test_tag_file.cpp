// Tag files with the bridge's columns.
#include <gtest/gtest.h>

#include <ostream>

#include "tag_file.h"
#include "printed_name.h"

namespace {

TEST(TagFile, ReadsTheBridgeColumns)
{
    std::vector<bridge_tag> tags;
    // The leading # line is skipped and the header names the columns. The 3 is the server number
    // that the tags of this file get.
    auto errors = read_tag_file(
        "# plant\nname,cpu,address,interval,deadband,max_interval,writable,comment\n"
        "line/speed,1,DB10.DBW4:INT,100,2.5,60,yes,motor\n"
        "temp,0,DB10.DBD8:REAL,,5%,,no,\n",
        "plant.tags", 3, tags);
    // Must stop the test here, because the lines below index into tags.
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "line/speed");
    EXPECT_EQ(tags[0].tag.type, QX_TAG_INT);
    EXPECT_EQ(tags[0].tag.byte, 4);
    EXPECT_EQ(tags[0].server, 3);
    EXPECT_EQ(tags[0].tag.cpu, 1);
    EXPECT_EQ(tags[0].interval_ms, 100);
    EXPECT_DOUBLE_EQ(tags[0].deadband, 2.5);
    EXPECT_FALSE(tags[0].deadband_percent);
    EXPECT_EQ(tags[0].max_interval_s, 60);
    EXPECT_TRUE(tags[0].writable);
    // The second row leaves interval empty, which gives the default of 1000 ms.
    EXPECT_EQ(tags[1].interval_ms, 1000);
    // The trailing percent sign in "5%" sets this flag; the plain 2.5 of the first row leaves it
    // clear.
    EXPECT_TRUE(tags[1].deadband_percent);
    EXPECT_FALSE(tags[1].writable);
}

struct bad_file {
    const char* text;
    // Part of the first error's text, not the whole of it.
    const char* error;
};

// Makes a failing case print its expected error instead of the raw bytes of the struct.
void PrintTo(const bad_file& b, std::ostream* os) { *os << b.error; }

class TagFileBad : public ::testing::TestWithParam<bad_file> {};

TEST_P(TagFileBad, IsReportedWithFileAndLineOrTag)
{
    std::vector<bridge_tag> tags;
    auto errors = read_tag_file(GetParam().text, "t.csv", 0, tags);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(GetParam().error), std::string::npos) << errors[0];
    // rfind from position 0 matches only at the start, so the message must begin with the file
    // name.
    EXPECT_EQ(errors[0].rfind("t.csv", 0), 0u) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, TagFileBad,
    ::testing::Values(bad_file{"name,cpu,address,writable\na,0,DB1.DBW0,yes\na,0,DB1.DBW2,no\n", "t.csv:3"},
                      bad_file{"name,cpu,address\nc,0,DB1.DBX0.8\n", "t.csv:2"},
                      bad_file{"name,cpu,address,colour\na,0,DB1.DBW0,red\n", "t.csv:1"},
                      bad_file{"name,cpu,address,writable\nb,0,DB1.DBW2,maybe\n", "tag \"b\": writable \"maybe\""},
                      bad_file{"name,cpu,address,interval\nb,0,DB1.DBW2,5\n", "interval \"5\""},
                      bad_file{"name,cpu,address,deadband\nb,0,DB1.DBW2,-1\n", "deadband \"-1\""},
                      bad_file{"name,cpu,address,max_interval\nb,0,DB1.DBW2,1s\n", "max_interval \"1s\""},
                      bad_file{"name,cpu,address\nstatus,0,DB1.DBW0\n", "the bridge's own topics"},
                      bad_file{"name,cpu,address\nd/set,0,DB1.DBW0\n", "the bridge's own topics"},
                      bad_file{"name,cpu,address\ne+,0,DB1.DBW0\n", "name may hold"}), printed_name_and_place());

TEST(TagFile, NamesAreUniqueAcrossFiles)
{
    std::vector<bridge_tag> tags;
    EXPECT_TRUE(read_tag_file("name,cpu,address\na,0,DB1.DBW0\n", "one.csv", 0, tags).empty());
    // The same vector goes in again: the reader appends to it and checks new names against the
    // tags already there.
    auto errors = read_tag_file("name,cpu,address\na,0,DB2.DBW0\n", "two.csv", 1, tags);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "two.csv: tag \"a\" named in two tag files");
    // The refused tag was not added; the one from the first file stays.
    EXPECT_EQ(tags.size(), 1u);
}

}  // namespace
