// Tag files, CSV and JSON: what they hold, and every refusal with the
// file's name and line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "qx_tags.h"
#include "temp_dir.h"

namespace {

// Owns the list that one load returns. The destructor also runs after a refused load, when list is
// still null. A copy would free the same list twice, so load() takes the object by reference.
struct loaded {
    qx_tag_list* list = nullptr;
    std::string message;
    ~loaded() { qx_tag_list_free(list); }
};

// Fills l in place. Use a fresh object for each call, because a second load would overwrite the
// list pointer without freeing the first list. extra names the columns accepted besides the
// built-in ones.
void load(loaded& l, const std::string& path, std::vector<const char*> extra = {})
{
    char msg[QX_TAGS_MESSAGE_SIZE];
    l.list = qx_tags_load(path.c_str(), extra.data(), extra.size(), msg, sizeof msg);
    // msg is not initialised, so this copy relies on the library leaving a terminated string on
    // success as well as on refusal.
    l.message = msg;
}

}  // namespace

TEST(TagFiles, CsvWithCommentsQuotesAndExtraColumns)
{
    temp_dir dir;
    // The rows differ on purpose: one ends in CRLF, one leaves its last two fields empty, and the
    // last gives 3 fields under a 6-column header. Short rows are accepted, while f.csv below
    // shows that a row longer than its header is refused.
    std::string path = dir.write("plant.csv",
                                 "# pumps of line 2\n"
                                 "name,cpu,address,comment,interval,writable\n"
                                 "\n"
                                 "pump1,0,DB10.DBX4.3,\"on, off\",500,yes\r\n"
                                 "  # a comment line\n"
                                 "speed,3,DB10.DBD8:REAL,\"say \"\"fast\"\"\",,\n"
                                 "count,1,DB5.DW2:KZ\n");
    loaded l;
    // "deadband" is allowed here but absent from the header, which separates an allowed column
    // from a present one in the checks below.
    load(l, path, {"interval", "writable", "deadband"});
    ASSERT_NE(l.list, nullptr) << l.message;
    ASSERT_EQ(qx_tag_list_count(l.list), 3u);
    const qx_tag* t = qx_tag_list_tags(l.list);
    EXPECT_STREQ(t[0].name, "pump1");
    EXPECT_EQ(t[0].bit, 3);
    EXPECT_EQ(t[1].cpu, 3);
    EXPECT_EQ(t[1].type, QX_TAG_REAL);
    EXPECT_EQ(t[2].type, QX_TAG_KZ);
    EXPECT_STREQ(qx_tag_list_comment(l.list, 0), "on, off");
    EXPECT_STREQ(qx_tag_list_comment(l.list, 1), "say \"fast\"");
    EXPECT_STREQ(qx_tag_list_extra(l.list, 0, "interval"), "500");
    EXPECT_STREQ(qx_tag_list_extra(l.list, 0, "writable"), "yes");
    // An empty string stands for two cases: an empty or left-out field, and an allowed column the
    // file does not have. Null comes back only for a name that was not passed to the load, such as
    // "colour".
    EXPECT_STREQ(qx_tag_list_extra(l.list, 1, "interval"), "");
    EXPECT_STREQ(qx_tag_list_extra(l.list, 2, "deadband"), "");
    EXPECT_EQ(qx_tag_list_extra(l.list, 0, "colour"), nullptr);
    EXPECT_EQ(qx_tag_list_has_column(l.list, "interval"), 1);
    // Answers from the header, not from the allowed names, so a caller can tell a missing column
    // from an empty field.
    EXPECT_EQ(qx_tag_list_has_column(l.list, "deadband"), 0);
    EXPECT_EQ(qx_tag_list_has_column(l.list, "comment"), 1);
    EXPECT_EQ(qx_tag_list_find(l.list, "speed"), 1);
    EXPECT_EQ(qx_tag_list_find(l.list, "nothing"), -1);
}

TEST(TagFiles, JsonListOfObjects)
{
    temp_dir dir;
    // cpu is given once as a number and once as text, and both forms are taken. The number 500 and
    // the literal true are kept as the texts "500" and "true".
    std::string path = dir.write("plant.json",
                                 "[\n"
                                 "  {\"name\": \"pump1\", \"cpu\": 0, \"address\": \"DB10.DBX4.3\", \"interval\": 500},\n"
                                 "  {\"name\": \"level\", \"cpu\": \"2\", \"address\": \"DB10.DW4:KF\",\n"
                                 "   \"comment\": \"tank \\u00e4\", \"writable\": true}\n"
                                 "]\n");
    loaded l;
    load(l, path, {"interval", "writable"});
    ASSERT_NE(l.list, nullptr) << l.message;
    ASSERT_EQ(qx_tag_list_count(l.list), 2u);
    EXPECT_EQ(qx_tag_list_tags(l.list)[1].cpu, 2);
    EXPECT_STREQ(qx_tag_list_extra(l.list, 0, "interval"), "500");
    EXPECT_STREQ(qx_tag_list_extra(l.list, 1, "writable"), "true");
    // The escape for U+00E4 arrives as the single byte E4 (Latin-1), not as the two UTF-8 bytes C3
    // A4.
    EXPECT_STREQ(qx_tag_list_comment(l.list, 1), "tank \xe4");
}

TEST(TagFiles, RefusalsNameTheFileAndTheLine)
{
    struct { const char* file; const char* text; const char* message; } table[] = {
        {"a.csv", "name,cpu,address\np,0,DB1.DBW0\np,1,DB1.DBW2\n", "a.csv:3: duplicate name \"p\" (first on line 2)"},
        {"b.csv", "name,cpu,address\n# x\np,0,DB1.DBX0.9\n", "b.csv:3: DB1.DBX0.9: bit 9 above 7 (at column 10)"},
        {"c.csv", "# x\nname,cpu,address,colour\n", "c.csv:2: unknown column \"colour\" (allowed: name, cpu, address, comment)"},
        {"d.csv", "name,address\n", "d.csv:1: the header line needs the columns name, cpu and address"},
        {"e.csv", "name,cpu,address\np,16,DB1.DBW0\n", "e.csv:2: cpu \"16\" is no number 0..15"},
        {"f.csv", "name,cpu,address\np,0,DB1.DBW0,x\n", "f.csv:2: 4 fields, the header has 3 columns"},
        {"g.csv", "name,cpu,address\n,0,DB1.DBW0\n", "g.csv:2: name missing"},
        {"h.csv", "name,cpu,address\np,0,\"DB1\n", "h.csv:2: quote not closed"},
        {"i.csv", "# only comments\n", "i.csv:2: no header line (name,cpu,address[,comment])"},
        {"j.json", "[\n {\"name\": \"p\", \"cpu\": 0, \"address\": \"DB1.DBW0\"},\n {\"name\": \"p\", \"cpu\": 0, \"address\": \"DB1.DBW2\"}\n]",
         "j.json:3: duplicate name \"p\" (first on line 2)"},
        {"k.json", "[\n {\"name\": \"p\",\n  \"cpu\": 0, \"adress\": \"DB1.DBW0\"}]", "k.json:3: unknown field \"adress\""},
        {"l.json", "[\n {\"name\": \"p\", \"cpu\": 0,\n  \"address\": \"DB1.DBW0\",]", "l.json:3: member name expected"},
        {"m.json", "[\n {\"name\": \"p\", \"cpu\": 0, \"address\": [1]}]", "m.json:2: field \"address\" is no text or number"},
        {"n.json", "[1]", "n.json:1: a tag object {\"name\": ...} expected"},
        {"o.csv", "name,cpu,address\np\x01q,0,DB1.DBW0\n", "o.csv:2: name has a control character"},
        {"p.json", "[{\"name\": \"p\\u0000q\", \"cpu\": 0, \"address\": \"DB1.DBW0\"}]", "p.json:1: name has a control character"},
    };
    temp_dir dir;
    for (const auto& r : table) {
        loaded l;
        load(l, dir.write(r.file, r.text));
        EXPECT_EQ(l.list, nullptr) << r.file;
        // Only the beginning is compared, so a message may go on after the expected text. A
        // shorter message simply fails the comparison, since substr stops at its end.
        std::string want = dir.path() + "/" + r.message;
        EXPECT_EQ(l.message.substr(0, want.size()), want) << l.message;
    }
    loaded missing;
    load(missing, dir.file("none.csv"));
    EXPECT_EQ(missing.list, nullptr);
    EXPECT_NE(missing.message.find("none.csv: cannot read"), std::string::npos) << missing.message;
}

// A message quotes the file: its control bytes are shown, never sent to
// the terminal that prints the message.
TEST(TagFiles, RefusalsShowControlBytesEscaped)
{
    temp_dir dir;
    loaded l;
    load(l, dir.write("esc.csv", "name,cpu,address\np,0,DB1\x1b[2J\n"));
    EXPECT_EQ(l.list, nullptr);
    EXPECT_NE(l.message.find("DB1\\x1b[2J"), std::string::npos) << l.message;
    // The search above would still pass if the raw byte also appeared elsewhere in the message, so
    // its absence is checked separately.
    EXPECT_EQ(l.message.find('\x1b'), std::string::npos) << l.message;
}

// A tag file that is no regular file is refused at once: a FIFO would
// block the open, a device never end.
TEST(TagFiles, OnlyARegularFileIsRead)
{
    temp_dir dir;
    const std::string fifo = dir.path() + "/tags.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Covers a FIFO without a writer, an endless character device and a directory.
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        loaded l;
        load(l, path);
        EXPECT_EQ(l.list, nullptr) << path;
        EXPECT_NE(l.message.find("not a regular file"), std::string::npos) << path << ": " << l.message;
    }
}
