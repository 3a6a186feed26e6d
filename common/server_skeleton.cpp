// Start-up, main loop, shutdown and the exit routine shared by all servers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "rc_reader.h"
#include "segment_layout.h"
#include "segment_wake.h"
#include "server_skeleton.h"
#include "server_state.h"
#include "service_notify.h"
#include "std_descriptors.h"
#include "text_util.h"

char shm_key_file[512] = "";
char lock_file_path[600] = "";
bool lock_owned = false;
bool server_up = false;

namespace {

const server_profile* profile_in_use = nullptr;

void on_sigint(int) { shutdown_reason = 2; }

void install_signal_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    // A reader of the log that went away must not take the server (and its
    // clients' segment) with it: failed writes to standard output are ignored.
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = 0;
    sigaction(SIGPIPE, &sa, nullptr);
}

// The rc-file name that made the command line bad by its length, or null.
const char* overlong_rc_file_name(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-l") == 0) ++i;
        else if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "-lo") == 0) continue;
        else if (a[0] == '-') return nullptr;
        else if (std::strlen(a) >= sizeof rc_file_name) return a;
    }
    return nullptr;
}

[[noreturn]] void command_line_error(int argc, char** argv)
{
    if (const char* name = overlong_rc_file_name(argc, argv))
        log_printf('S', " [1] the name of the rc-file is longer than %i characters: \"%.40s...\"\n",
                   static_cast<int>(sizeof rc_file_name - 1), name);
    log_printf('S', " [1] wrong commandline parameters, server aborted\n");
    log_printf('s', "\nPARAMETERS.\nUSAGE:\n");
    log_printf('s', "SERVER_NAME <rc-file>    to start the server\n");
    log_printf('s', "SERVER_NAME -v           getting informations about the server\n\n\n");
    std::fflush(stdout);
    std::exit(255);
}

// The rc-file for reading and writing, when it is a regular file of an
// rc-file's size: a FIFO, a device such as /dev/zero or a directory would
// block or never end.
FILE* open_rc_file(const char* name)
{
    int why = 0;
    return rc_open(name, O_RDWR, &why);
}

void read_configuration(const server_profile& profile)
{
    if (profile.reset_before_rc) profile.reset_before_rc();
    rc_register_keywords(profile.keywords, profile.keyword_count);
    rc_maxtrans = 1000;

    log_printf('t', " [2] reading configuration file \"%s\" ...\n", rc_file_name);
    if (access(rc_file_name, F_OK) != 0) {
        std::printf(" [3] file \"%s\" not found", rc_file_name);
        std::fflush(stdout);
        server_exit("   no configuration file");
    }
    FILE* f = open_rc_file(rc_file_name);
    if (!f) {
        log_printf('T', " [3] file \"%s\" exists but", rc_file_name);
        server_exit("   no permissions to read and write");
    }
    if (rc_read(f) != 0) server_exit("[4] error in configuration file");
}

// Why the thing under the lock file's name is not used, for the operator.
const char* planted_reason(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0) return "it could not be examined";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
    if (S_ISSOCK(st.st_mode)) return "it is a socket";
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) return "it is a file with more than one name";
    return "it is no plain file";
}

void take_lock()
{
    copy_bounded(shm_key_file, rc_key_file(), sizeof shm_key_file);
    make_lock_file_path(lock_file_path, sizeof lock_file_path, shm_key_file);
    // Removes a planted link or FIFO itself, never what it points to.
    if (rc_lockfile_ign) unlink(lock_file_path);

    int owner = lock_check(lock_file_path);
    if (owner == lock_planted) {
        // Without a lock of our own a second server could take over a live
        // segment: such an entry stops the start; it is neither followed
        // nor changed.
        log_printf('B', "\n\n");
        log_printf('t', " [4a] checking lock file ...\n");
        log_printf('s', "                         file is \"%s\"\n", lock_file_path);
        log_printf('s', "                         file is no plain file (%s), not used.\n",
                   planted_reason(lock_file_path));
        server_exit("[4a] lock file unusable, server not started");
    }
    // A lock we could not win is no lock of ours: another server is starting.
    if ((owner > 0 && owner != getpid()) || owner == lock_contended) {
        log_printf('B', "\n\n");
        log_printf('t', " [4a] checking lock file ...\n");
        log_printf('s', "                         file is \"%s\"\n", lock_file_path);
        log_printf('s', "                         file already exits,pointing to a active pid.\n");
        server_exit("[4a] a server, attaching this shm,is already running");
    }
    lock_owned = true;
}

// "STATUS=" and the link's state; sent again only when it changed.
void notify_link_state(const server_profile& profile)
{
    static char sent[160] = "";
    char now[160];
    if (profile.link_state) {
        std::snprintf(now, sizeof now, "STATUS=");
        profile.link_state(now + 7, static_cast<int>(sizeof now) - 7);
    } else {
        std::snprintf(now, sizeof now, "STATUS=up and ok, port %s", rc_port);
    }
    if (std::strcmp(now, sent) == 0) return;
    copy_bounded(sent, now, sizeof sent);
    service_notify(now);
}

void main_loop(const server_profile& profile)
{
    const bool notify = service_notify_active();
    while (shutdown_reason == 0) {
        if (profile.before_pass) profile.before_pass();
        profile.job_pass();
        if (profile.after_pass) profile.after_pass();
        if (notify) notify_link_state(profile);
    }
}

}  // namespace

job_rules job_rules_in_force = {};

void server_main(int argc, char** argv, const server_profile& profile)
{
    std_descriptors_ensure_open();
    profile_in_use = &profile;
    log_set_server_name(profile.program_name ? profile.program_name : "qx_server");
    if (profile.job_pass == nullptr) {
        std::fprintf(stderr, "server profile without a job pass\n");
        std::exit(1);
    }
    job_rules_in_force = profile.jobs;
    install_signal_handlers();
    service_notify_init();

    rc_settings_reset();
    const char* pwd = std::getenv("PWD");
    copy_bounded(pwd_dir, pwd ? pwd : ".", sizeof pwd_dir);
    copy_bounded(rc_file_name, "./qx512.rc", sizeof rc_file_name);

    if (argc < 2) {
        log_open(log_file_name);
        print_banner();
        command_line_error(argc, argv);
    }
    const int parsed = parse_command_line(argc, argv);
    if (parsed == command_line_help || parsed == command_line_version) {
        if (parsed == command_line_help) print_help_text();
        else print_version_text();
        std::exit(0);
    }
    bool bad = parsed != 0;
    log_open(log_file_name);
    print_banner();
    if (bad) command_line_error(argc, argv);
    if (show_info) print_info_text(profile.max_links);

    read_configuration(profile);
    if (show_info) {
        std::printf("Fast wake-ups through the segment: %s\n\n", fast_wake_enabled() ? "ON" : "OFF");
        std::fflush(stdout);
        std::exit(255);
    }

    take_lock();
    segment_create_and_attach();
    segment_initialise(profile.max_links);

    if (profile.link_startup) profile.link_startup();
    server_up = true;
    log_printf('s', " [14] is up and ok ....\n");
    std::fflush(stdout);
    if (profile.after_up) profile.after_up();
    shm_store(shm_base->hdr.server_pid, static_cast<int32_t>(getpid()));
    // Clients may attach from now on: the service has started.
    service_notify("READY=1");
    notify_link_state(profile);

    main_loop(profile);

    service_notify("STOPPING=1");
    shm_store(shm_base->hdr.server_pid, 0);
    if (profile.before_exit) profile.before_exit();
    segment_mark_shutdown();
    server_exit(shutdown_reason == 1 ? "got shutdown-command from sermon"
                                     : "shutdown initiated by signal");
}

void server_exit(const char* reason)
{
    // The operator is told why the server ends; the progress of the exit
    // routine itself is not logged.
    Debuglevel = 0;
    if (reason && *reason) {
        log_printf('T', "%s\n", reason);
        // One line: a line break would start a new assignment.
        char status[600];
        std::snprintf(status, sizeof status, "STATUS=%s", reason);
        for (char* c = status; *c; ++c)
            if (*c == '\n') *c = ' ';
        service_notify(status);
    }
    if (server_up) {
        server_up = false;
        if (profile_in_use && profile_in_use->in_exit) profile_in_use->in_exit();
        std::fflush(stdout);
        sleep(1);
    }
    if (shm_created) {
        shm_created = false;
        std::fflush(stdout);
        sleep(1);
        segment_remove();
    }
    if (lock_owned) {
        lock_owned = false;
        unlink(lock_file_path);
    }
    std::fflush(stdout);
    sleep(1);
    std::exit(1);
}
