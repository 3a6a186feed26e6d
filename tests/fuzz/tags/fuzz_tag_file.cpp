// libFuzzer target over the tag-file loader (CSV and JSON), with two extra
// columns allowed.
#include <cstdint>

#include "qx_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* extra[] = {"interval", "writable"};
    char msg[QX_TAGS_MESSAGE_SIZE];
    qx_tag_list* list = qx_tags_load_text(reinterpret_cast<const char*>(data), size, "fuzz.csv", extra, 2, msg,
                                          sizeof msg);
    if (!list) return 0;
    size_t n = qx_tag_list_count(list);
    for (size_t i = 0; i < n; ++i) {
        // Column names from extra must give a non-null text for each loaded tag, whether or not
        // the input has that column.
        if (!qx_tag_list_extra(list, i, "interval")) __builtin_trap();
        qx_tag_list_comment(list, i);
        // Looking a tag up by name must lead back to its own index, so two loaded tags can't share
        // a name.
        if (qx_tag_list_find(list, qx_tag_list_tags(list)[i].name) != static_cast<long>(i)) __builtin_trap();
    }
    qx_tag_list_free(list);
    return 0;
}
