// korvex doctor, asked about a sample appliance that is well but for what a test adds.
#include <fcntl.h>
#include <linux/securebits.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_korvex.h"
#include "sample_appliance.h"

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char *kConfiguration = "/etc/config/";

class DoctorCommand : public KorvexTest {
  protected:
    DoctorCommand() {
        setenv("TZ", "UTC0", 1);
        appliance_.mount_table_of_kernel();
        appliance_.share_options("[Public]\npath = /share/Public\n");
        appliance_.share("MD0_DATA/Public", "Public");
        appliance_.tool_runs("touch /etc/config/was_run");
        chmod("/etc/config/smb.conf", 0644);
    }
    ~DoctorCommand() override { unsetenv("TZ"); }

    Outcome doctor(Words words = {}) const {
        words.insert(words.begin(), "doctor");
        words.insert(words.end(), {"--logs", folder.path()});
        return korvex(words);
    }

    // The lines of a report that are not "ok", and its exit status, which says whether one is a failure.
    Words complaints(int exit_status, const Words &words = {}) const {
        const Outcome outcome = doctor(words);
        EXPECT_EQ(outcome.exit_status, exit_status) << outcome;
        EXPECT_EQ(outcome.err, "");
        Words lines;
        std::istringstream stream(outcome.out);
        for (std::string line; std::getline(stream, line);)
            if (!line.starts_with("ok: "))
                lines.push_back(line);
        return lines;
    }

    static std::string configuration(const std::string &name, const std::string &content, mode_t mode = 0644) {
        const std::string path = kConfiguration + name;
        support::write_file(path, content);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    static void make_old(const std::string &path, time_t age = 3600) {
        const timespec times[] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    const sysinfo_test::Appliance appliance_;
};

TEST_F(DoctorCommand, a_machine_that_is_well_gets_a_line_for_each_check) {
    const Outcome outcome = doctor();
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(complaints(0), Words());
    for (const char *line : {"ok: /var/lock is there and writable\n", "ok: /etc/config/smb.conf has 1 section\n",
                             "ok: a name in /var/lock is created once and no more\n",
                             "ok: /etc/mtab is true to the kernel's table\n", "ok: times are in UTC (+0000), by TZ\n",
                             "ok: each of 1 share leads to a folder\n", "ok: no lock was left behind, 0 held\n"})
        EXPECT_THAT(outcome.out, HasSubstr(line));

    const json list = json::parse(doctor({"--json"}).out);
    EXPECT_EQ(list.size(), 15U);
    EXPECT_EQ(list[0], json({{"check", "lock folder"},
                             {"verdict", "ok"},
                             {"what", "/var/lock is there and writable"},
                             {"remedy", nullptr}}));
}

// --- that it changes nothing ---

// All that can be seen of the files below a path.
std::map<std::string, std::string> state_of(const std::string &top) {
    std::map<std::string, std::string> states;
    for (const auto &entry : fs::recursive_directory_iterator(top)) {
        struct stat status {};
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
        std::ostringstream text;
        text << status.st_ino << ' ' << status.st_mode << ' ' << status.st_uid << ' ' << status.st_size << ' '
             << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec << ' ' << status.st_ctim.tv_sec << '.'
             << status.st_ctim.tv_nsec << ' ';
        if (S_ISREG(status.st_mode))
            text << support::read_file(entry.path());
        states[entry.path()] = text.str();
    }
    return states;
}

class DoctorChangesNothing : public DoctorCommand {
  protected:
    DoctorChangesNothing() {
        support::write_file("/var/lock/_a.lck", lock_of(support::dead_process(), 1000));
        make_old(configuration("b.conf.tmp", "x"));
        configuration("open.conf", "a = 1\n", 0666);
        appliance_.link("none", "Dead");
    }
};

TEST_F(DoctorChangesNothing, all_files_stay_as_they_were) {
    const auto before = std::pair(state_of("/etc"), state_of("/share"));
    const auto locks = state_of("/var/lock");
    EXPECT_EQ(complaints(1).size(), 4U);
    EXPECT_EQ(std::pair(state_of("/etc"), state_of("/share")), before) << "no program was run, either";
    EXPECT_EQ(state_of("/var/lock"), locks);
}

TEST_F(DoctorChangesNothing, it_finds_the_same_where_it_could_change_nothing) {
    const Words found = complaints(1);
    for (const char *path : {"/etc/config", "/share", "/usr/local/sbin"})
        ASSERT_EQ(mount(nullptr, path, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << path;
    EXPECT_EQ(complaints(1), found);
}

TEST_F(DoctorChangesNothing, one_name_comes_and_goes_among_the_locks) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watch, "/var/lock", IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVE | IN_ATTRIB), 0);
    doctor();
    alignas(inotify_event) char events[4096];
    const ssize_t size = read(watch, events, sizeof events);
    close(watch);

    std::vector<std::pair<uint32_t, std::string>> seen;
    for (ssize_t place = 0; place < size;) {
        const auto *const event = reinterpret_cast<const inotify_event *>(events + place);
        seen.emplace_back(event->mask & ~uint32_t{IN_ATTRIB}, event->name);
        place += static_cast<ssize_t>(sizeof *event + event->len);
    }
    std::erase_if(seen, [](const auto &event) { return event.first == 0; });
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].first, IN_CREATE);
    EXPECT_EQ(seen[1].first, IN_DELETE);
    EXPECT_EQ(seen[0].second, seen[1].second);
    EXPECT_THAT(seen[0].second, StartsWith(".korvex_doctor."));
}

// The tool gets the process id of the child that has put a file in its way.
TEST_F(DoctorChangesNothing, a_file_in_the_way_of_its_own_is_passed_over_and_stays) {
    const std::string out = folder.path("out");
    const pid_t child = support::start_child([&] {
        support::write_file("/var/lock/.korvex_doctor." + std::to_string(getpid()), "somebody's");
        const std::vector<char *> argv = argv_of({"doctor"});
        return std::freopen(out.c_str(), "w", stdout) == nullptr ? 1 : execv(argv[0], argv.data());
    });
    EXPECT_EQ(support::wait_for(child), 1) << "for what its set-up has broken";
    EXPECT_THAT(support::read_file(out), HasSubstr("ok: a name in /var/lock is created once and no more\n"));
    EXPECT_EQ(support::read_file("/var/lock/.korvex_doctor." + std::to_string(child)), "somebody's");
}

// --- locks ---

TEST_F(DoctorCommand, a_lock_folder_that_is_missing_or_a_file_is_a_failure) {
    support::TempFolder other;
    const support::BindMount hidden(other.path(), "/var");
    EXPECT_EQ(complaints(1), Words({"failure: /var/lock: No such file or directory: mkdir -m 1777 /var/lock"}));
    other.file("lock", "");
    EXPECT_EQ(complaints(1),
              Words({"failure: /var/lock is not a folder: replace it by a folder: mkdir -m 1777 /var/lock"}));
}

TEST_F(DoctorCommand, a_read_only_lock_folder_is_a_failure_at_each_step) {
    const support::BindMount own("/var/lock", "/var/lock");
    ASSERT_EQ(mount(nullptr, "/var/lock", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    const Words lines = complaints(1);
    ASSERT_EQ(lines.size(), 3U) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0],
              "failure: you can't make locks in /var/lock: Read-only file system: mount its file system for writing");
    EXPECT_THAT(lines[1], StartsWith("failure: /var/lock is on a file system that is mounted read-only: "));
    EXPECT_EQ(lines[2], "failure: no file can be created in /var/lock: Read-only file system: see the lines above");
}

TEST_F(DoctorCommand, a_full_lock_folder_is_a_failure_by_bytes_and_by_names) {
    {
        const support::SmallDisk disk(1 << 20);
        disk.fill_up_to(0);
        const support::BindMount full(disk.path(""), "/var/lock");
        EXPECT_THAT(complaints(1), Contains("failure: /var/lock has 0 byte left: remove what nobody needs: df -h "
                                            "/var/lock"));
    }
    ASSERT_EQ(mount("korvex-test", "/var/lock", "tmpfs", 0, "nr_inodes=2,mode=1777"), 0);
    support::write_file("/var/lock/last", "");
    const Words lines = complaints(1);
    umount("/var/lock");
    EXPECT_THAT(lines, Contains(StartsWith("failure: /var/lock has no room for another file, though ")));
    EXPECT_THAT(lines, Contains("failure: no file can be created in /var/lock: No space left on device: see the lines "
                                "above"));
}

TEST_F(DoctorCommand, locks_that_were_left_behind_are_named_and_held_ones_counted) {
    const std::string dead = std::to_string(support::dead_process());
    support::write_file("/var/lock/_held.lck", lock_of(getpid()));
    support::write_file("/var/lock/_stale.lck", lock_of(std::stoi(dead), 5000));
    support::write_file("/var/lock/empty log.lck", "");
    make_old("/var/lock/empty log.lck");
    support::write_file("/var/lock/_new.lck", "");  // somebody is about to fill it
    support::write_file("/etc/config/side.conf.lck", lock_of(std::stoi(dead), 5000));
    fs::create_directory("/var/lock/_folder.lck");

    const std::string take = "none needed, who waits for it takes it over; to be rid of it: rm ";
    Words lines = complaints(1);
    ASSERT_EQ(lines.size(), 4U) << testing::PrintToString(lines);
    EXPECT_THAT(lines[0], StartsWith("warning: /var/lock/empty log.lck was made but never filled, 3600 s ago: "));
    EXPECT_THAT(lines[0], testing::EndsWith("rm '/var/lock/empty log.lck'"));
    EXPECT_EQ(lines[1],
              "failure: /var/lock/_folder.lck is a folder: nobody gets this lock: find out who put it there, then: "
              "rmdir /var/lock/_folder.lck");
    EXPECT_EQ(lines[2], "warning: /var/lock/_stale.lck is stale: process " + dead +
                            ", 5 s old, no such process: " + take + "/var/lock/_stale.lck");
    EXPECT_THAT(lines[3], StartsWith("warning: /etc/config/side.conf.lck is stale: "));
}

// Runs it in a child for which root's name opens nothing that is another user's.
int in_child_without_rights(const std::function<int()> &body) {
    return support::in_child([&body] {
        if (prctl(PR_SET_SECUREBITS, SECBIT_NOROOT) != 0)
            return 99;
        return body();
    });
}

TEST_F(DoctorCommand, a_user_without_rights_is_told_so) {
    constexpr uid_t kStranger = 12345;
    support::write_file("/var/lock/_secret.lck", lock_of(getpid()));
    fs::create_directory("/etc/config/private");
    for (const char *path : {"/var/lock", "/var/lock/_secret.lck", "/etc/config/private"}) {
        ASSERT_EQ(chown(path, kStranger, kStranger), 0);
        ASSERT_EQ(chmod(path, 0700), 0);
    }
    ASSERT_EQ(chmod("/var/lock", 0755), 0);
    EXPECT_EQ(in_child_without_rights([&] {
                  const Words lines = complaints(1);
                  EXPECT_THAT(lines, Contains("failure: you can't make locks in /var/lock: Permission denied: run as "
                                              "root, or: chmod 1777 /var/lock"));
                  EXPECT_THAT(lines, Contains("warning: /var/lock/_secret.lck can't be read: look again as root: sudo "
                                              "korvex doctor"));
                  EXPECT_THAT(lines, Contains("warning: /etc/config/private can't be read: look again as root: sudo "
                                              "korvex doctor"));
                  return HasFailure() ? 1 : 0;
              }),
              0);
    ASSERT_EQ(chown("/var/lock", 0, 0), 0);
    ASSERT_EQ(chmod("/var/lock", 01777), 0);
}

// --- the configuration ---

TEST_F(DoctorCommand, leftovers_beside_the_configuration_are_named_once_nobody_can_be_at_work) {
    fs::create_directory("/etc/config/deep");
    for (const char *name : {"a.conf.tmp", "deep/b.conf.tmp.4711", "$$@#!$$000001", "new.tmp"})
        make_old(configuration(name, "x"));
    make_old(configuration("a.tmpl", "x"));
    configuration("new.tmp", "a change that goes on");

    const std::string text = " was left behind by a change that did not end: if you don't miss what is in it: rm ";
    EXPECT_EQ(complaints(0),
              Words({"warning: /etc/config/$$@#!$$000001" + text + "'/etc/config/$$@#!$$000001'",
                     "warning: /etc/config/a.conf.tmp" + text + "/etc/config/a.conf.tmp",
                     "warning: /etc/config/deep/b.conf.tmp.4711" + text + "/etc/config/deep/b.conf.tmp.4711"}));
}

TEST_F(DoctorCommand, files_that_are_open_to_too_many_are_named) {
    configuration("linked.conf", "a = 1\n", 0777);
    configuration("mail.conf", "[smtp]\nPassword = hunter2\n");
    configuration("switch.conf", "encrypt passwords = yes\nuse password = yes\npassword =\npasswd file = /x\n");
    configuration("key.pem", "-----BEGIN PRIVATE KEY-----\n");
    configuration("closed.conf", "password = x\n", 0640);
    EXPECT_EQ(
        complaints(1),
        Words({"warning: everybody may read the secrets in /etc/config/key.pem (0644): chmod o-rwx "
               "/etc/config/key.pem",
               "failure: everybody may write to /etc/config/linked.conf (0777): chmod o-w /etc/config/linked.conf",
               "warning: everybody may read the secrets in /etc/config/mail.conf (0644): chmod o-rwx "
               "/etc/config/mail.conf"}));
}

TEST_F(DoctorCommand, folders_that_are_named_must_be_there) {
    const std::string other = folder.path("etc");
    fs::create_directory(other);
    support::write_file(other + "/smb.conf", "[a]\n[a]\n");
    EXPECT_EQ(complaints(1, {"--config", other, "--config", "/etc/none"}),
              Words({"failure: /etc/none: No such file or directory: name the folder of the configuration with "
                     "--config",
                     "warning: " + other +
                         "/smb.conf:2: the section [a] is there already, in line 1, which alone is "
                         "read: make one section of the two"}));
    umount2("/etc/config", MNT_DETACH);
    fs::remove("/etc/config");
    const Words lines = complaints(0);
    fs::create_directory("/etc/config");
    EXPECT_EQ(lines, Words({"warning: /etc/config: No such file or directory: name the folder of the configuration "
                            "with --config"}));
}

TEST_F(DoctorCommand, what_smb_conf_hides_is_said) {
    const std::string path = "/etc/config/smb.conf";
    appliance_.share_options("\xEF\xBB\xBF[global]\r\n[Public\nno equals\n");
    EXPECT_EQ(complaints(0), Words({"warning: " + path +
                                        " begins with a byte order mark, which hides its first section from some "
                                        "programs: save it without the mark: sed -i '1s/^\\xEF\\xBB\\xBF//' " +
                                        path,
                                    "warning: " + path +
                                        " has 1 of 3 lines that end in a carriage return: remove them: sed -i "
                                        "'s/\\r$//' " +
                                        path,
                                    "warning: " + path +
                                        ":1: no '=' after the key, and 2 more such lines: such lines are passed "
                                        "over; see them all: korvex conf check " +
                                        path}));
    appliance_.share_options(std::string("a = 1\n\0", 7));
    EXPECT_EQ(complaints(1), Words({"failure: " + path +
                                    ":2: NUL byte, nothing from here on is read: write the file "
                                    "anew without that byte"}));
    fs::remove(path);
    EXPECT_EQ(complaints(0),
              Words({"warning: " + path + " is missing: make it: without it every share counts as hidden"}));
    fs::create_directory(path);
    EXPECT_EQ(complaints(1), Words({"failure: " + path + ": Is a directory: without it every share counts as hidden"}));
}

}  // namespace
