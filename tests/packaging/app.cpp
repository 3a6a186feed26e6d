// The C++ user of the installed packages: the same write and read back as
// app.c, through the headers in a C++ program.
#include <cstdio>
#include <vector>

#include "qx7_client.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    if (qx7m_open_shm(0, argv[1], -1) != QX_OK) return 1;
    int h = qx7m_open_task(0, 10);
    if (h < 0) return 1;
    const std::vector<unsigned char> in{0xca, 0xfe, 0xba, 0xbe};
    std::vector<unsigned char> out(in.size());
    const auto handle = static_cast<unsigned char>(h);
    if (qx7m_write(0, handle, in.data(), 'D', 10, 8, 4, 0, 10) != QX_WRITE_OK) return 1;
    int rc = qx7m_fetch(0, handle, out.data(), 'D', 10, 8, 4, 0, 10);
    qx7m_close_shm(0, 5);
    std::printf("C++: %s\n", rc == QX7M_FETCH_OK && out == in ? "read back" : qx7_errortext_en(rc));
    return rc == QX7M_FETCH_OK && out == in ? 0 : 1;
}
