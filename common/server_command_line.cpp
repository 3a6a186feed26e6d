// Command line, start banner and the -v information text of every server.
#include <cstdio>
#include <cstring>
#include <string>

#include "log.h"
#include "qx_version.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "server_skeleton.h"
#include "text_util.h"

// Reads the arguments and writes the texts in which a server describes itself. parse_command_line
// leaves its findings in globals (show_info, the log file name, the stdout counter, the rc-file
// name), and its result tells the caller whether to go on, print help or version, or give up. The
// banner goes through the log, while the information, help and version texts go straight to
// stdout. All of them print server_name, so it has to be set beforehand.
bool show_info = false;

// Arguments act from left to right. The scan ends at --help, --version or a bad argument, and
// whatever stood before it has already taken effect. -v does not end it, so an rc-file named after
// -v is still taken.
int parse_command_line(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-v") == 0) {
            show_info = true;
        } else if (std::strcmp(a, "-l") == 0) {
            // "-l" as the last argument names no file and is skipped.
            if (i + 1 < argc) copy_bounded(log_file_name, argv[++i], sizeof log_file_name);
        } else if (std::strcmp(a, "-lo") == 0) {
            ++log_to_stdout;
        } else if (std::strcmp(a, "--help") == 0) {
            return command_line_help;
        } else if (std::strcmp(a, "--version") == 0) {
            return command_line_version;
        } else if (a[0] == '-') {
            // Only the first character is tested, so a lone "-" ends here too, and an rc-file
            // whose name starts with a dash has to be given as "./-name".
            return -1;  // the arguments after it are not looked at
        } else if (std::strlen(a) >= sizeof rc_file_name) {
            // Cut short it could name another, existing file: a bad command
            // line, reported after the banner by the skeleton.
            return -1;
        } else {
            // With several names the last one wins. The test above leaves room for the NUL: 511
            // characters fit the 512-byte array, 512 are refused.
            copy_bounded(rc_file_name, a, sizeof rc_file_name);
        }
    }
    return 0;
}

// Taken from the pointer size of the build: 8 bytes give 64, 4 bytes give 32.
static constexpr int word_bits = static_cast<int>(sizeof(void*) * 8);

void print_banner()
{
    static const char frame[] = "***************************************************\n";
    log_printf('B', "\n");
    log_printf('B', "%s", frame);
    // The name is padded to 13 characters and also cut at 13 here, so the text after it starts in
    // the same column for every server.
    log_printf('B', "*  %.13s %2iBit %s vom %s     *\n", server_name, word_bits, QX_VERSION_TEXT,
               QX_RELEASE_DATE);
    log_printf('B', "%s", frame);
    log_printf('B', "*  PLC gateway for SIMATIC S5 and S7 controllers  *\n");
    log_printf('B', "*  qx server family, Linux edition                *\n");
    log_printf('B', "*                                                 *\n");
    log_printf('B', "%s", frame);
    log_printf('s', "OS = Little-Endian\n");
}

void print_info_text(uint16_t max_links)
{
    std::puts("\nUSAGE:");
    std::puts("SERVER_NAME <rc-file>    to start the server");
    std::puts("SERVER_NAME -v           getting informations about the server");
    std::puts("SERVER_NAME -l <logfile> write to <logfile> instead of stdout");
    std::puts("SERVER_NAME -lo          also write to stdout\n");
    std::puts("This server:");
    // Only the four capability counts end with just their own line break.
    std::printf("%.13s for %2iBit Intel or AMD systems\n\n", server_name, word_bits);
    std::printf("Version %s compiled at %s\n\n", QX_VERSION_TEXT, QX_RELEASE_DATE);
    std::puts("Capabilities of this server:");
    std::printf("Maximum count of parallel jobs (Auftraege): %i\n", shm_auftr_blocks_anz);
    // A server without PLC links passes 0, and the line is left out.
    if (max_links > 0)
        std::printf("Maximum count of connections between server and plc(s):%i\n", max_links);
    std::puts("\nCapabilities of the client library of this compilation:");
    std::puts("(qx512_client.o, qx512_client or qx7_client.o, qx7_client)");
    std::printf("Maximum count of parallely accessible servers : %i\n", 10);
    std::printf("Maximum count of jobs (Auftraege) on each server: %i\n", 32);
    std::puts("\n");
    // stdout is buffered when it is a pipe or a file; flushing puts this text out before anything
    // written later by another route.
    std::fflush(stdout);
}

// The program's name without the blanks that pad it for the log.
static std::string program_name()
{
    // The blanks are removed from a copy, since the log still needs the padded name. The empty
    // test comes before back(), so a name of blanks alone ends as an empty string.
    std::string n = server_name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
}

void print_help_text()
{
    // The temporary string lives until the printf call has returned, so its c_str() pointer is
    // valid throughout.
    std::printf("usage: %s [-v] [-l <logfile>] [-lo] <rc-file>\n", program_name().c_str());
    std::puts("  <rc-file>      start the server on this rc-file (default ./qx512.rc)");
    std::puts("  -v             show the server's capabilities, check the rc-file and stop");
    std::puts("  -l <logfile>   write the log to <logfile> instead of standard output");
    std::puts("  -lo            also write the log to standard output");
    std::puts("  --help         this text");
    std::puts("  --version      the version");
    std::puts("Exit status: 1 at every end after a start (an orderly shutdown or a fatal");
    std::puts("error), 255 for a bad command line and after -v, 0 for --help and --version.");
    std::fflush(stdout);
}

void print_version_text()
{
    std::printf("%s %s (%s)\n", program_name().c_str(), QX_VERSION_TEXT, QX_RELEASE_DATE);
    std::fflush(stdout);
}
